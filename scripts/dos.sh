#!/usr/bin/env bash
# Builds KOLVEX.EXE for real-mode MS-DOS (a 386 or later, DOS 3.0 or later)
# and its zip, and tests it under DOSBox, headless, against the host build.
# Installs what it needs with apt-get, as root or through sudo: on a fresh
# Debian 12 with cmake, g++ and make, 115 packages ("Need to get 112 MB",
# 436 MB of disk).
#
#   scripts/dos.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
# Not g++-multilib: it conflicts with the i686 cross compiler of cross.sh.
ensure_packages --no-install-recommends cmake g++ make python3 g++-i686-linux-gnu binutils-i686-linux-gnu \
  dosbox dosfstools mtools
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/dos.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
  ${KOLVEX_CMAKE_FLAGS:-} > build-dos.log
cmake --build build-dos -j "$jobs" >> build-dos.log 2>&1 || { tail -40 build-dos.log; exit 1; }
grep 'KOLVEX.EXE: ' build-dos.log || true # (only when it was built anew)
# The sizes the docs give, against this build (make_exe.py writes them).
[[ -f build-dos/KOLVEX.EXE.figures ]] || { echo "dos: no build-dos/KOLVEX.EXE.figures (a build from before it): remove build-dos/"; exit 1; }
python3 tests/docs/figures.py $(cat build-dos/KOLVEX.EXE.figures)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-dos/CMakeCache.txt)
echo "build-dos/kolvex-$version-dos.zip: $(python3 -m zipfile -l "build-dos/kolvex-$version-dos.zip" | tail -n +2 | awk '{print $1}' | tr '\n' ' ')"

host_build # the command line to compare with
python3 tests/dos/dos_test.py build-dos/KOLVEX.EXE build-dos/CTRLC.COM $host/kolvex $host/kolvex_fixture
echo "dos: passed"
