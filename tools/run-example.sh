#!/usr/bin/env bash
# Builds varisp and varisp-plot, and runs varisp on the shipped example with the answers fed
# on standard input: two Returns for the pauses, "y" (analyses within and between the two
# species), 1000 permutations, no matrices. The report is appended to woodland-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
# A build that exists is kept as it was configured (the test command's, for instance).
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target varisp varisp-plot
printf '\n\ny\n1000\n0\n' | ./build/varisp examples/woodland.txt woodland-report.txt
echo
echo "report appended to woodland-report.txt"
