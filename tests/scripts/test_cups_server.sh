#!/usr/bin/env bash
# Test runs sharing the private CUPS server of scripts/cups-test-server.sh:
# each case starts and stops runs on a root and queue of its own and checks
# what is left after each stop. Exit status 77 (skipped) without cupsd, the
# cups-pdf backend or a writable /etc/cups. The first failure ends the test.
set -u
repo="$(cd "$(dirname "$0")/../.." && pwd)"
server_script="$repo/scripts/cups-test-server.sh"
# Waits that only end a hang take the suite's shared bound.
source "$repo/tests/scripts/load_bound.sh"
if ! command -v cupsd >/dev/null && [ ! -x /usr/sbin/cupsd ] ||
   [ ! -x /usr/lib/cups/backend/cups-pdf ] || [ ! -w /etc/cups ]; then
  echo "SKIP: no cupsd, no cups-pdf backend or /etc/cups not writable"
  exit 77
fi

base=$(mktemp -d -t kc-cupstest.XXXXXX)
case_name='' root='' queue='' n=0
declare -A run_pid=()

# In the background, awaited: a signal to this test runs its clean-up at
# once, not after the script under test has ended.
server() {
  env --default-signal=PIPE,INT,QUIT bash "$server_script" "$@" &
  wait "$!"
}
# The rest would only wait on what failed (a lock held, a server gone).
fail() {
  echo "FAIL [$case_name]: $*"
  exit 1
}
conf() { echo "/etc/cups/cups-pdf-$queue.conf"; }
answers() { CUPS_SERVER="$root/cups.sock" timeout $((bound_ms / 1000)) lpstat -p "$queue" >/dev/null 2>&1; }
# The ids of the cupsd processes on the case's root.
servers() { pgrep -f -- "-c $root/etc/cupsd.conf" || true; }

# A new case: a root and a queue of its own.
begin() {
  case_name=$1 n=$((n + 1))
  root="$base/r$n" queue="kc-cupstest-$$-$n"
}

# A process standing for test run $1.
new_run() {
  sleep 600 &
  run_pid[$1]=$!
}
# No server may keep the lock of the runs' book (it would hold every later
# start and stop until it ends).
expect_lock_free() {
  local pid
  for pid in $(servers); do
    if find "/proc/$pid/fd" -lname "$root/runs.lock" 2>/dev/null | grep -q .; then
      fail "the server $pid holds the lock $root/runs.lock"
    fi
  done
}
# Run $1 starts using the server.
start() {
  [ -n "${run_pid[$1]:-}" ] || new_run "$1"
  KESTRIN_CUPS_ROOT="$root" KESTRIN_TEST_PRINTER="$queue" KESTRIN_CUPS_STATE="$base/$1.state" \
    KESTRIN_CUPS_RUN="${run_pid[$1]}" server >/dev/null || fail "run $1 got no server"
  expect_lock_free
}
# Run $1 starts as by hand from this shell, with no process to last as long
# as: eval "$(KESTRIN_CUPS_STATE=<file> bash scripts/cups-test-server.sh)".
# The server script is the shell's own child.
start_by_eval() {
  unset CUPS_SERVER
  eval "$(KESTRIN_CUPS_ROOT="$root" KESTRIN_TEST_PRINTER="$queue" KESTRIN_CUPS_STATE="$base/$1.state" \
            env -u KESTRIN_CUPS_RUN --default-signal=PIPE bash "$server_script")"
  [ "${CUPS_SERVER:-}" = "$root/cups.sock" ] || fail "run $1 got no server"
  unset CUPS_SERVER KESTRIN_TEST_PRINTER KESTRIN_TEST_PRINTER_OUT
}
# The environment of a start by run $1 from a function that keeps its
# errors: the server script is the child of a subshell that ends with it.
environment_of() {
  KESTRIN_CUPS_ROOT="$root" KESTRIN_TEST_PRINTER="$queue" KESTRIN_CUPS_STATE="$base/$1.state" \
    env -u KESTRIN_CUPS_RUN --default-signal=PIPE bash "$server_script" 2>"$base/$1.err" ||
    { cat "$base/$1.err" >&2; return 1; }
}
start_by_function() {
  unset CUPS_SERVER
  eval "$(environment_of "$1")"
  [ "${CUPS_SERVER:-}" = "$root/cups.sock" ] || fail "run $1 got no server"
  unset CUPS_SERVER KESTRIN_TEST_PRINTER KESTRIN_TEST_PRINTER_OUT
}
stop() { server --stop "$base/$1.state" || fail "the stop of run $1 failed"; }
# Run $1 as an earlier version of the script booked it: a line
# "<pid> <start time>" in the runs' book (also left in $earlier_run).
book_earlier_run() {
  local stat
  new_run "$1"
  read -r -a stat <<<"$(sed 's/.*) //' "/proc/${run_pid[$1]}/stat")"
  earlier_run="${run_pid[$1]} ${stat[19]}"
  echo "$earlier_run" >>"$root/runs"
}
# Run $1 ends without its stop.
kill_run() { kill "${run_pid[$1]}"; wait "${run_pid[$1]}" 2>/dev/null; unset "run_pid[$1]"; }
# A server started by hand, as by eval "$(bash scripts/cups-test-server.sh)".
by_hand() {
  KESTRIN_CUPS_ROOT="$root" KESTRIN_TEST_PRINTER="$queue" server >/dev/null ||
    fail "no server started by hand"
}

expect_serving() {
  answers || fail "$1: the queue does not answer"
  [ -e "$(conf)" ] || fail "$1: $(conf) is gone"
}
expect_gone() {
  [ -z "$(servers)" ] || fail "$1: a server still runs ($(servers | tr '\n' ' '))"
  [ ! -e "$(conf)" ] || fail "$1: $(conf) is left"
}

# Ends whatever a case left, by the ids it noted.
end_case() {
  local pid
  for pid in $(servers); do kill "$pid"; done
  # Within the 2 s a stopped test run gives its steps before SIGKILL.
  # shellcheck disable=SC2046
  wait_for 10 eval '[ -z "$(servers)" ]' || kill -KILL $(servers) 2>/dev/null
  for pid in "${run_pid[@]}"; do kill "$pid" 2>/dev/null; done
  run_pid=()
  rm -f "$(conf)" "$base"/*.state
}
trap 'end_case; rm -rf "$base"' EXIT
source "$repo/tests/scripts/stop_traps.sh"

begin "two runs, the first to end first"
start A
start B
stop A
expect_serving "after the first stop"
stop B
expect_gone "after the last stop"
[ ! -e "$root/runs" ] && [ ! -e "$root/ours" ] || fail "the runs' book is left"
end_case

begin "two runs, the one that started the server ends last"
start A
start B
stop B
expect_serving "after the first stop"
stop A
expect_gone "after the last stop"
end_case

begin "two runs starting at once share one server"
new_run A
new_run B
start A & a=$!
start B & b=$!
wait "$a" || fail "the start of run A failed"
wait "$b" || fail "the start of run B failed"
expect_serving "after both starts"
[ "$(servers | wc -l)" = 1 ] || fail "$(servers | wc -l) servers run"
stop A
expect_serving "after the first stop"
stop B
expect_gone "after the last stop"
end_case

begin "a run killed without its stop no longer counts"
start A
start B
kill_run A
stop B
expect_gone "after the stop of the run left"
end_case

begin "a server left by killed runs is stopped by the next run's end"
start A
kill_run A
expect_serving "after the kill"
start C
stop C
expect_gone "after the stop of the next run"
end_case

begin "a server found running, and its file, stay"
by_hand
before=$(cat "$(conf)")
start A
start B
stop A
stop B
expect_serving "after both stops"
[ "$(cat "$(conf)" 2>/dev/null)" = "$before" ] || fail "the found server's file was changed"
end_case

begin "a file written for a server found running without one goes"
by_hand
rm -f "$(conf)"
start A
[ -e "$(conf)" ] || fail "no file written for the queue"
stop A
answers || fail "the found server was stopped"
[ ! -e "$(conf)" ] || fail "the file written is left"
end_case

# Runs started from one shell, with no process of their own: each start is
# one run until its own stop.
for how in eval function; do
  begin "two runs started by $how from one shell"
  "start_by_$how" A
  "start_by_$how" B
  stop A
  expect_serving "after the first stop"
  stop B
  expect_gone "after the last stop"
  end_case
done

begin "a state file still naming a run using the server is refused"
start_by_eval A
if KESTRIN_CUPS_ROOT="$root" KESTRIN_TEST_PRINTER="$queue" KESTRIN_CUPS_STATE="$base/A.state" \
     server >/dev/null 2>"$base/again.err"; then
  fail "a second start with the state file of run A went on"
fi
grep -qF "$base/A.state" "$base/again.err" || fail "the refusal does not name the file: $(cat "$base/again.err")"
expect_serving "after the refused start"
stop A
expect_gone "after the stop of run A"
end_case

begin "a start that fails half-way leaves the book with its server and file"
good_queue=$queue
queue="$queue#bad"
if KESTRIN_CUPS_ROOT="$root" KESTRIN_TEST_PRINTER="$queue" KESTRIN_CUPS_STATE="$base/A.state" \
     server >/dev/null 2>"$base/bad.err"; then
  fail "a queue named $queue was made"
fi
expect_gone "after the failed start"
[ ! -s "$root/runs" ] || fail "the failed start is still in the book: $(cat "$root/runs")"
[ ! -e "$base/A.state" ] || fail "the failed start's state file is left"
queue=$good_queue
start B
stop B
expect_gone "after the stop of the next run"
end_case

begin "a run booked by an earlier version of the script counts until its process ends"
start A
book_earlier_run old
stop A
expect_serving "after the stop of the other run"
kill_run old
start C
stop C
expect_gone "after the stop of the next run"
end_case

begin "a run started by an earlier version of the script ends with its stop"
start A
book_earlier_run old
# Its state file names it as its book line does.
printf 'root=%s\nrun=%s\n' "$root" "$earlier_run" >"$base/old.state"
if KESTRIN_CUPS_ROOT="$root" KESTRIN_TEST_PRINTER="$queue" KESTRIN_CUPS_STATE="$base/old.state" \
     server >/dev/null 2>&1; then
  fail "a start with the state file of the earlier version's run, still using the server, went on"
fi
stop A
expect_serving "after the stop of the other run"
stop old
expect_gone "after the stop of the earlier version's run"
end_case

begin "a server that ended left its id to another process: the last stop leaves that one"
start A
first=$(servers)
kill "$first"
wait_for $((bound_ms / 100)) eval '[ -z "$(servers)" ]' || fail "the server $first did not end"
# The kernel gives no id back on request: the book gets the id of a process
# of ours in its place.
sleep 600 &
heir=$!
run_pid[heir]=$heir
sed -i "s/^pid=$first\$/pid=$heir/" "$root/ours"
grep -qx "pid=$heir" "$root/ours" || fail "the book names no server: $(cat "$root/ours")"
stop A
ps -o stat= -p "$heir" | grep -qv '^Z' || fail "the process that took the server's id was ended"
[ ! -e "$(conf)" ] || fail "$(conf) is left"
end_case

echo "cups-test-server: all cases passed"
exit 0
