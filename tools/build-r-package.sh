#!/usr/bin/env bash
# Builds the R source package varisp_<version>.tar.gz into the current directory: the R code,
# help pages and tests of r/, the library's sources of src/ (not the console program), the
# woodland example as inst/extdata/woodland.txt, and portable Makevars. The tarball installs
# with R CMD INSTALL or install.packages(path, repos = NULL, type = "source"), with no bash,
# apt or network. Building it needs R and Rcpp (tools/deps.sh r installs them).
set -euo pipefail
out=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg=$stage/varisp
cp -r "$root/r" "$pkg"
mkdir -p "$pkg/inst/extdata"
cp "$root/examples/woodland.txt" "$pkg/inst/extdata/"
cp "$root/src/varisp.h" "$pkg/src/"
for part in numeric input spatial stats report driver; do
  mkdir -p "$pkg/src/$part"
  cp "$root/src/$part/"*.h "$root/src/$part/"*.cpp "$pkg/src/$part/"
done
# The library only: not the console program (its entry point, options, dialogue and run).
rm "$pkg"/src/driver/{main.cpp,cli.h,cli.cpp,console.h,console.cpp,dialogue.h,dialogue.cpp,job.h,job.cpp,run.h,run.cpp}
Rscript -e 'Rcpp::compileAttributes(commandArgs(TRUE)[1])' "$pkg" >/dev/null
# Portable make: every object named, no GNU extension, no compiler flag of our own (the
# sources turn floating-point contraction off themselves); threads through R's own flags.
objects=$(cd "$pkg/src" && ls *.cpp */*.cpp | sed 's/\.cpp$/.o/' | tr '\n' ' ')
cat > "$pkg/src/Makevars" <<MAKEVARS
CXX_STD = CXX20
PKG_CPPFLAGS = -I.
PKG_CXXFLAGS = \$(SHLIB_OPENMP_CXXFLAGS)
PKG_LIBS = \$(SHLIB_OPENMP_CXXFLAGS)
OBJECTS = $objects
MAKEVARS
# Windows (Rtools, MinGW): C99 printf formats in its C library.
sed "s/^PKG_CPPFLAGS = -I./PKG_CPPFLAGS = -I. -D__USE_MINGW_ANSI_STDIO=1/" "$pkg/src/Makevars" >"$pkg/src/Makevars.win"
(cd "$stage" && R CMD build --no-build-vignettes varisp >/dev/null)
version=$(sed -n 's/^Version: //p' "$pkg/DESCRIPTION")
cp "$stage/varisp_$version.tar.gz" "$out/"
echo "$out/varisp_$version.tar.gz"
