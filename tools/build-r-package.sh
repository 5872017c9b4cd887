#!/usr/bin/env bash
# Builds the R source package varisp_<version>.tar.gz into the current directory: the R code,
# help pages and tests of r/, the library's sources of src/ (the folders src/LIBRARY names), the
# woodland example as inst/extdata/woodland.txt, and portable Makevars. The tarball installs
# with R CMD INSTALL or install.packages(path, repos = NULL, type = "source"), with no bash,
# apt or network. Building it needs R, Rcpp and, for the vignette, knitr, rmarkdown and pandoc
# (tools/deps.sh r installs them).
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
# The library only: the folders that src/LIBRARY names (not the console program).
for part in $(cat "$root/src/LIBRARY"); do
  mkdir -p "$pkg/src/$part"
  for file in "$root/src/$part/"*.h "$root/src/$part/"*.cpp; do   # a folder may hold no header
    if [ -e "$file" ]; then cp "$file" "$pkg/src/$part/"; fi
  done
done
# The package's version is the program's (kVersion in src/varisp.h), whatever r/DESCRIPTION says.
version=$(sed -n 's/.*kVersion = "\([0-9.]*\)".*/\1/p' "$root/src/varisp.h")
sed -i "s/^Version: .*/Version: $version/" "$pkg/DESCRIPTION"
Rscript -e 'Rcpp::compileAttributes(commandArgs(TRUE)[1])' "$pkg" >/dev/null
# Portable make: every object named, no GNU extension, no compiler flag of our own (the
# sources turn floating-point contraction off themselves); threads through R's own flags.
objects=$(cd "$pkg/src" && find . -name '*.cpp' | sed 's#^\./##; s/\.cpp$/.o/' | LC_ALL=C sort | tr '\n' ' ')
cat > "$pkg/src/Makevars" <<MAKEVARS
CXX_STD = CXX20
PKG_CPPFLAGS = -I.
PKG_CXXFLAGS = \$(SHLIB_OPENMP_CXXFLAGS)
PKG_LIBS = \$(SHLIB_OPENMP_CXXFLAGS)
OBJECTS = $objects
MAKEVARS
# Windows (Rtools, MinGW): C99 printf formats in its C library.
sed "s/^PKG_CPPFLAGS = -I./PKG_CPPFLAGS = -I. -D__USE_MINGW_ANSI_STDIO=1/" "$pkg/src/Makevars" >"$pkg/src/Makevars.win"
(cd "$stage" && R CMD build varisp >/dev/null)
version=$(sed -n 's/^Version: //p' "$pkg/DESCRIPTION")
cp "$stage/varisp_$version.tar.gz" "$out/"
echo "$out/varisp_$version.tar.gz"
