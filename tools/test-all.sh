#!/usr/bin/env bash
# Builds and runs every test: the house rules (clang-format, no compiler warning), the
# normal build, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer with
# assertions on, the threaded tests under ThreadSanitizer, the correlogram rendered in
# headless Chromium, and a bounded fuzz run of the readers and of the analysis.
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
  ctest --test-dir build-tsan --output-on-failure -R 'FastEngine|PermutationTests'

echo "== the correlogram in a real browser"
bash tests/plot/render_check.sh build

echo "== fuzz run"
bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"
