#!/usr/bin/env bash
# The step runner of the test script (scripts/steps.sh), on a small script
# that uses it as scripts/test.sh does: a signal during a long step ends the
# script at once, with its clean-up, and leaves no process of the step; a
# step runs as it would in the foreground. Then the test script itself, with
# stand-ins for its builds and tests: what a signal or a pass leaves in the
# temporary folder, and its job count, and the run script's job count. Each
# case sets the handling of the
# signals it tests itself (a background job of a shell, say, starts with
# SIGINT and SIGQUIT ignored).
set -u
repo="$(cd "$(dirname "$0")/../.." && pwd)"
steps="$repo/scripts/steps.sh"
# Waits that only end a hang take the suite's shared bound.
source "$repo/tests/scripts/load_bound.sh"
bound_tenths=$((bound_ms / 100)) bound_s=$((bound_ms / 1000))
dir=$(mktemp -d -t kc-steptest.XXXXXX)
run='' out=''
# Ends what the case under way left, when the test is stopped (the script
# under test leads its session's group).
end_case() {
  if [ -n "$run" ]; then kill -KILL -- -"$run" 2>/dev/null; fi
  if [ -n "$out" ]; then cat "$out/pids" "$out/own-session" "$out/ready" 2>/dev/null | xargs -r kill -KILL 2>/dev/null; fi
}
trap 'end_case; rm -rf "$dir"' EXIT
source "$repo/tests/scripts/stop_traps.sh"
failed=0
fail() { echo "FAIL [$1]: $2"; failed=1; }

cat >"$dir/run.sh" <<SCRIPT
set -euo pipefail
source "$steps"
trap 'end_run 130' INT
trap 'end_run 143' TERM
trap 'end_run 129' HUP
trap 'echo \$? >"\$OUT/status"' EXIT
echo \$\$ >"\$OUT/run"
step "\$@"
SCRIPT
# A long step with processes of its own: a background sleep, a loop that
# ignores SIGTERM and keeps starting processes, and one in a session of its
# own, as the CUPS server: not the run's to end. The step cleans up after
# itself on SIGTERM (or its own SIGINT).
cat >"$dir/long-step.sh" <<'SCRIPT'
trap 'echo cleaned >"$OUT/cleaned"; exit 143' TERM INT
echo $$ >>"$OUT/pids"
sleep 300 &
echo $! >>"$OUT/pids"
bash -c 'trap "" TERM; echo $$ >>"$OUT/pids"; while :; do sleep 0.1; done' &
setsid sleep 300 </dev/null >/dev/null 2>&1 &
echo $! >"$OUT/own-session"
wait
SCRIPT

living() { ps -o stat= -p "$1" 2>/dev/null | grep -qv '^Z'; }
lines() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }
# Whether the process named in file $1 leads a session of its own (its id is
# in the file before it has left the step's).
own_session() {
  local pid
  pid=$(cat "$1" 2>/dev/null) && [ -n "$pid" ] && [ "$(ps -o sid= -p "$pid" | tr -d ' ')" = "$pid" ]
}

# Signal, to whom it is sent, the script's status.
while read -r sig to status; do
  name="SIG$sig to the $to during a long step"
  out="$dir/$sig"
  mkdir "$out"
  # In a session of its own, as from a terminal: a group to send SIGINT to,
  # and SIGINT not ignored as a plain background command would have it.
  (OUT=$out exec env --default-signal setsid bash "$dir/run.sh" bash "$dir/long-step.sh" </dev/null) &
  if ! wait_for "$bound_tenths" lines "$out/pids" 3 || ! wait_for "$bound_tenths" own_session "$out/own-session"; then
    fail "$name" "the step did not start"
    run=$(cat "$out/run" 2>/dev/null)
    end_case
    continue
  fi
  run=$(cat "$out/run")
  if [ "$to" = group ]; then kill -"$sig" -- -"$run"; else kill -"$sig" "$run"; fi
  # Without the runner the script waits for its step: 300 s.
  if ! wait_for "$bound_tenths" eval '! living "$run"'; then
    fail "$name" "the script still runs $bound_s s after the signal"
    kill -KILL "$run"
  fi
  [ "$(cat "$out/status" 2>/dev/null)" = "$status" ] ||
    fail "$name" "exit status $(cat "$out/status" 2>/dev/null || echo '(no clean-up)'), not $status"
  # SIGKILL alone would end the step before its own clean-up.
  [ -e "$out/cleaned" ] || fail "$name" "the step's own clean-up on SIGTERM did not run"
  for pid in $(cat "$out/pids"); do
    if living "$pid"; then
      fail "$name" "process $pid of the step is left: $(ps -o args= -p "$pid")"
      kill -KILL "$pid"
    fi
  done
  own=$(cat "$out/own-session")
  if living "$own"; then kill "$own"; else fail "$name" "the process in a session of its own was ended"; fi
  run='' out=''
done <<'CASES'
TERM script 143
HUP script 129
INT group 130
CASES

# A step keeps the script's input and the default handling of SIGINT and
# SIGQUIT (a background command of a script would get /dev/null and ignore
# both), and the script fails with a failing step's status.
mkdir "$dir/fg"
echo "the script's input" >"$dir/fg/in"
OUT=$dir/fg env --default-signal bash "$dir/run.sh" sh -c 'cat; grep ^SigIgn /proc/self/status; exit 3' \
  <"$dir/fg/in" >"$dir/fg/got"
[ "$(head -n 1 "$dir/fg/got")" = "the script's input" ] ||
  fail "a step as in the foreground" "the step read '$(head -n 1 "$dir/fg/got")'"
mask=$(sed -n 's/^SigIgn:[[:space:]]*//p' "$dir/fg/got")
(( (16#${mask:-0} & 6) == 0 )) || fail "a step as in the foreground" "it ignores signals: SigIgn $mask"
[ "$(cat "$dir/fg/status")" = 3 ] || fail "a step as in the foreground" "the script's status $(cat "$dir/fg/status"), not 3"

# Steps beside the foreground ones: at the lowest priority; one started
# after another waits until that one has ended, though the script collects
# it only later; each is collected with its output and status; one still
# running when a foreground step fails is ended with the script (as the
# test script's clean-up does).
mkdir "$dir/beside"
cat >"$dir/beside.sh" <<SCRIPT
set -euo pipefail
source "$steps"
trap 'end_steps || true' EXIT
step_beside "\$OUT/a.log" sh -c 'echo first; sleep 0.5; touch "\$OUT/a-ended"; exit 4'
first=\$beside_pid
step_beside -a "\$first" "\$OUT/b.log" sh -c 'ps -o ni= -p \$\$; if [ -e "\$OUT/a-ended" ]; then echo after; else echo before; fi'
second=\$beside_pid
join_step "\$second" "\$OUT/b.log" >"\$OUT/b.got"
status=0
join_step "\$first" "\$OUT/a.log" >"\$OUT/a.got" || status=\$?
echo "\$status" >"\$OUT/a.status"
step_beside "\$OUT/c.log" sh -c 'echo \$\$ >"\$OUT/c.pid"; exec sleep 300'
while [ ! -s "\$OUT/c.pid" ]; do sleep 0.1; done
step false
SCRIPT
# Steps at the lowest priority on a busy machine may wait long for a core.
OUT=$dir/beside timeout $((3 * bound_s)) env --default-signal bash "$dir/beside.sh" </dev/null
case_status=$?
name="steps beside"
[ "$case_status" = 124 ] && fail "$name" "the script still ran after $((3 * bound_s)) s"
[ "$(tr -d ' \n' <"$dir/beside/b.got" 2>/dev/null)" = 19after ] ||
  fail "$name" "the second step gave '$(tr '\n' ' ' <"$dir/beside/b.got" 2>/dev/null)', not its priority 19 and 'after'"
[ "$(cat "$dir/beside/a.got" 2>/dev/null)" = first ] || fail "$name" "the first step's output is not shown"
[ "$(cat "$dir/beside/a.status" 2>/dev/null)" = 4 ] ||
  fail "$name" "the first step's status $(cat "$dir/beside/a.status" 2>/dev/null), not 4"
c=$(cat "$dir/beside/c.pid" 2>/dev/null)
if [ -n "$c" ] && living "$c"; then
  fail "$name" "the step beside still runs after the script failed"
  kill -KILL "$c"
fi

# The test script itself, in a checkout of its own whose builds, tests and
# Xvfb are stand-ins and whose one fuzz harness runs until stopped: a signal
# during the window-manager tests or a fuzz harness leaves nothing of the run
# in the temporary folder (xvfb-run removes its folder only when it ends by
# itself, and the stand-in never does).
checkout="$dir/checkout"
mkdir -p "$checkout/scripts" "$checkout/tests" "$checkout/build-test" "$checkout/build-asan" \
  "$checkout/build-fuzz/fuzz" "$dir/bin"
cp "$repo/scripts/test.sh" "$repo/scripts/steps.sh" "$checkout/scripts/"
echo 'exit 0' >"$checkout/scripts/install-deps.sh"
echo '[ "${1:-}" = --stop ]' >"$checkout/scripts/cups-test-server.sh"
printf '#!/bin/sh\necho "${0##*/} $* (TMPDIR ${TMPDIR-unset})" >>"$OUT/calls"\n' >"$dir/bin/cmake"
# A test program's folder under TMPDIR, as the test support makes it, left
# behind as by a test ended by a signal (the run stopped in that step) or
# by a death test's child (a passing run).
cat >"$dir/bin/ctest" <<'SCRIPT'
#!/bin/sh
echo "${0##*/} $* (TMPDIR ${TMPDIR-unset})" >>"$OUT/calls"
step=ctest
[ "$1" = -L ] && step=wm
touch "$(mktemp -d -t kestrin-test-XXXXXX)/notebook"
[ "$STOP_IN" = "$step" ] || exit 0
echo $$ >"$OUT/ready"
exec sleep 300
SCRIPT
printf 'echo "with-openbox (TMPDIR ${TMPDIR-unset})" >>"$OUT/calls"\nexec "$@"\n' >"$checkout/scripts/with-openbox.sh"
cat >"$dir/bin/xvfb-run" <<'SCRIPT'
#!/bin/sh
mktemp -d -t xvfb-run.XXXXXX >"$OUT/xvfb-folder"
shift 3 # -a -s <the server's arguments>
exec "$@"
SCRIPT
cat >"$checkout/build-fuzz/fuzz/fuzz_standin" <<'SCRIPT'
#!/bin/sh
for corpus; do :; done
echo "a finding" >"$corpus/input"
echo "running" >&2
[ "$STOP_IN" = fuzz ] || exit 0
echo $$ >"$OUT/ready"
exec sleep 300
SCRIPT
chmod +x "$dir/bin/"* "$checkout/build-fuzz/fuzz/fuzz_standin"
while read -r sig to stage status; do
  name="SIG$sig to the $to during the $stage step of the test script"
  out="$dir/run-$sig-$stage"
  mkdir -p "$out" "$out/tmp"
  (OUT=$out STOP_IN=$stage TMPDIR=$out/tmp PATH="$dir/bin:$PATH" exec env --default-signal \
     setsid bash "$checkout/scripts/test.sh" </dev/null >"$out/log" 2>&1) &
  run=$!
  if ! wait_for "$bound_tenths" eval 'test -s "$out/ready" || ! living "$run"' || ! test -s "$out/ready"; then
    fail "$name" "the step did not start: $(tail -n 5 "$out/log")"
    end_case
    run='' out=''
    continue
  fi
  if [ "$to" = group ]; then kill -"$sig" -- -"$run"; else kill -"$sig" "$run"; fi
  if ! wait_for "$bound_tenths" eval '! living "$run"'; then
    fail "$name" "the script still runs $bound_s s after the signal"
    end_case
  fi
  wait "$run"
  got=$?
  [ "$got" = "$status" ] || fail "$name" "exit status $got, not $status"
  left=$(cd "$out/tmp" && ls -A)
  [ -z "$left" ] || fail "$name" "the temporary folder keeps $(cd "$out/tmp" && find . -mindepth 1 | tr '\n' ' ')"
  ready=$(cat "$out/ready")
  if living "$ready"; then
    fail "$name" "the stopped step still runs"
    kill -KILL "$ready"
  fi
  run='' out=''
done <<'CASES'
TERM script fuzz 143
HUP script fuzz 129
INT group fuzz 130
TERM script wm 143
TERM script ctest 143
INT group ctest 130
HUP script wm 129
CASES

# JOBS sets the jobs at a time of the builds and the tests; a run to its end
# leaves nothing in the temporary folder either, also of what its tests
# left, and its tests have a folder of the run's own there (under /tmp
# without TMPDIR); a JOBS that is no number of jobs ends the run before it
# starts anything.
while read -r jobs tmpdir status; do
  name="the test script with JOBS=$jobs, TMPDIR $tmpdir"
  out="$dir/jobs-$jobs-$tmpdir"
  mkdir -p "$out/tmp"
  caller_tmpdir=("TMPDIR=$out/tmp") tests_tmpdir="$out/tmp"
  if [ "$tmpdir" = unset ]; then caller_tmpdir=(-u TMPDIR) tests_tmpdir=/tmp; fi
  OUT=$out STOP_IN=none PATH="$dir/bin:$PATH" JOBS=$jobs timeout $((3 * bound_s)) \
    env --default-signal "${caller_tmpdir[@]}" bash "$checkout/scripts/test.sh" </dev/null >"$out/log" 2>&1
  got=$?
  [ "$got" = "$status" ] || fail "$name" "exit status $got, not $status: $(tail -n 5 "$out/log")"
  if [ "$status" = 0 ]; then
    for call in "cmake --build build-test -j$jobs " "cmake --build build-asan -j$jobs " \
                "ctest --output-on-failure -j$jobs (TMPDIR " "ctest -L wm --output-on-failure (TMPDIR "; do
      grep -qF -- "$call" "$out/calls" 2>/dev/null || fail "$name" "no '$call' in: $(tr '\n' ';' <"$out/calls")"
    done
    # The tests, xvfb-run and with-openbox.sh make their files under the
    # run's home (made by mktemp -d), which is gone after the run.
    while read -r call; do
      [[ $call =~ \(TMPDIR\ ($tests_tmpdir/tmp\.[^/]+)/tmp\)$ ]] || { fail "$name" "$call"; continue; }
      [ ! -e "${BASH_REMATCH[1]}" ] || fail "$name" "${BASH_REMATCH[1]} is left after: $call"
    done < <(grep -E '^(ctest|with-openbox)' "$out/calls")
    [ -z "$(ls -A "$out/tmp")" ] || fail "$name" "the temporary folder keeps $(ls -A "$out/tmp")"
  else
    grep -qF "JOBS='$jobs'" "$out/log" || fail "$name" "no word of JOBS: $(tail -n 5 "$out/log")"
    [ ! -e "$out/calls" ] || fail "$name" "the run went on: $(tr '\n' ';' <"$out/calls")"
  fi
done <<'CASES'
3 set 0
2 unset 0
0 set 1
x2 set 1
CASES

# scripts/run.sh takes the jobs at a time from JOBS as the test script
# does, and still from KESTRIN_JOBS, the name it took before.
mkdir -p "$checkout/build" "$dir/run-home"
cp "$repo/scripts/run.sh" "$checkout/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$checkout/build/Kestrin"
chmod +x "$checkout/build/Kestrin"
while read -r vars jobs; do
  name="the run script with $vars"
  out="$dir/run-script-$vars"
  mkdir -p "$out"
  # shellcheck disable=SC2086
  OUT=$out PATH="$dir/bin:$PATH" KESTRIN_HOME="$dir/run-home" timeout "$bound_s" \
    env -u JOBS -u KESTRIN_JOBS ${vars//,/ } bash "$checkout/scripts/run.sh" </dev/null >"$out/log" 2>&1 ||
    fail "$name" "it failed: $(tail -n 5 "$out/log")"
  grep -qF -- "cmake --build build -j$jobs " "$out/calls" 2>/dev/null ||
    fail "$name" "no -j$jobs in: $(tr '\n' ';' <"$out/calls" 2>/dev/null)"
done <<'CASES'
JOBS=3 3
KESTRIN_JOBS=2 2
JOBS=3,KESTRIN_JOBS=2 3
CASES

if [ "$failed" = 0 ]; then echo "steps: all cases passed"; fi
exit "$failed"
