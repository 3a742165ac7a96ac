# Sourced by the script rows: bound_ms, the suite's shared bound for waits
# that only end a hang (tests/support/LoadBounds.h), and wait_for. Needs $repo.
bound_ms=$(sed -n 's/.*kLoadedWaitMs = \([0-9]*\);.*/\1/p' "$repo/tests/support/LoadBounds.h")
if [ -z "$bound_ms" ]; then
  echo "FAIL: no kLoadedWaitMs in tests/support/LoadBounds.h"
  exit 1
fi
# wait_for N CMD...: runs CMD every tenth of a second until it succeeds,
# for at most N tenths of a second of wall time (a CMD that is slow on a busy
# machine uses up the wait, it does not stretch it); fails if it never did.
wait_for() { # $1 tenths of a second, then the condition
  local end=$((${EPOCHREALTIME/./} + $1 * 100000))
  shift
  while :; do
    "$@" && return 0
    [ "${EPOCHREALTIME/./}" -lt "$end" ] || return 1
    sleep 0.1
  done
}
