#!/usr/bin/env bash
# Installs what is missing, builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer (benchmarks included, not run), runs every test,
# then runs every fuzz target for FUZZ_SECONDS (default 60; 0 skips the fuzz
# step) on its own clang build (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/compiler-cache.sh
# -O1 with line tables and function names: about half the compile time of -O2
# with full debug information, fast enough to test, and what a sanitizer's
# backtrace needs. Assertions are off, as in the Release build.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRA_SANITIZE=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "${veldra_cache_launcher[@]}"
cmake --build build/test
if [ ${#veldra_cache_launcher[@]} -gt 0 ]; then ccache --show-stats | grep -E 'Hits|Misses|Cache size' || true; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/tests/leak-suppressions.txt"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test --output-on-failure -j "$(nproc)"
if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-60} bash scripts/fuzz.sh
fi
