#!/usr/bin/env bash
# Runs the tests over and over on a machine kept busy, so that a test that
# depends on how fast the machine is, or a race that only a slow turn opens,
# shows up. A CPU load (stress-ng, twice as many workers as cores, at the
# lowest priority) runs beside CTest at the test command's parallelism; each
# test stops repeating at its first failure, and a stage fails when any did.
#
#   bash scripts/stress-tests.sh                   every test 10 times, then the
#                                                  storage, sync and screens tests 50 times
#   bash scripts/stress-tests.sh 20 -L screens     one stage: 20 times, with these ctest options
#
# Settings (environment): STRESS_CPU (stress-ng workers, default twice the
# cores; 0 runs without a load), STRESS_JOBS (tests at once, default the
# cores), STRESS_BUILD_DIR (default build/test). The test build must exist
# (scripts/test.sh, or its configure line, makes it); it is brought up to date
# first. Each stage prints its command and, when it passed, its wall time.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${STRESS_BUILD_DIR:-build/test}
cores=$(nproc)
workers=${STRESS_CPU:-$((2 * cores))}
jobs=${STRESS_JOBS:-$cores}

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "stress: no test build in $build; run scripts/test.sh first" >&2
  exit 1
fi
source scripts/compiler-cache.sh
cmake --build "$build"

load_pid=
stop_load() {
  if [ -n "$load_pid" ]; then
    kill "$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
  fi
}
trap stop_load EXIT
if [ "$workers" -gt 0 ]; then
  if ! command -v stress-ng >/dev/null 2>&1; then
    echo "stress: stress-ng is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
  nice -n 19 stress-ng --cpu "$workers" --quiet &
  load_pid=$!
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/tests/leak-suppressions.txt"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The tests that talk to the fake storage server: the client, sharing, the
# account and sign-in, the start-up page, and the server trees'
# synchronisation, merges and sharing.
storage_and_sync='^(Dovrine|TreeSharing|Auth|OAuth|RootScreen|GedcomProvider(Sync|PendingMerge|CopyMerge|Sharing|Server|ServerTrees|OwnPerson))'

stage() {
  local repeat=$1 start=$SECONDS
  shift
  echo "stress: ctest --repeat until-fail:$repeat $* (load: $workers workers; $jobs tests at once)"
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --repeat until-fail:"$repeat" "$@"
  echo "stress: every test passed $repeat times in $((SECONDS - start)) s: $*"
}

if [ $# -gt 0 ]; then
  repeat=$1
  shift
  stage "$repeat" "$@"
  exit 0
fi
stage 10
stage 50 -R "$storage_and_sync"
stage 50 -L '^screens$'
