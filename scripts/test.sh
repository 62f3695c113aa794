#!/usr/bin/env bash
# Installs what the tests need (Debian packages, when missing), builds, and
# runs every test: the normal build, then the whole suite once more under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/ensure-packages.sh
ensure_packages cmake g++ make libgtest-dev \
  python3 python3-pil python3-skimage netpbm imagemagick graphicsmagick dpkg-dev groff-base
# The package and manual-page checks; what these recommend is not needed.
ensure_packages --no-install-recommends lintian mandoc devscripts

# The package the tests build needs a maintainer; a real build names its own.
maintainer="-DKOLVEX_MAINTAINER=Kolvex test build <kolvex-tests@example.org>"

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKOLVEX_TESTS=ON -DKOLVEX_REQUIRE_TESTS=ON "$maintainer" ${KOLVEX_CMAKE_FLAGS:-}
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVEX_SANITIZE=ON -DKOLVEX_TESTS=ON -DKOLVEX_REQUIRE_TESTS=ON "$maintainer" ${KOLVEX_CMAKE_FLAGS:-}
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
