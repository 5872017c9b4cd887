#!/usr/bin/env bash
# Installs what the build and the tests need, when missing (Debian, non-interactive).
set -euo pipefail
need=() need_r=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
for extra in "$@"; do
  case "$extra" in
    clang) command -v clang++ >/dev/null || need+=(clang) ;;
    fuzz) dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev) ;;
    xmllint) command -v xmllint >/dev/null || need+=(libxml2-utils) ;;
    clang-format) command -v clang-format >/dev/null || need+=(clang-format) ;;
    arm64)   # the cross compiler, the emulator, and GoogleTest's sources to build for ARM64
      command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
      command -v qemu-aarch64 >/dev/null || need+=(qemu-user)
      [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
      ;;
    mpi)   # Open MPI: its compiler wrappers, headers and mpirun
      command -v mpirun >/dev/null || need+=(openmpi-bin)
      dpkg -s libopenmpi-dev >/dev/null 2>&1 || need+=(libopenmpi-dev)
      ;;
    mingw) command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix) ;;
    python)   # Debian's own Python 3 and what the package builds and tests with
      # geopandas (with shapely and pyproj): the tests of GeoDataFrame input, an optional extra;
      # numexpr, which Debian's pandas recommends: DataFrame.query's default engine where installed.
      for p in python3-venv python3-pybind11 pybind11-dev python3-setuptools python3-wheel python3-numpy \
        python3-pandas python3-pytest python3-matplotlib python3-geopandas python3-numexpr; do
        dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
      done
      ;;
    r)   # with what Debian recommends beside them, as R users install them
      command -v Rscript >/dev/null || need_r+=(r-base-core)
      Rscript -e 'library(Rcpp)' >/dev/null 2>&1 || need_r+=(r-cran-rcpp)
      Rscript -e 'library(testthat)' >/dev/null 2>&1 || need_r+=(r-cran-testthat)
      # The tests compare the analytic tests with spdep's (a test dependency only).
      Rscript -e 'library(spdep)' >/dev/null 2>&1 || need_r+=(r-cran-spdep)
      # The tests of sf input (sf is suggested, not required).
      Rscript -e 'library(sf)' >/dev/null 2>&1 || need_r+=(r-cran-sf)
      # The vignette: built with knitr and rmarkdown (through pandoc), on meuse of sp.
      Rscript -e 'library(knitr); library(rmarkdown)' >/dev/null 2>&1 || need_r+=(r-cran-knitr r-cran-rmarkdown)
      Rscript -e 'library(sp)' >/dev/null 2>&1 || need_r+=(r-cran-sp)
      command -v pandoc >/dev/null || need_r+=(pandoc)
      # R CMD check --as-cran checks the size of the vignette's files with qpdf.
      command -v qpdf >/dev/null || need_r+=(qpdf)
      # The test command compiles the package three times; ccache serves the last two.
      command -v ccache >/dev/null || need_r+=(ccache)
      ;;
  esac
done
if [ ${#need[@]} -gt 0 ] || [ ${#need_r[@]} -gt 0 ]; then
  echo "installing: ${need[*]} ${need_r[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # The tools alone (the cross compilers, qemu and Python's packages recommend much else).
  if [ ${#need[@]} -gt 0 ]; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  fi
  if [ ${#need_r[@]} -gt 0 ]; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_r[@]}" >/dev/null
  fi
fi
