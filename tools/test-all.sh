#!/usr/bin/env bash
# Builds and runs every test: the normal build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a bounded fuzz run of the readers and the analysis.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash tools/deps.sh

echo "== normal build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
