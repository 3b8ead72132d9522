#!/usr/bin/env bash
# Builds the benchmarks in Release and runs one of them in the environment the
# application runs in (scripts/memory-env.sh).
#   bash scripts/bench.sh veldra_bench --benchmark_filter=BM_Parse
#   bash scripts/bench.sh veldra_app_bench --benchmark_filter=BM_GetDocument
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-veldra_bench}"
shift || true
source scripts/compiler-cache.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRA_BUILD_TESTS=OFF -DVELDRA_BUILD_BENCH=ON \
  "${veldra_cache_launcher[@]}" >/dev/null
cmake --build build/bench --target "$target"
source scripts/memory-env.sh
exec "build/bench/bench/$target" "$@"
