#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Veldra need.
# Safe to run again: it only asks apt for packages that are not installed yet.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git ccache
  libboost-dev libicu-dev libpcre2-dev libssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins qcoro-qt6-dev qtkeychain-qt6-dev
  clang libclang-rt-dev
  libcairo2-dev libharfbuzz-dev libfreetype-dev libfontconfig-dev libpng-dev
  poppler-utils libxml2-utils librsvg2-bin
  # Faces for the reports: Times-, Helvetica- and Courier-metric Latin, Greek
  # and Cyrillic (liberation2); Hebrew, Arabic, Devanagari, Thai, Georgian,
  # Armenian, Ethiopic and most other scripts (noto-core, dejavu-core);
  # Chinese, Japanese and Korean in TrueType outlines (wqy-microhei). The PDF
  # writer finds fallbacks among whatever is installed by what they cover.
  fonts-liberation2 fonts-noto-core fonts-dejavu-core fonts-wqy-microhei
  # Repeats of the tests beside a CPU load (scripts/stress-tests.sh).
  stress-ng
  fonts-lato
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm fetches the bundled fonts and icons; a Node.js install may carry its own.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

install_npm_packages() {
  # Playfair Display and the icon set come from the npm registry, at pinned
  # versions, into build-deps/npm (ignored by git); the build bundles them.
  local root prefix
  root="$(cd "$(dirname "$0")/.." && pwd)"
  prefix="$root/build-deps/npm"
  local wanted=("@expo-google-fonts/playfair-display@0.4.2" "@tabler/icons@3.56.0")
  local stamp="$prefix/installed.txt"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${wanted[*]}" ]; then
    return 0
  fi
  echo "install-deps: fetching ${wanted[*]} into $prefix"
  mkdir -p "$prefix"
  npm install --no-save --no-audit --no-fund --ignore-scripts --prefix "$prefix" "${wanted[@]}"
  printf '%s' "${wanted[*]}" >"$stamp"
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is already installed"
  install_npm_packages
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
install_npm_packages
