#!/usr/bin/env bash
# The main job in one command: installs what the tool needs (cmake, g++ and
# make, as Debian packages, when missing), builds build/kolvex, converts the
# dithered sample to sample-grey.pcx and checks it against its digest; the
# last line says "sample-grey.pcx: OK".
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages --no-install-recommends cmake g++ make
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release ${KOLVEX_CMAKE_FLAGS:-}
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
build/kolvex examples/sample.pcx sample-grey.pcx
sha256sum -c examples/sample-grey.sha256
