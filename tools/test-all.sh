#!/usr/bin/env bash
# Builds and runs every test: the house rules (clang-format, no compiler warning), the
# normal build, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer with
# assertions on, the threaded tests under ThreadSanitizer, the R package (its tests, then
# R CMD check), the correlogram rendered in headless Chromium, and a bounded fuzz run of
# the readers and of the analysis.
# FUZZ_SECONDS (default 60) sets the time of the fuzz run, split between the two targets.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ -n "${VARISP_UPDATE_EXPECTED:-}" ]; then
  echo "VARISP_UPDATE_EXPECTED is set: the tests would rewrite their expected files instead of checking them" >&2
  exit 2
fi
bash tools/deps.sh clang fuzz xmllint clang-format

echo "== house rules: formatting"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

echo "== normal build (warnings are errors) and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVARISP_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests, assertions on"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DVARISP_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

echo "== ThreadSanitizer: the threaded tests"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARISP_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target varisp_tests varisp varisp_seeded
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -R 'FastEngine|PermutationTests|Api'

echo "== the R package: tests against the command line, then R CMD check"
rlib=$(mktemp -d)
bash tools/install-r-package.sh --library "$rlib" >build-r-install.log 2>&1 || { cat build-r-install.log; exit 1; }
R_LIBS="$rlib" VARISP_BINARY="$PWD/build/varisp" Rscript -e \
  'library(testthat); library(varisp); test_dir("build-r/varisp/tests/testthat", reporter = "summary", stop_on_failure = TRUE)'
(cd build-r && R CMD build --no-build-vignettes varisp >/dev/null && \
  R_LIBS="$rlib" R CMD check --no-manual varisp_*.tar.gz >check.log 2>&1) || { cat build-r/check.log; exit 1; }
# The precision flags of Makevars are reported as non-portable: that warning is expected.
if grep -E "\.\.\. (WARNING|ERROR)$" build-r/varisp.Rcheck/00check.log | grep -v "checking compilation flags in Makevars"; then
  cat build-r/varisp.Rcheck/00check.log
  echo "R CMD check: a warning or error beyond the expected one"
  exit 1
fi
echo "R CMD check: $(grep '^Status:' build-r/varisp.Rcheck/00check.log) (the warning: the precision flags)"

echo "== the correlogram in a real browser"
bash tests/plot/render_check.sh build

echo "== fuzz run"
bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"
