#!/usr/bin/env bash
# Installs what is missing, builds Veldra in Release and starts the application.
# Only the application and what it links are built: no tests, no benchmarks,
# no tour.
set -euo pipefail
cd "$(dirname "$0")/.."
# The window needs a display: say how to get one before spending minutes on a
# build that could not be shown. QT_QPA_PLATFORM (offscreen, xcb, wayland …)
# chosen by the caller is taken as it is.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Veldra needs a display: start it from a desktop session, or on a virtual display with" \
    "'xvfb-run -s \"-screen 0 1400x1000x24\" bash scripts/run.sh' (Debian package xvfb)." >&2
  exit 2
fi
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRA_BUILD_TESTS=OFF -DVELDRA_BUILD_BENCH=OFF
cmake --build build/release --target veldra
if [ -x build/release/veldra ]; then
  source scripts/memory-env.sh
  exec build/release/veldra
fi
echo "Veldra: build/release/veldra was not built." >&2
exit 1
