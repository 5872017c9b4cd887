#!/usr/bin/env bash
# The MPI program against the program of one process: `mpirun -np 2` on the examples and the
# test fixtures, with both engines, writes the same report, tables and error.txt, byte for
# byte (run.tsv but its start time), says the same on standard error, and ends the same way
# (also on data it refuses); a rank that fails ends the job with its message on rank 0 and a
# non-zero status, and nothing is written.
# Usage: tools/test-mpi.sh MPI_BUILD SINGLE_BUILD (build directories holding varisp)
set -euo pipefail
cd "$(dirname "$0")/.."
mpi_build=$(realpath "$1") single=$(realpath "$2")
# Open MPI refuses root unless told (CI runs as root); --oversubscribe lets more ranks than
# cores share this machine.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
mpirun=(mpirun --oversubscribe)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run in a fresh directory holding data.txt: its files, ok or failed in `status`, and in
# `said` the program's lines on standard error (said once, by rank 0; mpirun adds its own).
run_in() {
  local dir=$1; shift
  (cd "$dir" && if "$@" >console 2>stderr; then echo ok; else echo failed; fi >status)
  [ -f "$dir/t/run.tsv" ] && sed -i '/^start_time\t/d' "$dir/t/run.tsv"
  grep '^varisp:' "$dir/stderr" >"$dir/said" || true
  rm -f "$dir/console" "$dir/stderr"
}

runs=0 differ=0
# Data files that every rank refuses alike: rank 0 alone says so, as one process does.
refused="tests/data/malformed/early_end.txt tests/data/malformed/equal_count_too_many.txt"
for f in examples/*.txt tests/data/*.txt $refused; do
  for engine in specified large; do
    for how in single job; do
      d=$work/$how
      rm -rf "$d" && mkdir -p "$d" && cp "$f" "$d/data.txt"
      options=(--quiet --permutations 99 --seed 7 --threads 1 --engine "$engine" --tables t data.txt out.txt)
      if [ "$how" = single ]; then
        run_in "$d" "$single/varisp" "${options[@]}"
      else
        run_in "$d" "${mpirun[@]}" -np 2 "$mpi_build/varisp" "${options[@]}"
      fi
    done
    runs=$((runs + 1))
    if ! diff -r "$work/single" "$work/job" >"$work/diff"; then
      differ=$((differ + 1))
      echo "mpirun -np 2 differs from one process: $f, --engine $engine"
      head -20 "$work/diff"
    fi
  done
done
echo "mpirun -np 2: $runs runs compared with one process, $differ differ"
[ "$differ" = 0 ]

# Rank 1 cannot read its data file: rank 0 ends the job with that message, and writes neither
# the report (an earlier one stays as it was) nor the tables.
d=$work/failure
mkdir -p "$d" && cp examples/oaks.txt "$d/data.txt" && echo "an earlier report" >"$d/out.txt"
options=(--quiet --permutations 99 --seed 7 --tables t)
if (cd "$d" && "${mpirun[@]}" -np 1 "$mpi_build/varisp" "${options[@]}" data.txt out.txt : \
  -np 1 "$mpi_build/varisp" "${options[@]}" missing.txt out.txt >console 2>stderr); then
  echo "a job with a failed rank ended with status 0"; exit 1
fi
grep -q "^varisp: cannot open inputfile missing.txt" "$d/stderr" || { cat "$d/stderr"; echo "rank 0 did not give rank 1's message"; exit 1; }
[ "$(cat "$d/out.txt")" = "an earlier report" ] || { echo "the report was written after a failure"; exit 1; }
[ -z "$(ls -A "$d/t" 2>/dev/null)" ] || { echo "tables were written after a failure"; exit 1; }
grep -q "cannot open inputfile missing.txt" "$d/error.txt" || { echo "error.txt lacks the message"; exit 1; }
echo "a failed rank: the job ends with its message, nothing written"

# Rank 1 reads other values: the job ends at the exchange with one line naming the rank, and
# writes neither the report nor the tables.
d=$work/other
mkdir -p "$d" && cp examples/oaks.txt "$d/data.txt" && echo "an earlier report" >"$d/out.txt"
awk -F'\t' 'BEGIN{OFS="\t"} NR>2 && NF>3 {$4 = $4 + 1} {print}' examples/oaks.txt >"$d/other.txt"
if (cd "$d" && "${mpirun[@]}" -np 1 "$mpi_build/varisp" "${options[@]}" data.txt out.txt : \
  -np 1 "$mpi_build/varisp" "${options[@]}" other.txt out.txt >console 2>stderr); then
  echo "a job whose ranks read other values ended with status 0"; exit 1
fi
[ "$(grep '^varisp: ' "$d/stderr" | grep -vc '^varisp: \(warning\|seed\)')" = 1 ] ||
  { cat "$d/stderr"; echo "not one line"; exit 1; }
grep -q "^varisp: Process 1 of the job analysed other data" "$d/stderr" || { cat "$d/stderr"; echo "the rank is not named"; exit 1; }
[ "$(cat "$d/out.txt")" = "an earlier report" ] || { echo "the report was written"; exit 1; }
[ -z "$(ls -A "$d/t" 2>/dev/null)" ] || { echo "tables were written"; exit 1; }
echo "ranks with other values: the job ends with one line naming the rank, nothing written"

# A file at risk is refused by every rank at once (no rank works through its share first):
# the job ends with the refusal (status 2, not the timeout's 124 of a rank left waiting for
# the others), and rank 0 shows neither the report nor the progress of the tests, which it
# would show (no --quiet) had it begun.
d=$work/risk
mkdir -p "$d" && cp examples/woodland.txt "$d/data.txt"
status=0
(cd "$d" && timeout 60 "${mpirun[@]}" -np 2 "$mpi_build/varisp" --permutations 10000 --seed 1 \
  data.txt data.txt >console 2>stderr) || status=$?
[ "$status" = 2 ] || { cat "$d/stderr"; echo "a file at risk: status $status, not 2"; exit 1; }
grep -q "^varisp: OUTPUTFILE 'data.txt' is the data file" "$d/stderr" || { cat "$d/stderr"; exit 1; }
! grep -q "Permutations of\|Number of individuals" "$d/console" || { echo "a rank began the run"; exit 1; }
cmp -s "$d/data.txt" examples/woodland.txt || { echo "the data file was changed"; exit 1; }
echo "a file at risk: refused at once by every rank"
