#!/usr/bin/env bash
# The core (src/pcx, src/convert) needs nothing of the C++ runtime: built
# without exceptions and RTTI, its objects may ask the linker for no symbol
# but the C library's memory functions, calloc and free (and realloc, which
# only the memory output stream's collected bytes use, collected_bytes.cpp:
# no conversion does), the compiler's own arithmetic helpers, and each
# other's. Checked for i686 (the 32-bit
# compiler the 16-bit targets build with) and for x86-64, where the AVX2 set
# is compiled in and may also ask for the processor's feature flags.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages g++ g++-i686-linux-gnu binutils

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
allowed='^(memcpy|memmove|memset|memcmp|calloc|realloc|free|__(u?div|u?mod|ctz|clz|popcount|parity|ffs|bswap|ashl|ashr|lshr|mul|neg|u?cmp)[sdt]i[0-9])$'
status=0

check() { # NAME COMPILER EXTRA-ALLOWED
  local name=$1 cxx=$2 extra=$3 dir="$work/$1" f
  mkdir -p "$dir"
  for f in src/pcx/*.cpp src/convert/*.cpp; do
    "$cxx" -std=c++20 -O2 -fno-pie -fno-exceptions -fno-rtti -Isrc -c "$f" -o "$dir/$(basename "$f" .cpp).o"
  done
  nm --defined-only "$dir"/*.o | awk 'NF == 3 { print $3 }' | sort -u > "$dir/defined"
  nm -u "$dir"/*.o | awk 'NF == 2 { print $2 }' | sort -u > "$dir/undefined"
  comm -23 "$dir/undefined" "$dir/defined" | grep -Ev "$allowed" | grep -Ev "$extra" > "$dir/foreign" || true
  if [ -s "$dir/foreign" ]; then
    echo "core ($name) needs what it must not:"
    sed 's/^/  /' "$dir/foreign"
    status=1
  else
    echo "core ($name): nothing of the C++ runtime ($(wc -l < "$dir/undefined") symbols asked for, all allowed)"
  fi
}

check i686 i686-linux-gnu-g++ '^$'
check x86-64 g++ '^(__cpu_model|__cpu_indicator_init)$'
exit $status
