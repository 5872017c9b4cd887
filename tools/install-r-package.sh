#!/usr/bin/env bash
# The short way for R users of a clone: builds the source package (tools/build-r-package.sh)
# and installs it into the user's R library: R_LIBS_USER, or --library DIR. Installs
# r-base-core, r-cran-rcpp and r-cran-testthat with apt-get when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lib=""
while [ $# -gt 0 ]; do
  case "$1" in
    --library) lib=$2; shift 2 ;;
    *) echo "usage: install-r-package.sh [--library DIR]" >&2; exit 2 ;;
  esac
done
bash "$root/tools/deps.sh" r
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball=$(cd "$work" && bash "$root/tools/build-r-package.sh")
if [ -z "$lib" ]; then
  lib=$(Rscript -e 'cat(Sys.getenv("R_LIBS_USER"))')
fi
mkdir -p "$lib"
R CMD INSTALL --library="$lib" "$tarball"
echo "installed the R package varisp into $lib"
