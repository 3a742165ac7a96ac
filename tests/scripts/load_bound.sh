# Sourced by the script rows: bound_ms, the suite's shared bound for waits
# that only end a hang (tests/support/LoadBounds.h). Needs $repo.
bound_ms=$(sed -n 's/.*kLoadedWaitMs = \([0-9]*\);.*/\1/p' "$repo/tests/support/LoadBounds.h")
if [ -z "$bound_ms" ]; then
  echo "FAIL: no kLoadedWaitMs in tests/support/LoadBounds.h"
  exit 1
fi
