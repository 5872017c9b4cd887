#!/usr/bin/env bash
# The MPI program on L1q (25,000 individuals at distinct places, 1 variable, 10 equal-count
# classes, 999 permutations, the large engine) as one process on every core and as jobs of
# 1, 2 and 4 ranks of one thread each: the median wall time of REPEATS runs (default 3), and
# whether every job wrote the single process's report.
# Usage: bench/mpi-ranks.sh MPI_BUILD BUILD (build directories: varisp with MPI; bench/)
set -euo pipefail
mpi_build=$(realpath "$1") build=$(realpath "$2")
repeats=${REPEATS:-3}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/varisp_workloads" --write L1q l1q.txt >/dev/null
options=(--quiet --permutations 999 --seed 1 l1q.txt)
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
timed() {   # timed NAME COMMAND...: the median wall time, and the report kept as NAME.txt
  local name=$1; shift
  for _ in $(seq "$repeats"); do
    rm -f "$name.txt"
    /usr/bin/time -f "%e" -o time.txt "$@" "$name.txt" 2>/dev/null
    cat time.txt
  done | median
}
single=$(timed single "$build/varisp" "${options[@]}")
echo "one process, $(nproc) threads: $single s"
for ranks in 1 2 4; do
  t=$(timed "ranks$ranks" mpirun --oversubscribe -np "$ranks" "$mpi_build/varisp" --threads 1 "${options[@]}")
  same=$(cmp -s <(tail -n +9 single.txt) <(tail -n +9 "ranks$ranks.txt") && echo "the same report" || echo "A DIFFERENT REPORT")
  echo "mpirun -np $ranks, 1 thread each: $t s ($same)"
done
