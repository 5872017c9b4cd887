#!/usr/bin/env bash
# Runs two builds of the program on the same corpus and compares every byte they write: the
# console, standard error, the exit status, the report, error.txt and the tables (run.tsv but
# its start time), and the pictures varisp-plot draws of the tables and the report. For a change that must leave the output as it was (a restructuring, an
# optimisation): build the earlier commit in a second build directory, then
#   bash tools/compare-builds.sh build-before build
# The corpus: every example and fixture with and without tests, by type, with matrices, with
# the large engine and on one thread; every malformed file of tests/data/malformed, with
# options and through the dialogue; the fuzz corpus (build-fuzz/corpus, when a fuzz run left
# one: its first FUZZ_FILES files, default 400); a data set of 6,000 individuals (the large
# engine's passes in pieces). Prints each difference and exits 1 when there is any.
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: compare-builds.sh OLD_BUILD_DIR NEW_BUILD_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1") new=$(realpath "$2")
for b in "$old" "$new"; do [ -x "$b/varisp" ] || { echo "no varisp in $b" >&2; exit 2; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A corpus of data files, each under a name of its own.
mkdir -p "$work/data"
for f in "$root"/examples/*.txt "$root"/tests/data/*.txt; do cp "$f" "$work/data/$(basename "$f")"; done
for f in "$root"/tests/data/malformed/*.txt; do cp "$f" "$work/data/malformed-$(basename "$f")"; done
if [ -d "$root/build-fuzz/corpus/readers" ]; then
  find "$root/build-fuzz/corpus/readers" -type f | sort | head -n "${FUZZ_FILES:-400}" |
    while read -r f; do cp "$f" "$work/data/fuzz-$(basename "$f").txt"; done
fi
awk 'BEGIN { srand(7); print "5\t2\t-9\ta\tb"; print "-8";
  for (i = 0; i < 6000; ++i) printf "n%d\t%.3f\t%.3f\t%.4f\t%.2f\n", i % 3, rand() * 1000, rand() * 1000,
    rand() * 10, (rand() < 0.05 ? -9 : rand() * 50);
  print "END" }' >"$work/data/large6000.txt"

# The runs of one file, with one build, into out/NAME/K: each in a scratch directory of its own.
runs_of() {   # runs_of BUILD_DIR OUT_DIR DATA_FILE
  local bin=$1/varisp out=$2 data=$3 name k=0
  name=$(basename "$data" .txt)
  local -a sets=(
    "--quiet --permutations 99 --seed 3 --tables T"
    "--permutations 99 --seed 4 --by-type yes --tables T"
    "--quiet --permutations 40 --seed 5 --matrices all --distance euclidean"
    "--quiet --permutations 99 --seed 6 --engine large --tables T"
    "--quiet --permutations 99 --seed 7 --threads 1 --tables T --distance euclidean"
    "--quiet --permutations 0 --seed 8 --tables T --engine specified"
  )
  case "$name" in
    fuzz-*) sets=("${sets[0]}") ;;
    large6000) sets=("--quiet --permutations 99 --seed 3 --tables T" "--quiet --permutations 40 --seed 4 --threads 1") ;;
  esac
  for opts in "${sets[@]}" DIALOGUE; do
    k=$((k + 1))
    local d=$out/$name/$k
    mkdir -p "$d/run" && cp "$data" "$d/run/data.txt"
    (
      cd "$d/run" || exit 1
      if [ "$opts" = DIALOGUE ]; then
        # Without tests the dialogue's clock seed changes nothing that is written.
        printf '\n\nno\n0\n0\n' | timeout 120 "$bin" data.txt out.txt >../console 2>../stderr
        sed -i 's/^seed: [0-9]*$/seed: (clock)/' ../console
      else
        # shellcheck disable=SC2086
        timeout 120 "$bin" $opts data.txt out.txt </dev/null >../console 2>../stderr
      fi
      echo $? >../status
      # The pictures varisp-plot draws of them (before run.tsv loses its time).
      if [ -x "$1/varisp-plot" ] && [ -f T/run.tsv ]; then
        timeout 60 "$1/varisp-plot" T -o ../moran.svg >/dev/null 2>../plot-stderr
        timeout 60 "$1/varisp-plot" T --statistic geary -o ../geary.svg >/dev/null 2>>../plot-stderr
      fi
      if [ -x "$1/varisp-plot" ] && [ -s out.txt ]; then
        timeout 60 "$1/varisp-plot" out.txt -o ../report.svg >/dev/null 2>>../plot-stderr
      fi
      if [ -f T/run.tsv ]; then sed -i '/^start_time\t/d' T/run.tsv; fi
    )
  done
}

for side in old new; do
  bin=$old; [ $side = new ] && bin=$new
  for f in "$work"/data/*.txt; do runs_of "$bin" "$work/$side" "$f"; done &
done
wait

if diff -r "$work/old" "$work/new" >"$work/diff"; then
  echo "compare-builds: $(find "$work/new" -name status | wc -l) runs, every byte the same"
else
  head -n 200 "$work/diff"
  echo "compare-builds: the builds differ ($(grep -c '^diff\|^Only' "$work/diff") files)"
  exit 1
fi
