#!/usr/bin/env bash
# No run loses, mixes or hangs on a file. Each case: a scratch directory, a few lines of
# shell, then what must hold (exit status, the one line said, every earlier file as it was or
# the new set whole, no hang: every command runs under a timeout).
# Usage: files_test.sh VARISP VARISP_PLOT EXAMPLES_DIR
set -uo pipefail
varisp=$(realpath "$1") plot=$(realpath "$2") examples=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

check() {   # check NAME CONDITION...: one expectation of the current case
  local name=$1; shift
  if "$@"; then return 0; fi
  echo "FAILED: $case: $name"
  ok=false
}
begin() {
  case=$1 ok=true
  rm -rf "$work/c" && mkdir -p "$work/c" && cd "$work/c" || exit 1
  cp "$examples/woodland.txt" data.txt
}
end() { if $ok; then passed=$((passed + 1)); else failed=$((failed + 1)); fi; }
run() { timeout 60 "$varisp" "$@" >console 2>stderr; echo $? >status; }
# A command killed (SIGKILL) after a number of seconds, quietly.
kill_after() { bash -c 'timeout -s KILL "$@"' kill_after "$@" >/dev/null 2>&1; }
plot() { timeout 60 "$plot" "$@" >console 2>stderr; echo $? >status; }
status_is() { [ "$(cat status)" = "$1" ] || { cat stderr; return 1; }; }
said() { grep -q -- "$1" stderr || { cat stderr; return 1; }; }
one_line() { [ "$(grep -vc '^varisp: \(warning\|seed\)' stderr)" = 1 ] || { cat stderr; return 1; }; }
same() { cmp -s "$1" "$2"; }
absent() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
tables_of() {   # the four tables whose bytes a run fixes (run.tsv holds the time)
  local t=$1; cat "$t/moran.tsv" "$t/geary.tsv" "$t/classes.tsv" "$t/correlations.tsv" 2>/dev/null
}
no_parts() { [ -z "$(find . -name '*.part')" ]; }
opts=(--quiet --permutations 99 --seed 1)

# Files at risk: refused with one line, exit 2, every earlier file as it was.
begin "a data file named error.txt"
cp data.txt error.txt
run "${opts[@]}" error.txt out.txt
check status status_is 2; check message said "DATAFILE 'error.txt' is error.txt"; check "one line" one_line
check "data kept" same error.txt data.txt; check "no report" absent out.txt
end

begin "error.txt a link to the data file"
ln -s data.txt error.txt
run "${opts[@]}" data.txt out.txt
check status status_is 2; check "data kept" same data.txt "$examples/woodland.txt"; check "no report" absent out.txt
end

begin "error.txt as the output file"
echo "an earlier error" >error.txt
run "${opts[@]}" data.txt error.txt
check status status_is 2; check message said "OUTPUTFILE 'error.txt' is error.txt"
check "error.txt kept" [ "$(cat error.txt)" = "an earlier error" ]
end

begin "the dialogue never empties the data file named error.txt"
cp data.txt error.txt
printf '\n\n0\n' | timeout 60 "$varisp" error.txt out.txt >console 2>stderr; echo $? >status
check status status_is 2; check "data kept" same error.txt data.txt; check "no report" absent out.txt
end

begin "a dangling link into the tables directory as the output file"
ln -s t/run.tsv out.txt
run "${opts[@]}" --tables t data.txt out.txt
check status status_is 2; check message said "OUTPUTFILE 'out.txt' is or leads into the tables directory t"
check "no tables directory" absent t
end

begin "a table path that is a directory"
mkdir -p t/run.tsv && echo "an earlier report" >out.txt
run "${opts[@]}" --tables t data.txt out.txt
check status status_is 2; check message said "holds run.tsv that is not a file"
check "report kept" [ "$(cat out.txt)" = "an earlier report" ]; check "no table" absent t/moran.tsv
end

# Option errors that the data decide: found before anything is written.
for late in "--engine specified" "--by-type yes" "--engine large --matrices all"; do
  begin "late option error: $late"
  echo "an earlier error" >error.txt
  if [ "$late" = "--engine specified" ]; then
    awk 'BEGIN {print "5000\t1\t-9\tv"; print "0"; for (i = 0; i < 5000; ++i) print "a\t" i "\t0\t" i % 7; print "END"}' \
      >data.txt
  fi
  [ "$late" = "--by-type yes" ] && sed -i 's/^hornbeam/elm/; 5s/^beech/ash/' data.txt
  # shellcheck disable=SC2086
  run "${opts[@]}" $late --tables t data.txt out.txt
  check status status_is 2; check "one line" one_line
  check "error.txt kept" [ "$(cat error.txt)" = "an earlier error" ]
  check "no tables directory" absent t; check "no report" absent out.txt
  end
done

# Pipes and devices: no hang, data read once.
begin "data from a pipe"
run "${opts[@]}" data.txt file.txt
cat data.txt | timeout 60 "$varisp" "${opts[@]}" /dev/stdin piped.txt >console 2>stderr; echo $? >status
check status status_is 0
check "the same report" [ "$(sed '/^\(In\|Out\)putfile/d' piped.txt)" = "$(sed '/^\(In\|Out\)putfile/d' file.txt)" ]
end

begin "a FIFO as the output file"
mkfifo out.fifo
timeout 60 cat out.fifo >got.txt &
reader=$!
run "${opts[@]}" data.txt out.fifo
wait "$reader"   # the reader has all the report once the run has closed the FIFO
run "${opts[@]}" data.txt file.txt
check status status_is 0
check "the whole report through it" [ "$(sed '/^Outputfile/d' got.txt)" = "$(sed '/^Outputfile/d' file.txt)" ]
end

begin "a FIFO named error.txt, nobody reading it"
mkfifo error.txt
run "${opts[@]}" data.txt out.txt
check status status_is 0; check "a report" [ -s out.txt ]
run "${opts[@]}" missing.txt out2.txt
check "a fatal error ends" status_is 1
end

begin "/dev/null as the output file"
run "${opts[@]}" data.txt /dev/null
check status status_is 0
end

# varisp-plot never replaces what it draws from.
begin "varisp-plot -o its own report or table"
run "${opts[@]}" --tables T data.txt report.txt
cp report.txt kept.txt && cp T/moran.tsv kept.tsv
plot report.txt -o report.txt
check "report: status" status_is 2; check "report kept" same report.txt kept.txt
plot T -o T/moran.tsv
check "table: status" status_is 2; check "table kept" same T/moran.tsv kept.tsv
(cd T && timeout 60 "$plot" . >../console 2>../stderr; echo $? >../status)
check "a hidden default: status" status_is 2
mkdir -p res.a res.b && cp T/*.tsv res.a && cp T/*.tsv res.b
plot res.a && plot res.b
check "res.a.svg and res.b.svg" [ -s res.a.svg ] && [ -s res.b.svg ]
end

begin "varisp-plot on a FIFO as moran.tsv"
run "${opts[@]}" --tables T data.txt report.txt
rm T/moran.tsv && mkfifo T/moran.tsv
plot T -o pic.svg
check status status_is 1; check message said "moran.tsv is not a file"
end

begin "the tables reader takes a BOM, CRLF and a blank line; refuses an out-of-range integer"
run "${opts[@]}" --tables T data.txt report.txt
plot T -o plain.svg
printf '\xef\xbb\xbf' | cat - T/moran.tsv | sed 's/$/\r/' >m && printf '\r\n' >>m && mv m T/moran.tsv
plot T -o edited.svg
check "read: status" status_is 0; check "the same picture" same plain.svg edited.svg
sed -i 's/^permutations\t.*/permutations\t2147483647/' T/run.tsv
plot T -o bad.svg
check "refused: status" status_is 1; check message said "permutations '2147483647' is not a whole number"
end

begin "varisp-plot on a CRLF report and on an empty one"
run "${opts[@]}" data.txt report.txt
plot report.txt -o plain.svg
sed 's/$/\r/' report.txt >crlf.txt
plot crlf.txt -o crlf.svg
check "CRLF: status" status_is 0; check "CRLF: the same picture" same plain.svg crlf.svg
: >empty.txt
plot empty.txt -o empty.svg
check "empty: status" status_is 1; check "empty: message" said "empty.txt is not a varisp report (no run found)"
end

# Reports: one append per run; a killed run leaves nothing; varisp-plot marks a cut report.
begin "two runs appending to one report at once"
for i in 1 2 3 4 5; do
  "$varisp" --quiet --permutations 999 --seed "$i" data.txt out.txt 2>/dev/null &
  "$varisp" --quiet --permutations 999 --seed "$((i + 10))" data.txt out.txt 2>/dev/null &
  wait
done
plot out.txt --run 0
check "ten runs, none cut short" [ "$(grep -c . console)" = 10 ] && ! grep -q "cut short" console
end

begin "a killed run appends nothing"
# A dialogue's run, killed while it waits for its last answer: the first part of its report
# is written (on the console) and the run is known to be running when the signal comes.
echo -n "an earlier report" >out.txt
mkfifo answers
exec 3<>answers   # held open: the run waits for what the test writes
"$varisp" data.txt out.txt <answers >console 2>stderr &
pid=$!
printf '\n\nn\n10000\n' >&3
for _ in $(seq 1200); do   # until it asks (or ends), at most a minute: no hang
  grep -q "for each variable)? " console || ! kill -0 "$pid" 2>/dev/null && break
  sleep 0.05
done
check "waiting for its answer" kill -0 "$pid"
check "the first part of its report shown" grep -q "^Number of individuals: 150" console
kill -KILL "$pid" 2>/dev/null
wait "$pid"
exec 3>&-
check "report as it was" [ "$(cat out.txt)" = "an earlier report" ]
end

begin "a report cut during its permutation tests"
run "${opts[@]}" data.txt whole.txt
grep -n "^Global correlation" whole.txt | cut -d: -f1 >line
head -n "$(($(cat line) - 5))" whole.txt >cut.txt
plot cut.txt --run 0
check "listed as cut short" grep -q "(cut short)" console
plot cut.txt -o cut.svg
check "drawn, saying so" said "was cut short"
end

# Table sets: never mixed, whatever happens to the run.
begin "concurrent runs into one tables directory"
for s in 1 2; do run --quiet --permutations 99 --seed "$s" --tables "ref$s" data.txt /dev/null; tables_of "ref$s" >"ref$s.bytes"; done
mixed=0
for pair in $(seq 1 50); do
  "$varisp" --quiet --permutations 99 --seed 1 --tables T data.txt /dev/null 2>/dev/null &
  "$varisp" --quiet --permutations 99 --seed 2 --tables T data.txt /dev/null 2>/dev/null &
  wait
  plot T -o pic.svg   # reads the set as a whole, or refuses it
  tables_of T >now.bytes
  if ! { same now.bytes ref1.bytes || same now.bytes ref2.bytes; } || ! status_is 0 >/dev/null; then
    mixed=$((mixed + 1))
  fi
done
check "50 pairs: every set one run's whole" [ "$mixed" = 0 ]
check "no .part left" no_parts
end

begin "a run killed after each rename of its commit"
run --quiet --permutations 99 --seed 1 --tables old data.txt /dev/null; tables_of old >old.bytes
run --quiet --permutations 99 --seed 2 --tables new data.txt /dev/null; tables_of new >new.bytes
for k in 1 2 3 4 5; do
  rm -rf T && cp -r old T
  VARISP_FAULT_AFTER_RENAME=$k kill_after 60 "$varisp" --quiet --permutations 99 --seed 2 --tables T data.txt \
    /dev/null
  plot T -o pic.svg   # the reader finishes the interrupted commit
  tables_of T >now.bytes
  check "after rename $k: the new set whole" same now.bytes new.bytes
  check "after rename $k: read" status_is 0
done
check "no .part left" no_parts
end

begin "runs killed at random instants"
run --quiet --permutations 99 --seed 1 --tables old data.txt /dev/null; tables_of old >old.bytes
run --quiet --permutations 99 --seed 2 --tables new data.txt /dev/null; tables_of new >new.bytes
rm -rf T && cp -r old T
broken=0
for i in $(seq 1 30); do
  kill_after "0.0$((RANDOM % 9 + 1))" "$varisp" --quiet --permutations 99 --seed 2 --tables T data.txt /dev/null
  plot T -o pic.svg
  tables_of T >now.bytes
  { same now.bytes old.bytes || same now.bytes new.bytes; } || broken=$((broken + 1))
done
run --quiet --permutations 99 --seed 2 --tables T data.txt /dev/null
check "every instant: the old set or the new one" [ "$broken" = 0 ]
check "no .part after the next run" no_parts
end

# Faults: each ends as stated, with every earlier file byte for byte as it was.
mounted=""
unmount_all() { for m in $mounted; do umount "$m" 2>/dev/null; done; mounted=""; }
trap 'unmount_all; rm -rf "$work"' EXIT
# mount_tmpfs DIR OPTIONS: a small file system of its own at DIR, where the test may mount one.
mount_tmpfs() { mkdir -p "$1" && mount -t tmpfs -o "$2" tmpfs "$1" 2>/dev/null && mounted="$mounted $PWD/$1"; }
# Whether the program runs under a memory cap of $1 KiB (not under AddressSanitizer, say).
runs_under_cap() { (ulimit -v "$1" && "$varisp" --version >/dev/null 2>&1); }
earlier() { printf 'an earlier report' >"$1"; }
is_earlier() { [ "$(cat "$1")" = "an earlier report" ]; }
without_names() { sed '/^\(In\|Out\)putfile/d' "$1"; }

# A report that cannot be written whole is taken back out of the file: on a small file system
# filled during the run where one can be mounted, and always through the tests' fault
# injection (an append that stops after 100 bytes, as a full disk does).
for disk in tmpfs injected; do
  begin "a full disk while the report is appended ($disk)"
  out=out.txt
  if [ "$disk" = tmpfs ]; then
    mount_tmpfs disk size=64k || { end; continue; }
    out=disk/out.txt && earlier "$out" && cat /dev/zero >disk/fill 2>/dev/null
    run "${opts[@]}" --by-type yes data.txt "$out"
  else
    earlier "$out"
    VARISP_FAULT_WRITE_LIMIT=100 run "${opts[@]}" --by-type yes data.txt "$out"
  fi
  check status status_is 1; check "report as it was" is_earlier "$out"
  check "the file and the reason" said "error in writing $out (No space left on device): the file is left as it was"
  check "short: no report in it" [ "$(wc -c <stderr)" -lt 400 ]
  check "in error.txt" grep -q "error in writing $out (No space left" error.txt
  unmount_all
  end
done

begin "error.txt that cannot be written when the report cannot be"
earlier out.txt && mkdir error.txt
VARISP_FAULT_WRITE_LIMIT=100 run "${opts[@]}" data.txt out.txt
check status status_is 1; check "report as it was" is_earlier out.txt
check "why error.txt is not written" said "error in writing error.txt (Is a directory)"
check "the message itself" said "No space left on device"
end

# ro: a directory this process cannot write to, holding a read-only report: its mode for a
# user; for root, who writes through modes, a read-only mount (1 when none can be made).
read_only_dir() {
  if [ "$(id -u)" != 0 ]; then
    mkdir ro && earlier ro/out.txt && chmod a-w ro ro/out.txt
  else
    mount_tmpfs ro size=64k && earlier ro/out.txt && mount -o remount,ro ro
  fi
}

# An output that cannot be written is found before anything is written.
begin "an output in a read-only directory, with --tables"
echo "an earlier error" >error.txt
if read_only_dir; then
  for out in ro/new.txt ro/out.txt; do
    run "${opts[@]}" --tables newT data.txt "$out"
    check "$out: status" status_is 2; check "$out: one line" one_line
    check "$out: named with the reason" said "OUTPUTFILE '$out' cannot be written ("
    check "$out: no tables directory" absent newT
    check "$out: error.txt kept" [ "$(cat error.txt)" = "an earlier error" ]
    check "$out: the earlier report kept" is_earlier ro/out.txt; check "$out: nothing made" absent ro/new.txt
  done
else
  echo "note: $case: no read-only directory can be made here"
fi
unmount_all
end

begin "the data file replaced between its header and its individuals"
run "${opts[@]}" data.txt expected.txt
mkfifo held
VARISP_FAULT_PAUSE_AFTER_HEADER=held timeout 60 "$varisp" "${opts[@]}" data.txt out.txt >console 2>stderr &
pid=$!
# The FIFO opens once the run has read the header and waits on it: the file is replaced then.
timeout 60 bash -c 'exec 3>held && cp "$1" new.txt && mv new.txt data.txt' replace "$examples/oaks.txt"
wait "$pid"; echo $? >status
check status status_is 0
check "the whole report of the file whose header was read" [ "$(without_names out.txt)" = "$(without_names expected.txt)" ]
end

begin "closed standard streams"
timeout 60 "$varisp" --permutations 99 --seed 1 data.txt expected.txt >/dev/null 2>&1 </dev/null
timeout 60 "$varisp" --permutations 99 --seed 1 data.txt out1.txt >&- 2>/dev/null </dev/null
timeout 60 "$varisp" --permutations 99 --seed 1 data.txt out2.txt >/dev/null 2>&- </dev/null
timeout 60 "$varisp" --permutations 99 --seed 1 data.txt out0.txt >/dev/null 2>&1 <&-
for n in 1 2 0; do
  check "stream $n closed: the report alone" [ "$(without_names out$n.txt)" = "$(without_names expected.txt)" ]
done
printf '' | timeout 60 "$varisp" data.txt dialogue.txt >/dev/null 2>&1
timeout 60 "$varisp" data.txt closed.txt >/dev/null 2>&1 <&-
check "the dialogue without standard input" [ "$(without_names closed.txt)" = "$(without_names dialogue.txt)" ]
end

# 20,000 individuals at one place and line 2 asking for equal-count classes: the class pass
# cannot make them (no pair at a positive distance), so a refusal that comes first was made
# before any pass over the pairs.
begin "options the data decide refused before any pass over the pairs"
awk 'BEGIN {print "20000\t1\t-9\tv"; print "-5"; for (i = 0; i < 20000; ++i) print (i % 2 ? "a" : "b") "\t0\t0\t" i % 7; print "END"}' \
  >data.txt
echo "an earlier error" >error.txt
for late in "--engine specified" "--by-type yes"; do
  # shellcheck disable=SC2086
  run "${opts[@]}" $late --tables t data.txt out.txt
  check "$late: status" status_is 2; check "$late: one line" one_line; check "$late: said" said "^varisp: $late: "
  check "$late: error.txt kept" [ "$(cat error.txt)" = "an earlier error" ]; check "$late: no tables" absent t
  check "$late: no report" absent out.txt
done
run "${opts[@]}" data.txt out.txt
check "the class pass refuses the file" said "Number of distance intervals=5 is higher than the number of pairs"
end

begin "endless input"
for source in "/dev/zero" "header, then /dev/zero" "yes"; do
  case $source in
    /dev/zero) run "${opts[@]}" /dev/zero out.txt; message="line 1 from file /dev/zero is longer than" ;;
    yes)
      yes | timeout 60 "$varisp" "${opts[@]}" /dev/stdin out.txt >console 2>stderr; echo $? >status
      message="cannot read number of ind and loci" ;;
    *)
      { printf '5\t1\t-9\tv\n0\n'; cat /dev/zero; } |
        timeout 60 "$varisp" "${opts[@]}" /dev/stdin out.txt >console 2>stderr; echo $? >status
      message="line 3 from file /dev/stdin is longer than" ;;
  esac
  check "$source: status" status_is 1; check "$source: one line" one_line; check "$source: said" said "$message"
  check "$source: no report" absent out.txt
done
if runs_under_cap 200000; then
  (ulimit -v 200000 && timeout 60 "$varisp" "${opts[@]}" /dev/zero out.txt >console 2>stderr; echo $? >status)
  check "under a memory cap: status" status_is 1; check "under a memory cap: said" said "line 1 from file /dev/zero is longer than"
fi
end

begin "out of memory"
# 101 classes: on one thread, the class pass's counts per individual and class alone exceed
# the cap, before any pass over the pairs.
awk 'BEGIN {print "100000\t3\t-9\tu\tv\tw"; printf "101"; for (c = 1; c <= 101; ++c) printf "\t%d", 2 * c; print "";
  for (i = 0; i < 100000; ++i) print "a\t" i % 701 "\t" int(i / 701) "\t" i % 7 "\t" i % 5 "\t" i % 3; print "END"}' \
  >data.txt
if runs_under_cap 40000; then
  earlier out.txt
  (ulimit -v 40000 && timeout 60 "$varisp" "${opts[@]}" --threads 1 data.txt out.txt >console 2>stderr; echo $? >status)
  check status status_is 1; check "one line" one_line; check "said" said "out of memory\|allocation failure"
  check "report as it was" is_earlier out.txt
fi
end

begin "command-line slips"
run "${opts[@]}" --tables --quiet data.txt out.txt
check "a value that is an option: status" status_is 2; check "a value that is an option: said" said "--tables needs a value"
check "no directory --quiet" absent ./--quiet
run "${opts[@]}" --seed 2 data.txt out.txt
check "an option twice: status" status_is 2; check "an option twice: said" said "--seed is given twice"
check "no report" absent out.txt
run "${opts[@]}" --tables T data.txt first.txt
tables_of T >kept.bytes && rm -f error.txt && ln -s T/moran.tsv error.txt
run "${opts[@]}" --tables T missing.txt out.txt
check "error.txt into the tables: status" status_is 2
check "error.txt into the tables: said" said "--tables T: error.txt is or leads into it"
tables_of T >now.bytes
check "the tables kept" same kept.bytes now.bytes
end

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
