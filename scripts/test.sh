#!/usr/bin/env bash
# Builds the suite and runs every test: the optimised build (all tests), the
# sanitizer build (the headless tests) and each fuzz harness for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step runs through step (scripts/steps.sh): SIGTERM, SIGHUP or Ctrl+C
# ends the run at once, every process of it with it.
source scripts/steps.sh
trap 'end_run 130' INT
trap 'end_run 143' TERM
trap 'end_run 129' HUP
# The jobs at a time of the builds, the tests and the fuzz harnesses.
JOBS=${JOBS:-$(nproc)}
if ! [[ $JOBS =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS='$JOBS': the number of jobs at a time must be a whole number above 0" >&2
  exit 1
fi
step bash scripts/install-deps.sh

# ctest runs with a home and XDG folders of its own, empty, so no test can
# read the user's files (each test program gets its own folders besides).
# One clean-up at every way out (the end, a failure, a signal): the home
# goes, with every temporary file of the run made under it, and this run
# lets the CUPS server below go: the last run using it stops the server the
# runs started, its queue's settings file going with it (a server found
# running, and its file, stay as they were).
test_home=$(mktemp -d)
cups_state="$test_home/cups-state"
clean_up() {
  # A build still running beside the steps (a step failed) ends first.
  end_steps || true
  bash scripts/cups-test-server.sh --stop "$cups_state" || true
  rm -rf "$test_home"
}
trap clean_up EXIT
mkdir -m 700 "$test_home/runtime"
# The tests' temporary files go under the run's home too: a test ended by a
# signal or a time-out leaves its folders there, and they go with it.
mkdir "$test_home/tmp"

# The printing tests print through a private CUPS server with a PDF queue.
if KESTRIN_CUPS_STATE="$cups_state" KESTRIN_CUPS_RUN=$$ step bash scripts/cups-test-server.sh >"$test_home/cups-env"; then
  source "$test_home/cups-env"
else
  echo "== no CUPS test server: the tests that print to a queue will say so and skip =="
fi

FUZZ_SECONDS=${FUZZ_SECONDS:-5}

# The tests stand alone: none may reach for the workplace folder beside the
# checkout.
if grep -rlF '../shared' tests; then
  echo "== the files above name ../shared: the tests must not need anything outside the repository ==" >&2
  exit 1
fi

# ctest's own home and XDG folders (made above).
test_env=(HOME="$test_home" XDG_CONFIG_HOME="$test_home/.config" XDG_DATA_HOME="$test_home/.local/share"
          XDG_CACHE_HOME="$test_home/.cache" XDG_STATE_HOME="$test_home/.local/state"
          XDG_RUNTIME_DIR="$test_home/runtime" TMPDIR="$test_home/tmp")
run_ctest() { env "${test_env[@]}" ctest "$@"; }

# The tests build optimised without debug information (build-test), which
# compiles and links far faster than the developers' build/. The sanitizer
# build and then the fuzz build need nothing of it: they build beside it and
# beside the tests at the lowest priority, in the time those leave idle.
step cmake --preset test >/dev/null
step cmake --preset asan >/dev/null
step cmake --preset fuzz >/dev/null
step_beside "$test_home/build-asan.log" cmake --build build-asan -j"$JOBS"
asan_build=$beside_pid
step_beside -a "$asan_build" "$test_home/build-fuzz.log" cmake --build build-fuzz -j"$JOBS" --target fuzzers
fuzz_build=$beside_pid
echo "== build (test) =="
step cmake --build build-test -j"$JOBS"
echo "== tests (test) =="
step -C build-test run_ctest --output-on-failure -j"$JOBS"
# Window placement and the print progress window need a real X server with a
# window manager; these suites (label wm) are left out of the plain run above.
# xvfb-run (and with-openbox.sh) make their files under TMPDIR and remove
# them only when they end by themselves: under the run's home, as the tests'.
echo "== window-manager tests (Xvfb, openbox) =="
KESTRIN_WM_TESTS=1 step -C build-test env "${test_env[@]}" \
   xvfb-run -a -s "-screen 0 1920x1200x24" \
   bash ../scripts/with-openbox.sh ctest -L wm --output-on-failure

echo "== build (asan) =="
join_step "$asan_build" "$test_home/build-asan.log"
echo "== headless tests (asan) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   step -C build-asan run_ctest -L headless --output-on-failure -j"$JOBS"

echo "== build (fuzz) =="
join_step "$fuzz_build" "$test_home/build-fuzz.log"
echo "== fuzz harnesses =="
# Each harness runs on one core: JOBS of them side by side, each for
# FUZZ_SECONDS, its corpus and log under the run's home.
fuzz_tmp="$test_home/fuzz"
mkdir "$fuzz_tmp"
run_fuzzer() {
  local f=$1 name corpus
  name=$(basename "$f")
  corpus=$(mktemp -d "$fuzz_tmp/$name.XXXXXX")
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$corpus/"; fi
  if ! "$f" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" 2>"$corpus.log"; then
    echo "-- $name FAILED"
    tail -50 "$corpus.log"
    rm -rf "$corpus" "$corpus.log"
    return 1
  fi
  echo "-- $name (${FUZZ_SECONDS}s)"
  rm -rf "$corpus" "$corpus.log"
}
export -f run_fuzzer
export FUZZ_SECONDS fuzz_tmp
fuzzers=()
shopt -s nullglob
for f in build-fuzz/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] && fuzzers+=("$f")
done
if [ ${#fuzzers[@]} -gt 0 ]; then
  step xargs -0 -n1 -P"$JOBS" bash -c 'run_fuzzer "$1"' _ < <(printf '%s\0' "${fuzzers[@]}") \
    || { echo "== a fuzz harness failed ==" >&2; exit 1; }
fi
echo "== all tests done =="
