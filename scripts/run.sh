#!/usr/bin/env bash
# Installs what is missing, builds Veldra in Release and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRA_BUILD_TESTS=OFF
cmake --build build/release
if [ -x build/release/veldra ]; then
  source scripts/memory-env.sh
  exec build/release/veldra
fi
echo "Veldra: build/release/veldra was not built." >&2
exit 1
