#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build folder and runs each of them
# for a bounded time, several side by side. Exits non-zero when a target finds
# an input that breaks it, naming the reproducer it wrote.
#
#   bash scripts/fuzz.sh                 every target, 60 seconds each
#   FUZZ_SECONDS=1800 bash scripts/fuzz.sh pelvox_parse_fuzz
#
# Settings (environment): FUZZ_SECONDS (time per target, default 60),
# FUZZ_BUILD_DIR (default build/fuzz), FUZZ_JOBS (build parallelism,
# default CMAKE_BUILD_PARALLEL_LEVEL, else ninja's), FUZZ_PARALLEL (targets at once, default the cores that
# memory allows), VELDRA_TESTDATA_DIR (outside inputs, default
# ../shared/testdata; read in place, never copied).
#
# Each target starts from a fresh, writable corpus folder under the build
# folder (<build>/corpus/<target>) and reads the project's seeds
# (fuzz/<folder>/seeds) and the outside inputs that fit it as further, read-only
# corpus folders. Findings go to <build>/findings/<target>/, the whole
# libFuzzer log to <build>/logs/<target>.log. A reproducer runs again with
#   <build>/fuzz/<target> <reproducer>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-build/fuzz}
testdata=${VELDRA_TESTDATA_DIR:-../shared/testdata}

mkdir -p "$build"
source scripts/compiler-cache.sh
# -O1 with line tables: quick to build, fast enough to fuzz, and assertions
# stay on.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
  -DVELDRA_FUZZ=ON -DVELDRA_BUILD_TESTS=OFF -DVELDRA_BUILD_BENCH=OFF \
  "-DVELDRA_TESTDATA_DIR=$testdata" "${veldra_cache_launcher[@]}" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
jobs=${FUZZ_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-}}
ninja -C "$build" ${jobs:+-j"$jobs"} fuzz_targets

# The seed folders of a target besides its own folder's seeds/: inputs of the
# same kind kept elsewhere in the project or in the outside test data.
extra_seeds() {
  case "$1" in
    gedcom_parse_fuzz | pvox_conversion_fuzz | text_decoding_fuzz | tree_tools_fuzz | tree_merge_fuzz)
      echo "fuzz/gedcom/seeds $testdata/gedcom" ;;
    uncertainty_fuzz) echo "$testdata/cbor" ;;
    picture_readers_fuzz) echo "fuzz/models/picture_seeds" ;;
  esac
}

# The token dictionary of a target whose folder has none of its own.
extra_dict() {
  case "$1" in
    pvox_conversion_fuzz | text_decoding_fuzz | tree_tools_fuzz | tree_merge_fuzz) echo "fuzz/gedcom/gedcom.dict" ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
# Every undefined behaviour is a finding, not a warning.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

if [ ! -d "$testdata" ]; then echo "fuzz: no outside test data at $testdata; the project's seeds only"; fi

# Targets run side by side, each in one process on its own core for its full
# time, as many at once as there are cores and memory for (each may grow to its
# RSS limit): the fuzzing each target gets is unchanged, the wall time a
# fraction.
rss_limit_mb=2560
cores=$(nproc)
memory_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo 2>/dev/null || echo 0)
by_memory=$((memory_mb / rss_limit_mb))
parallel=${FUZZ_PARALLEL:-$((cores < by_memory ? cores : by_memory))}
if [ "$parallel" -lt 1 ]; then parallel=1; fi

selected=("$@")
names=()
mkdir -p "$build/logs" "$build/status"

# Runs one target; its summary goes to <build>/status/<target>.summary and its
# exit status to <build>/status/<target>.rc.
run_target() {
  local source=$1 name folder corpus artifacts log status=0
  name=$(basename "$source" .cpp)
  folder=$(basename "$(dirname "$source")")
  corpus="$build/corpus/$name"
  artifacts="$build/findings/$name"
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  local inputs=() options dict
  for dir in "fuzz/$folder/seeds" $(extra_seeds "$name"); do
    if [ -d "$dir" ] && [[ " ${inputs[*]:-} " != *" $dir "* ]]; then inputs+=("$dir"); fi
  done
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb="$rss_limit_mb" -print_final_stats=1
           -artifact_prefix="$artifacts/")
  # The outside GEDCOM files run to 70 KB, and a conversion of that size takes
  # most of a second: GEDCOM inputs are cut at 8 KB so that a minute's run
  # tries thousands of them.
  case "$name" in
    gedcom_parse_fuzz | pvox_conversion_fuzz | text_decoding_fuzz | tree_tools_fuzz | tree_merge_fuzz) options+=(-max_len=8192) ;;
  esac
  # The conversion covers some 50,000 features within the minute, and the
  # entropic schedule's bookkeeping of their frequencies then takes most of
  # each run (profiled: over half the time, the target a tenth): the plain
  # schedule runs it several times as often and covers more in the minute.
  if [ "$name" = pvox_conversion_fuzz ]; then options+=(-entropic=0); fi
  for dict in "fuzz/$folder"/*.dict $(extra_dict "$name"); do
    if [ -f "$dict" ]; then options+=(-dict="$dict"); break; fi
  done

  log="$build/logs/$name.log"
  "$build/fuzz/$name" "${options[@]}" "$corpus" "${inputs[@]}" >"$log" 2>&1 || status=$?
  {
    echo "fuzz: $name for ${seconds}s (seeds: ${inputs[*]:-none})"
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | sed 's/^/  /' || true
  } >"$build/status/$name.summary"
  echo "$status" >"$build/status/$name.rc"
}

echo "fuzz: up to $parallel targets at once, ${seconds}s each"
running=0
for source in fuzz/*/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  if [ ${#selected[@]} -gt 0 ] && [[ " ${selected[*]} " != *" $name "* ]]; then continue; fi
  names+=("$name")
  rm -f "$build/status/$name.summary" "$build/status/$name.rc"
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$source" &
  running=$((running + 1))
done
wait || true

passed=0
failed=0
findings=()
for name in "${names[@]}"; do
  log="$build/logs/$name.log"
  cat "$build/status/$name.summary" 2>/dev/null || echo "fuzz: $name"
  status=$(cat "$build/status/$name.rc" 2>/dev/null || echo 1)
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    tail -n 60 "$log" 2>/dev/null || true
    written=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" 2>/dev/null || true)
    if [ -z "$written" ]; then written="(no reproducer written; see $log)"; fi
    while IFS= read -r reproducer; do
      findings+=("$name: $reproducer")
      echo "fuzz: FINDING in $name; reproducer: $reproducer"
    done <<<"$written"
  fi
done

for finding in "${findings[@]}"; do echo "fuzz finding: $finding"; done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
