#!/usr/bin/env bash
# Builds and runs every test: the house rules (clang-format, the sizes of files, functions and
# parameter lists, no compiler warning), the
# normal build, the MPI program against the program of one process, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer with assertions on, the threaded tests under ThreadSanitizer, the program and its tests built
# for ARM64 and run under qemu, a compile of the program for Windows (MinGW-w64), the R
# source package (built, installed, checked as CRAN checks it, with its tests against the
# command line), the Python package (installed offline with Debian's Python, its tests against
# the command line), the correlogram rendered in headless Chromium, and a bounded fuzz run of
# the readers and of the analysis.
# FUZZ_SECONDS (default 60) sets the time of the fuzz run, split between the two targets.
# --quick: the tier to run while working: the house rules, the normal build and its tests, and
# the Python package's tests against that build (a few minutes from a clean clone).
set -euo pipefail
quick=false
case "${1:-}" in
  --quick) quick=true ;;
  "") ;;
  *) echo "usage: test-all.sh [--quick]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
root=$PWD
# Each stage's line says how long the run has taken so far, so that its log shows where the
# time goes.
stage() { echo "== $* [$SECONDS s]"; }
jobs=$(nproc)
if [ -n "${VARISP_UPDATE_EXPECTED:-}" ]; then
  echo "VARISP_UPDATE_EXPECTED is set: the tests would rewrite their expected files instead of checking them" >&2
  exit 2
fi
if $quick; then
  bash tools/deps.sh clang-format python
else
  bash tools/deps.sh clang fuzz xmllint clang-format arm64 mingw r python mpi
fi

stage "house rules: formatting"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

stage "house rules: sizes (files of src/ within 600 lines, functions within 60, header functions within 6 parameters)"
python3 tools/house-rules.py --self-test && python3 tools/house-rules.py

stage "normal build (warnings are errors) and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVARISP_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if $quick; then
  stage "the Python package against the normal build"
  rm -rf build-py && bash tools/install-python-package.sh build-py/venv >/dev/null
  (cd build-py && VARISP_BINARY="$root/build/varisp" MPLBACKEND=Agg venv/bin/python -m pytest -q \
    -p no:cacheprovider "$root/python/tests")
  stage "done (quick)"
  exit 0
fi

stage "MPI: the program built with -DVARISP_MPI=ON; mpirun -np 2 against one process, and a failed rank"
cmake -S . -B build-mpi -DCMAKE_BUILD_TYPE=Release -DVARISP_MPI=ON -DBUILD_TESTING=OFF -DVARISP_WERROR=ON >/dev/null
cmake --build build-mpi -j"$jobs" --target varisp
bash tools/test-mpi.sh build-mpi build

stage "AddressSanitizer + UndefinedBehaviorSanitizer build and tests, assertions on"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DVARISP_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

stage "ThreadSanitizer: the threaded tests"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARISP_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target varisp_tests varisp varisp_seeded
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -R 'SpecifiedEngine|PermutationTests|Api|LargeEngine|SharedRun|Soundness'

stage "ARM64: the program and its tests cross-compiled with the compiler's defaults, run under qemu"
cmake -S . -B build-arm64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ -DCMAKE_C_COMPILER=aarch64-linux-gnu-gcc \
  -DCMAKE_EXE_LINKER_FLAGS=-static -DVARISP_GTEST_SOURCE=/usr/src/googletest \
  -DCMAKE_CROSSCOMPILING_EMULATOR=qemu-aarch64 >/dev/null
cmake --build build-arm64 -j"$jobs" >build-arm64.log 2>&1 || { cat build-arm64.log; exit 1; }
ctest --test-dir build-arm64 --output-on-failure -j"$jobs"

stage "Windows: the library, the program and varisp-plot compiled with MinGW-w64"
cmake -S . -B build-mingw -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix -DVARISP_WERROR=ON >/dev/null
cmake --build build-mingw -j"$jobs" --target varisp varisp-plot >build-mingw.log 2>&1 || { cat build-mingw.log; exit 1; }

stage "the R source package: built with its vignette, installed, checked as CRAN checks it (its tests against the command line)"
rm -rf build-r && mkdir -p build-r/lib
# The package is compiled three times (its vignette's build, the install, the check), from
# the same sources with the same flags: ccache makes the last two copies of the first.
export MAKEFLAGS="-j$jobs" CCACHE_DIR="$root/build-r/ccache" CCACHE_NOHASHDIR=1
printf 'CXX20 = ccache %s\n' "$(R CMD config CXX20)" >build-r/Makevars
export R_MAKEVARS_USER="$root/build-r/Makevars"
(cd build-r && bash ../tools/build-r-package.sh >/dev/null)
R CMD INSTALL --library=build-r/lib build-r/varisp_*.tar.gz >build-r/install.log 2>&1 || { cat build-r/install.log; exit 1; }
(cd build-r && R_LIBS="$PWD/lib" VARISP_BINARY="$root/build/varisp" _R_CHECK_CRAN_INCOMING_REMOTE_=false \
  _R_CHECK_SYSTEM_CLOCK_=false R CMD check --as-cran --no-manual varisp_*.tar.gz >check.log 2>&1) ||
  { cat build-r/check.log; exit 1; }
unset MAKEFLAGS R_MAKEVARS_USER
if grep -E "\.\.\. (WARNING|ERROR)$|^ (WARNING|ERROR)$" build-r/varisp.Rcheck/00check.log ||
  grep -E "^Status:.*(WARNING|ERROR)" build-r/varisp.Rcheck/00check.log; then
  cat build-r/varisp.Rcheck/00check.log
  echo "R CMD check: a warning or an error"
  exit 1
fi
grep -E "\.\.\. NOTE$" build-r/varisp.Rcheck/00check.log || true
echo "R CMD check --as-cran: $(grep '^Status:' build-r/varisp.Rcheck/00check.log)"

stage "the Python package: installed offline into a fresh virtual environment, tested against the command line"
# As python/README.md installs it: Debian's Python, whatever python3 comes first on PATH.
rm -rf build-py && bash tools/install-python-package.sh build-py/venv >/dev/null
(cd build-py && VARISP_BINARY="$root/build/varisp" MPLBACKEND=Agg venv/bin/python -m pytest -q -p no:cacheprovider \
  "$root/python/tests")

stage "the documented commands: README.md, docs/*.md, r/README.md and python/README.md, with the builds above"
/usr/bin/python3 tests/docs/docs_test.py . build build-r/lib build-py/venv

stage "the correlogram in a real browser"
bash tests/plot/render_check.sh build

stage "fuzz run"
bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"
stage "done"
