# Sourced by the script rows: bound_ms, the suite's shared bound for waits
# that only end a hang (tests/support/LoadBounds.h), and wait_for. Needs $repo.
bound_ms=$(sed -n 's/.*kLoadedWaitMs = \([0-9]*\);.*/\1/p' "$repo/tests/support/LoadBounds.h")
if [ -z "$bound_ms" ]; then
  echo "FAIL: no kLoadedWaitMs in tests/support/LoadBounds.h"
  exit 1
fi
# wait_for N CMD...: runs CMD every tenth of a second until it succeeds,
# at most N times; fails if it never did.
wait_for() { # $1 tenths of a second, then the condition
  local n=$1
  shift
  for _ in $(seq "$n"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
