#!/usr/bin/env bash
# bash bench/frontends.sh [ROUNDS]: the large engine's analysis of L1q (25,000 individuals,
# 999 permutations, two threads, Geary's c and the analytic tests) by the console program with
# --tables, by R's correlogram() and by Python's varisp.correlogram(), in interleaved rounds
# (3 by default); prints each round and the medians, and R's and Python's ratio to the
# console. R and Python are timed around the analysis call itself (the data read before).
# Needs ./build (varisp, varisp_workloads), the R package installed (tools/install-r-package.sh)
# and build-py/venv with the Python package (as the test command makes them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/build/bench/varisp_workloads" --write L1q "$work/L1q.txt" >/dev/null
py="$root/build-py/venv/bin/python"

console() {
  local start end
  rm -rf "$work/T" "$work/out.txt"
  start=$(date +%s.%N)
  "$root/build/varisp" --quiet --permutations 999 --seed 1 --threads 2 --tables "$work/T" \
    "$work/L1q.txt" "$work/out.txt" 2>/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
r_call() {
  Rscript -e "suppressMessages(library(varisp)); d <- read_varisp('$work/L1q.txt');
    t <- system.time(correlogram(d, permutations = 999, seed = 1, threads = 2, engine = 'large',
                                 progress = FALSE))[['elapsed']]; cat(t)" 2>/dev/null
}
py_call() {
  "$py" -c "
import time, varisp
d = varisp.read('$work/L1q.txt')
t = time.perf_counter()
varisp.correlogram(d, permutations=999, seed=1, threads=2, engine='large')
print(round(time.perf_counter() - t, 3))"
}

declare -a c r p
for ((k = 0; k < rounds; ++k)); do
  c+=("$(console)")
  r+=("$(r_call)")
  p+=("$(py_call)")
  echo "round $((k + 1)): console ${c[k]} s, R ${r[k]} s, Python ${p[k]} s"
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mc=$(median "${c[@]}") mr=$(median "${r[@]}") mp=$(median "${p[@]}")
echo "medians: console $mc s, R $mr s (x$(echo "scale=3; $mr / $mc" | bc)), Python $mp s (x$(echo "scale=3; $mp / $mc" | bc))"
