#!/usr/bin/env bash
# Builds and runs every test: the normal build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the correlogram rendered in headless Chromium, and a bounded
# fuzz run of the readers and of the analysis.
# FUZZ_SECONDS (default 60) sets the time of the fuzz run, split between the two targets.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash tools/deps.sh clang fuzz xmllint

echo "== normal build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARISP_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

echo "== the correlogram in a real browser"
bash tests/plot/render_check.sh build

echo "== fuzz run"
bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"
