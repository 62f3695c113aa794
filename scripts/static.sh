#!/usr/bin/env bash
# Static checks: clang-tidy (bugprone and cert checks, see .clang-tidy),
# cppcheck, what the core asks of the runtime (scripts/core_symbols.sh) and
# that no platform file reaches up into the program
# (scripts/platform_symbols.sh), each failing on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages clang-tidy cppcheck cmake g++
cmake -S . -B build-static -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null
sources=()
for f in src/*/*.cpp tools/*.cpp; do
  case $f in src/app/platform_windows.cpp|src/app/main_windows.cpp|src/app/platform_dos.cpp) ;; *) sources+=("$f") ;; esac
done
clang-tidy -p build-static --quiet "${sources[@]}"
# The Windows file, against the mingw-w64 headers where they are installed.
mingw=x86_64-w64-mingw32-g++-posix
if command -v "$mingw" > /dev/null; then
  windows=(--target=x86_64-w64-mingw32)
  for dir in $(echo | "$mingw" -std=c++20 -xc++ -E -v - 2>&1 | sed -n '/^#include <...>/,/^End of search/p' | grep '^ .*c++'); do
    windows+=(-isystem "$dir") # the C++ headers first: they include_next the C ones
  done
  windows+=(-isystem /usr/x86_64-w64-mingw32/include)
  clang-tidy --quiet src/app/platform_windows.cpp src/app/main_windows.cpp -- -std=c++20 -Isrc "${windows[@]}"
else
  echo "no mingw-w64 compiler (scripts/cross.sh installs it): src/app/platform_windows.cpp not checked by clang-tidy"
fi
# The DOS files, as the DOS build compiles them: 16-bit, freestanding, against
# the i686 compiler's headers.
dos_cxx=i686-linux-gnu-g++
if command -v "$dos_cxx" > /dev/null; then
  dos=(--target=i386-linux-gnu -m16 -ffreestanding -fno-exceptions -fno-rtti -DKOLVEX_DOS -D_GLIBCXX_ASSERTIONS)
  for dir in $(echo | "$dos_cxx" -std=c++20 -xc++ -E -v - 2>&1 | sed -n '/^#include <...>/,/^End of search/p' | grep '^ /'); do
    dos+=(-isystem "$dir")
  done
  clang-tidy --quiet src/app/platform_dos.cpp src/app/dos/*.cpp -- -std=c++20 -Isrc "${dos[@]}"
else
  echo "no i686 compiler (scripts/dos.sh installs it): the DOS files not checked by clang-tidy"
fi
cppcheck --std=c++20 --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
  -I src src tools bench
scripts/core_symbols.sh
scripts/platform_symbols.sh
echo "static checks: clean"
