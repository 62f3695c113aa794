#!/usr/bin/env bash
# Static checks: clang-tidy (bugprone and cert checks, see .clang-tidy) and
# cppcheck, both failing on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages clang-tidy cppcheck cmake g++
cmake -S . -B build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null
sources=(src/*/*.cpp tools/*.cpp)
clang-tidy -p build --quiet "${sources[@]}"
cppcheck --std=c++20 --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet \
  -I src src tools bench
echo "static checks: clean"
