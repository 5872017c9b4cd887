#!/usr/bin/env bash
# bash bench/pass-times.sh FILE PERMUTATIONS [VARISP]: the wall time of each stage of one run
# (--seed 1 --threads 2 --tables, as the large-data page times them), from the moments its
# console lines appear: reading and the passes of the classes (equal-count selection and class
# pass: the program speaks once its classes are made); the observed pass up to the seed line;
# the permutation tests up to their P values; the rest (correlations, report, tables). Also
# the whole run's wall time and peak memory (/usr/bin/time). Run it on an idle machine.
set -euo pipefail
file=$1
perms=$2
varisp=${3:-$(cd "$(dirname "$0")/.." && pwd)/build/varisp}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$EPOCHREALTIME
/usr/bin/time -f "%e %M" -o "$work/time" stdbuf -oL "$varisp" --permutations "$perms" --seed 1 --threads 2 \
  --tables "$work/T" "$file" "$work/out.txt" |
  while IFS= read -r line; do printf '%s\t%s\n' "$EPOCHREALTIME" "$line"; done |
  awk -F'\t' -v start="$start" -v timefile="$work/time" '
    function stage(name, t) { printf "%-40s %9.1f s\n", name, t - last; last = t }
    BEGIN { last = start }
    $2 ~ /^Number of individuals/ && !read { stage("reading, distance classes", $1); read = 1 }
    $2 ~ /^seed: / { stage("observed pass", $1) }
    $2 ~ /^P values of tests/ && !tested { stage("permutation tests", $1); tested = 1 }
    END {
      getline line < timefile
      split(line, t, " ")
      printf "%-40s %9.1f s\n", "the rest", start + t[1] - last
      printf "%-40s %9.1f s, %d MiB\n", "whole run (/usr/bin/time)", t[1], t[2] / 1024
    }'
