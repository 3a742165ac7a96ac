#!/usr/bin/env bash
# scripts/with-input-method.sh on the X display $DISPLAY: an input method
# that is missing, does not come up, does not switch to anthy (ibus) or ends
# during the run fails it; it writes nothing in the caller's folders, whose
# command still reaches the input method; its bus and input method end with
# it, and its folder goes, at its end, at SIGTERM, at SIGKILL and at a
# time-out of ctest. Every wait is bounded in wall time, so that a run whose
# bus or input method outlives it fails the row within the row's bound.
set -u
repo="$(cd "$(dirname "$0")/../.." && pwd)"
script="$repo/scripts/with-input-method.sh"
# Waits that only end a hang take the suite's shared bound.
source "$repo/tests/scripts/load_bound.sh"
bound_tenths=$((bound_ms / 100)) bound_s=$((bound_ms / 1000))
# The bound of a whole run of the script, which only ends a hang: the
# script's own wait for an input method to start (60 s, as slow as a busy
# machine makes it), its other waits and its end besides.
run_s=$((60 + 3 * bound_s))
if [ -z "${DISPLAY:-}" ]; then
  echo "FAIL: no X display (the window-manager step runs this under Xvfb)"
  exit 1
fi
# Short names: the run's folders hold ibus's socket, whose name has at most
# 107 bytes.
dir=$(mktemp -d -t kc-im.XXXXXX)
run=''
trap 'end_all; rm -rf "$dir"' EXIT
source "$repo/tests/scripts/stop_traps.sh"
failed=0
fail() { echo "FAIL [$1]: $2"; failed=1; }

# The processes whose command line or environment names folder $1.
naming() {
  local pid
  for pid in $(grep -lsF -- "$1" /proc/[0-9]*/cmdline /proc/[0-9]*/environ | cut -d/ -f3 | sort -u); do
    [ "$pid" != $$ ] && [ "$pid" != "$BASHPID" ] && ps -o stat= -p "$pid" 2>/dev/null | grep -qv '^Z' && echo "$pid"
  done
}
# Ends whatever a case left (every process naming the test's folder).
end_all() {
  [ -n "$run" ] && kill -KILL "$run" 2>/dev/null
  # shellcheck disable=SC2046
  kill -KILL $(naming "$dir") 2>/dev/null
}
# Nothing of a run whose TMPDIR was $2 is left: no process naming it,
# nothing in it (the script makes its folder there).
expect_nothing_left() { # case name, the run's TMPDIR
  local left
  where=$2
  if ! wait_for "$bound_tenths" eval '[ -z "$(naming "$where/")" ]'; then
    left=$(naming "$where/")
    fail "$1" "still running after its end: $(for p in $left; do ps -o args= -p "$p"; done | tr '\n' ';')"
    kill -KILL $left 2>/dev/null
  fi
  wait_for "$bound_tenths" eval '[ -z "$(ls -A "$where")" ]' || fail "$1" "its folder is left: $(ls -A "$where")"
}
# What the command of a case does: note that it ran, then "$@".
probe() { echo 'echo ran >"$OUT/ran";'" $*"; }

# Missing, not coming up, or not switching to anthy: the run fails with its
# reason, the command never runs, and nothing of the run is left. A PATH
# without fcitx5, one whose fcitx5 ends at once, and one whose ibus answers
# the switch to anthy without switching (as it may before the engine is up;
# the run reads the engine back for the shared bound).
mkdir -p "$dir/no-fcitx5" "$dir/dead-fcitx5" "$dir/no-anthy"
cp -rs /usr/bin/. "$dir/no-fcitx5/"
rm -f "$dir/no-fcitx5/fcitx5"
printf '#!/bin/sh\necho "a broken input method" >&2\nexit 1\n' >"$dir/dead-fcitx5/fcitx5"
printf '#!/bin/sh\n[ "$1 $2" = "engine anthy" ] && exit 0\nexec %s "$@"\n' "$(command -v ibus)" >"$dir/no-anthy/ibus"
chmod +x "$dir/dead-fcitx5/fcitx5" "$dir/no-anthy/ibus"
while read -r name im path said; do
  out="$dir/$name"
  mkdir -p "$out/t"
  OUT=$out TMPDIR=$out/t PATH="$path" KESTRIN_IM_SWITCH_S=$bound_s timeout "$run_s" bash "$script" "$im" \
    sh -c "$(probe)" >"$out/log" 2>&1
  got=$?
  [ "$got" = 1 ] || fail "$name" "status $got, not 1: $(tail -n 3 "$out/log")"
  grep -qF -- "$said" "$out/log" || fail "$name" "no '$said' in: $(tail -n 3 "$out/log")"
  [ ! -e "$out/ran" ] || fail "$name" "the command ran"
  expect_nothing_left "$name" "$out/t"
done <<CASES
missing fcitx5 $dir/no-fcitx5 fcitx5 is not installed
not-up fcitx5 $dir/dead-fcitx5:$PATH fcitx5 did not start
no-anthy ibus $dir/no-anthy:$PATH ibus could not switch to anthy
CASES

# The caller's folders, with settings of the caller's own at the places
# the input methods keep theirs; the run writes none of them, and its
# command, with the caller's folders, reaches the input method.
caller="$dir/caller"
mkdir -p "$caller/.config/fcitx5" "$caller/.config/glib-2.0/settings" "$caller/.config/ibus/bus" "$caller/.cache" \
  "$caller/.local/share" "$caller/.local/state" "$caller/runtime"
chmod 700 "$caller/runtime"
for f in .config/fcitx5/profile .config/glib-2.0/settings/keyfile .config/ibus/bus/address; do
  echo "the caller's own" >"$caller/$f"
done
touch -d '-1 hour' $(find "$caller")
tree() { (cd "$1" && find . -printf '%p %s %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }
tree "$caller" >"$dir/caller.before"
caller_env=(HOME="$caller" XDG_CONFIG_HOME="$caller/.config" XDG_CACHE_HOME="$caller/.cache"
            XDG_DATA_HOME="$caller/.local/share" XDG_STATE_HOME="$caller/.local/state" XDG_RUNTIME_DIR="$caller/runtime")
# How the command of each input method reaches it without a file of its own
# (ibus: by the address file, as Qt does).
reach_fcitx5='dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /controller org.fcitx.Fcitx.Controller1.AvailableInputMethods | grep -q "\"anthy\""'
reach_ibus='dbus-send --address="$(sed -n "s/^IBUS_ADDRESS=//p" "$IBUS_ADDRESS_FILE")" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames | grep -q "\"org.freedesktop.IBus\""'
for im in fcitx5 ibus; do
  name="the caller's folders under $im"
  out="$dir/s-$im"
  mkdir -p "$out/t"
  reach=reach_$im
  OUT=$out TMPDIR=$out/t timeout "$run_s" env "${caller_env[@]}" bash "$script" "$im" \
    sh -c "$(probe) ${!reach} >/dev/null && echo \"\$HOME \$XDG_CONFIG_HOME\" >\"\$OUT/reached\"" >"$out/log" 2>&1
  got=$?
  [ "$got" = 0 ] || fail "$name" "status $got: $(tail -n 5 "$out/log")"
  [ "$(cat "$out/reached" 2>/dev/null)" = "$caller $caller/.config" ] ||
    fail "$name" "the command with the caller's folders did not reach $im ($(cat "$out/reached" 2>/dev/null))"
  tree "$caller" >"$dir/caller.after"
  diff "$dir/caller.before" "$dir/caller.after" >"$out/diff" || fail "$name" "the caller's folders changed: $(tr '\n' ' ' <"$out/diff")"
  expect_nothing_left "$name" "$out/t"
done

# The input method ends during the run (asked to, from the command): the
# run fails, though the command succeeds.
name="fcitx5 ending during the run"
out="$dir/ends"
mkdir -p "$out/t"
# The command waits until the run's fcitx5 (with folders under its TMPDIR)
# has ended.
ours='for p in $(pgrep -x fcitx5); do grep -qsF "$TMPDIR/" /proc/$p/environ && echo $p; done'
OUT=$out TMPDIR=$out/t timeout "$run_s" bash "$script" fcitx5 sh -c "$(probe) \
  [ -n \"\$($ours)\" ] || exit 0; \
  dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /controller org.fcitx.Fcitx.Controller1.Exit >/dev/null; \
  for _ in \$(seq $bound_tenths); do [ -n \"\$($ours)\" ] || exit 0; sleep 0.1; done; exit 0" >"$out/log" 2>&1
got=$?
[ "$got" = 1 ] || fail "$name" "status $got, not 1: $(tail -n 3 "$out/log")"
grep -qF "fcitx5 ended during the run" "$out/log" || fail "$name" "no word of it: $(tail -n 3 "$out/log")"
expect_nothing_left "$name" "$out/t"

# Ended from outside while its command runs: SIGTERM ends it at once (its
# command too), SIGKILL of the script alone and ctest's time-out leave
# nothing of the bus, the input method or the folder either.
# (bash's word of a job ended by a signal is not shown.)
exec 3>&2 2>/dev/null
while read -r im how; do
  name="$im, the run ended by $how"
  out="$dir/$im-$how"
  mkdir -p "$out/t"
  command=(sh -c "$(probe) echo \$\$ >\"\$OUT/pid\"; exec sleep 300")
  if [ "$how" = ctest ]; then
    # A test of a project of its own whose time-out comes during the command.
    mkdir -p "$out/project"
    cat >"$out/project/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.20)
project(imtimeout NONE)
enable_testing()
add_test(NAME run COMMAND bash "$script" $im sh -c [=[$(probe) echo \$\$ >"\$OUT/pid"; exec sleep 300]=])
set_tests_properties(run PROPERTIES TIMEOUT 4 ENVIRONMENT "OUT=$out;TMPDIR=$out/t")
PROJECT
    if ! cmake -S "$out/project" -B "$out/build" >"$out/log" 2>&1; then
      fail "$name" "the project did not configure: $(tail -n 3 "$out/log")"
      continue
    fi
    (cd "$out/build" && timeout $((3 * bound_s)) ctest >>"$out/log" 2>&1)
    grep -q Timeout "$out/log" || fail "$name" "the test did not time out: $(tail -n 3 "$out/log")"
  else
    OUT=$out TMPDIR=$out/t bash "$script" "$im" "${command[@]}" </dev/null >"$out/log" 2>&1 &
    run=$!
    if ! wait_for $((3 * bound_tenths)) test -s "$out/pid"; then
      fail "$name" "the command did not start: $(tail -n 3 "$out/log")"
    else
      # The watcher leaves the folder of a run that goes on: past its
      # 2 s wait, the folder is still there.
      if [ "$how" = TERM ]; then
        sleep 3
        compgen -G "$out/t/kestrin-im.*" >/dev/null || fail "$name" "its folder went during the run"
      fi
      kill -"$how" "$run"
      if ! wait_for "$bound_tenths" eval '! kill -0 "$run" 2>/dev/null'; then
        fail "$name" "the script still runs $bound_s s after SIG$how"
        kill -KILL "$run"
      fi
      wait "$run" 2>/dev/null
      got=$?
      want=$((128 + $(kill -l "$how")))
      [ "$got" = "$want" ] || fail "$name" "status $got, not $want"
    fi
    run=''
  fi
  cmd=$(cat "$out/pid" 2>/dev/null)
  if [ "$how" = TERM ] && [ -n "$cmd" ] && ! wait_for "$bound_tenths" eval '! kill -0 "$cmd" 2>/dev/null'; then
    fail "$name" "the command still runs"
  fi
  # SIGKILL of the script alone leaves its command to its caller.
  [ -n "$cmd" ] && kill -KILL "$cmd" 2>/dev/null
  expect_nothing_left "$name" "$out/t"
done <<CASES
ibus TERM
fcitx5 KILL
ibus KILL
ibus ctest
CASES
exec 2>&3 3>&-

if [ "$failed" = 0 ]; then echo "with-input-method: all cases passed"; fi
exit "$failed"
