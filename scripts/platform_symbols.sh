#!/usr/bin/env bash
# The platform files implement platform.h and ask nothing of the program
# above them: compiled alone, each object's undefined symbols name nothing
# of kolvex outside kolvex::platform (no run, program, session, messages,
# console). Each is compiled as its own build compiles it, where that
# compiler is installed.
#
#   scripts/platform_symbols.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
check() { # NAME COMPILER NM FLAGS... -- the file is the last word
  local name=$1 cxx=$2 nm=$3
  shift 3
  if ! command -v "$cxx" > /dev/null; then
    echo "$name: no $cxx here, not checked"
    return
  fi
  "$cxx" -std=c++20 -Isrc -c "$@" -o "$tmp/$name.o"
  local upward
  upward=$("$nm" -uC "$tmp/$name.o" | sed -n 's/^ *U //p' | grep 'kolvex::' | grep -v '^kolvex::platform::' || true)
  if [ -n "$upward" ]; then
    echo "FAIL: $name reaches up into the program:"
    echo "$upward"
    status=1
  else
    echo "$name: nothing of the program above it ($("$nm" -u "$tmp/$name.o" | wc -l) undefined symbols, all the system's or its own)"
  fi
}
check platform_posix g++ nm -O2 src/app/platform_posix.cpp
check platform_windows x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-nm -O2 src/app/platform_windows.cpp
check platform_dos i686-linux-gnu-g++ i686-linux-gnu-nm -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti \
  -fno-pic -fno-pie -D_GLIBCXX_ASSERTIONS -DKOLVEX_DOS -Os src/app/platform_dos.cpp
exit $status
