#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60) from the
# seed corpus. Any finding fails the run; its input is left in
# build-fuzz/findings/ and belongs in tests/fuzz/regressions/TARGET/ once mended.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
. scripts/ensure-packages.sh
ensure_packages clang libclang-rt-14-dev cmake
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVEX_FUZZ=ON -DKOLVEX_TESTS=OFF > /dev/null
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" --target kolvex_fuzz_convert kolvex_fuzz_decode
mkdir -p build-fuzz/findings
status=0
for target in convert decode; do
  corpus=build-fuzz/corpus-$target
  mkdir -p "$corpus"
  cp -n tests/fuzz/corpus/* tests/fuzz/regressions/$target/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing $target for $seconds s"
  if ! build-fuzz/kolvex_fuzz_$target -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
       -artifact_prefix=build-fuzz/findings/$target- "$corpus" 2> build-fuzz/fuzz-$target.log; then
    status=1
    tail -n 40 build-fuzz/fuzz-$target.log
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' build-fuzz/fuzz-$target.log || true
done
exit $status
