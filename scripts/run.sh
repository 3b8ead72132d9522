#!/usr/bin/env bash
# Installs what is missing, builds Veldra in Release and starts the application.
# Only the application and what it links are built: no tests, no benchmarks,
# no tour.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRA_BUILD_TESTS=OFF -DVELDRA_BUILD_BENCH=OFF
cmake --build build/release --target veldra
if [ -x build/release/veldra ]; then
  source scripts/memory-env.sh
  exec build/release/veldra
fi
echo "Veldra: build/release/veldra was not built." >&2
exit 1
