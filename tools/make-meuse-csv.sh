#!/usr/bin/env bash
# Writes the meuse data of R's sp package (155 topsoil samples of a flood plain: x and y in
# metres, Rijksdriehoek, EPSG:28992; cadmium, copper, lead and zinc in ppm, elevation, ...) as a
# CSV file for the Python walk-through. Installs R and sp from Debian (r-cran-sp) when missing.
# Usage: make-meuse-csv.sh [OUT.csv] (default: meuse.csv)
set -euo pipefail
out=${1:-meuse.csv}
case "$out" in -*) echo "usage: make-meuse-csv.sh [OUT.csv]" >&2; exit 2 ;; esac
if ! Rscript -e 'library(sp)' >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq r-cran-sp >/dev/null
fi
Rscript -e 'data(meuse, package = "sp"); write.csv(meuse, commandArgs(TRUE)[1], row.names = FALSE)' "$out"
echo "wrote the meuse data ($(($(wc -l <"$out") - 1)) rows) to $out"
