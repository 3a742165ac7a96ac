#!/usr/bin/env bash
# Test runs sharing the private CUPS server of scripts/cups-test-server.sh:
# each case starts and stops runs on a root and queue of its own and checks
# what is left after each stop. Exit status 77 (skipped) without cupsd, the
# cups-pdf backend or a writable /etc/cups.
set -u
server_script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/cups-test-server.sh"
if ! command -v cupsd >/dev/null && [ ! -x /usr/sbin/cupsd ] ||
   [ ! -x /usr/lib/cups/backend/cups-pdf ] || [ ! -w /etc/cups ]; then
  echo "SKIP: no cupsd, no cups-pdf backend or /etc/cups not writable"
  exit 77
fi

base=$(mktemp -d /tmp/kc-cupstest.XXXXXX)
failed=0 case_name='' root='' queue='' n=0
declare -A run_pid=()

server() { env --default-signal=PIPE bash "$server_script" "$@"; }
fail() { echo "FAIL [$case_name]: $*"; failed=1; }
conf() { echo "/etc/cups/cups-pdf-$queue.conf"; }
answers() { CUPS_SERVER="$root/cups.sock" timeout 10 lpstat -p "$queue" >/dev/null 2>&1; }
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
# Run $1 starts using the server.
start() {
  [ -n "${run_pid[$1]:-}" ] || new_run "$1"
  KESTRIN_CUPS_ROOT="$root" KESTRIN_TEST_PRINTER="$queue" KESTRIN_CUPS_STATE="$base/$1.state" \
    KESTRIN_CUPS_RUN="${run_pid[$1]}" server >/dev/null || { fail "run $1 got no server"; return 1; }
}
stop() { server --stop "$base/$1.state" || fail "the stop of run $1 failed"; }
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
  for pid in "${run_pid[@]}"; do kill "$pid" 2>/dev/null; done
  run_pid=()
  rm -f "$(conf)" "$base"/*.state
}
trap 'end_case; rm -rf "$base"' EXIT
# Stopped with the test run, the clean-up goes on though the output's reader
# (ctest) may be gone first: SIGPIPE is ignored here, and not in the scripts
# under test.
trap '' PIPE
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 130' INT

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
wait "$a" || failed=1
wait "$b" || failed=1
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

if [ "$failed" = 0 ]; then echo "cups-test-server: all cases passed"; fi
exit "$failed"
