#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Veldra need.
# Safe to run again: it only asks apt for packages that are not installed yet.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  libboost-dev libicu-dev libpcre2-dev libssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins qcoro-qt6-dev qtkeychain-qt6-dev
  clang libclang-rt-dev
  libhpdf-dev libpng-dev poppler-utils libxml2-utils librsvg2-bin fonts-liberation2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is already installed"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
