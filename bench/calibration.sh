#!/usr/bin/env bash
# A null study of the permutation tests (bench/calibration.cpp): for both schemes, every
# individual at a place of its own and two individuals per place, the share of tests that
# reject at 0.05 (per class by p_two_sided and p_perm, the correlogram's family-wise rate by
# p_holm, the chi-square by p_two_sided and p_perm) with its 95 % interval and the range of a
# test of level 0.05. Every data set comes from the seed and its number (--first K
# --replicates 1 in varisp_calibration replays one).
# Usage: bash bench/calibration.sh [REPLICATES [N [PERMUTATIONS [CLASSES [SEED [VALUES]]]]]]
#   (defaults 1000 30 199 10 1 normal; VALUES normal, exponential or ties). Needs
#   ./build/bench/varisp_calibration; JOBS (default min(8, nproc)) data sets at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
replicates=${1:-1000} n=${2:-30} permutations=${3:-199} classes=${4:-10} seed=${5:-1} values=${6:-normal}
jobs=${JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
# One thread per data set, the class passes included: the data sets run side by side.
export VARISP_THREADS=1
for places in 0 $((n / 2)); do
  ./build/bench/varisp_calibration --replicates "$replicates" --n "$n" --permutations "$permutations" \
    --classes "$classes" --places "$places" --seed "$seed" --values "$values" --jobs "$jobs"
  echo
done
