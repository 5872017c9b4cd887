#!/usr/bin/env bash
# Builds varisp and runs it on the shipped example, answers fed on standard input:
# two Returns for the pauses, "y" (analyses within and between the two species),
# 1000 permutations, no matrices. The report is appended to woodland-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target varisp
printf '\n\ny\n1000\n0\n' | ./build/varisp examples/woodland.txt woodland-report.txt
echo
echo "report appended to woodland-report.txt"
