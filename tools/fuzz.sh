#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs each for half of SECONDS (default 60)
# from the seed corpus made of the test data files. Any crash, leak, undefined behaviour
# or hang (a run over 10 s) fails. Longer: bash tools/fuzz.sh 3600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash tools/deps.sh clang fuzz
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARISP_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$(nproc)"

seeds=build-fuzz/seeds
rm -rf "$seeds" && mkdir -p "$seeds/readers" "$seeds/analysis"
for f in tests/data/*.txt tests/data/malformed/*.txt examples/*.txt; do
  cp "$f" "$seeds/readers/$(basename "$(dirname "$f")")-$(basename "$f")"
  # The analysis target takes three answer bytes before the data file.
  { printf 'y\001\002'; cat "$f"; } > "$seeds/analysis/$(basename "$(dirname "$f")")-$(basename "$f")"
done
mkdir -p build-fuzz/corpus/readers build-fuzz/corpus/analysis build-fuzz/artifacts build-fuzz/work
top=$(pwd)/build-fuzz
half=$(( seconds / 2 > 0 ? seconds / 2 : 1 ))
for target in readers analysis; do
  echo "-- fuzz_$target for ${half}s"
  log="build-fuzz/fuzz_$target.log"
  status=0
  # The targets write their data file, error.txt and report in the working directory.
  (cd build-fuzz/work && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$top/fuzz/fuzz_$target" -max_total_time="$half" -timeout=10 -rss_limit_mb=4096 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$top/artifacts/" \
    "$top/corpus/$target" "$top/seeds/$target") >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|SUMMARY|==[0-9]+==ERROR)|cov:' "$log" | tail -n 6
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz_$target failed (status $status)"
    exit 1
  fi
done
echo "fuzz run: no crash, leak, undefined behaviour or hang"
