# Sourced by the build scripts. When ccache is installed (the install step
# brings it), every compile goes through it: its folder lies outside the
# checkout and is capped in size, and paths are taken relative to the checkout,
# so a second clone on the same machine rebuilds from the cache. Without
# ccache, veldra_cache_launcher stays empty and the build is as before.
veldra_cache_launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/veldra-ccache}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
  # A base folder given from outside is kept only when it holds this
  # checkout: one left in the shell by another checkout would make every
  # path here absolute, and every compile a miss.
  veldra_checkout=$(pwd -P)
  case "$veldra_checkout/" in
    "${CCACHE_BASEDIR:-/nowhere}"/*) ;;
    *) export CCACHE_BASEDIR="$veldra_checkout" ;;
  esac
  # The build folder's own path is not part of what is compiled.
  export CCACHE_NOHASHDIR=1
  # Precompiled headers: their defines and time macros are safe to reuse here.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  mkdir -p "$CCACHE_DIR"
  veldra_cache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
