#!/usr/bin/env bash
# Installs what the tests need (Debian packages, when missing), builds, and
# runs every test: the normal build, then the whole suite once more under
# AddressSanitizer and UndefinedBehaviorSanitizer. It builds in folders of
# its own (build-test/, build-sanitize/): build/ stays as the Quick start
# made it.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "scripts/test.sh: the developers' part. It installs the test tools (on Debian 12 about 320 packages,"
echo "a download of about 180 MB), builds in build-test/ and build-sanitize/ and runs the whole suite twice,"
echo "the second time under AddressSanitizer and UndefinedBehaviorSanitizer. The tool itself: scripts/build.sh."
. scripts/ensure-packages.sh
# Nothing the tests use needs what these packages merely recommend (for
# scikit-image that would be dask, numba, LLVM, GDAL and more).
ensure_packages --no-install-recommends cmake g++ make libgtest-dev \
  python3 python3-pil python3-skimage netpbm imagemagick graphicsmagick dpkg-dev groff-base \
  lintian mandoc devscripts gdb pkgconf

# The package the tests build needs a maintainer; a real build names its own.
maintainer="-DKOLVEX_MAINTAINER=Kolvex test build <kolvex-tests@example.org>"

jobs=$(nproc 2>/dev/null || echo 2)

for build in build-test build-sanitize; do
  options=(-DCMAKE_BUILD_TYPE=Release)
  [ $build = build-test ] || options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLVEX_SANITIZE=ON)
  cmake -S . -B $build "${options[@]}" -DKOLVEX_TESTS=ON -DKOLVEX_REQUIRE_TESTS=ON "$maintainer" ${KOLVEX_CMAKE_FLAGS:-}
  cmake --build $build -j "$jobs"
  ctest --test-dir $build --output-on-failure -j "$jobs" 2>&1 | tee $build/ctest.log
  # The readers test skips itself where a reader is missing; with the
  # packages above it must have run.
  grep -Eq 'Test +#[0-9]+: readers \.+ +Passed' $build/ctest.log ||
    { echo "the readers test did not run in $build"; exit 1; }
done
