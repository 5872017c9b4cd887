#!/usr/bin/env bash
# Assembles the R package from r/ and the program's own sources in src/ into build-r/varisp
# (no copy of the sources is kept in r/), then builds and installs it into the user's R
# library: R_LIBS_USER, or --library DIR. Installs r-base-core, r-cran-rcpp and
# r-cran-testthat with apt-get when missing. --assemble-only stops after assembling.
set -euo pipefail
cd "$(dirname "$0")/.."
lib="" assemble_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --library) lib=$2; shift 2 ;;
    --assemble-only) assemble_only=1; shift ;;
    *) echo "usage: install-r-package.sh [--library DIR] [--assemble-only]" >&2; exit 2 ;;
  esac
done
bash tools/deps.sh r

pkg=build-r/varisp
rm -rf "$pkg"
mkdir -p build-r
cp -r r "$pkg"
mkdir -p "$pkg/inst/extdata"
cp examples/woodland.txt "$pkg/inst/extdata/"
cp src/varisp.h "$pkg/src/"
for part in numeric input spatial stats report driver; do
  mkdir -p "$pkg/src/$part"
  cp src/$part/*.h src/$part/*.cpp "$pkg/src/$part/"
done
# The library only: not the console program (its entry point, options, dialogue and run).
rm "$pkg"/src/driver/{main.cpp,cli.h,cli.cpp,dialogue.h,dialogue.cpp,run.h,run.cpp}
Rscript -e 'Rcpp::compileAttributes(commandArgs(TRUE)[1])' "$pkg" >/dev/null
# Every object named (no GNU make extension); the same precision flags as the program:
# no fused multiply-add and no value-changing optimisation, so the numbers are identical.
objects=$(cd "$pkg/src" && ls *.cpp */*.cpp | sed 's/\.cpp$/.o/' | tr '\n' ' ')
cat > "$pkg/src/Makevars" <<MAKEVARS
CXX_STD = CXX20
PKG_CPPFLAGS = -I.
PKG_CXXFLAGS = -ffp-contract=off -fno-fast-math
PKG_LIBS = -pthread
OBJECTS = $objects
MAKEVARS
[ "$assemble_only" = 1 ] && exit 0

if [ -z "$lib" ]; then
  lib=$(Rscript -e 'cat(Sys.getenv("R_LIBS_USER"))')
fi
mkdir -p "$lib"
R CMD INSTALL --clean --no-test-load --library="$lib" "$pkg"
echo "installed the R package varisp into $lib"
