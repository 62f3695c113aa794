#!/usr/bin/env bash
# Builds the browser page and tests it: the core and the program's texts as
# two WebAssembly modules (Debian's clang for wasm32-wasi; one with SIMD128),
# inlined with its worker into build-web/kolvex.html and zipped as
# kolvex-VERSION-web.zip; then both modules against the command line in
# Node, and the page in a headless Chromium, served from 127.0.0.1 and
# opened from file://, in a desktop window and a phone's, and in WebKitGTK
# (Safari's engine) under Xvfb and Firefox ESR, with axe-core (npm's package, pinned by
# tests/web/package-lock.json and kept in tests/web/vendor/, for the tests
# only) looking at every state. Installs what it needs with apt-get, as
# root or through sudo: on a fresh Debian 12 a few hundred packages (with
# the three engines well over 1 GB of disk).
#
#   scripts/web.sh [SCREENSHOT-FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages --no-install-recommends cmake g++ make python3 clang-14 lld-14 llvm-14 wasi-libc libc++-14-dev-wasm32 \
  libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 nodejs chromium chromium-driver python3-selenium python3-pil \
  webkit2gtk-driver xvfb xauth firefox-esr python3-websocket
jobs=$(nproc 2>/dev/null || echo 2)

web_modules
python3 web/build_page.py build-web/kolvex.wasm build-web-simd/kolvex-simd.wasm build-web/kolvex.html
python3 tests/docs/figures.py module="$(stat -c %s build-web/kolvex.wasm)" simd_module="$(stat -c %s build-web-simd/kolvex-simd.wasm)" \
  page="$(stat -c %s build-web/kolvex.html)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-web/CMakeCache.txt)
(cd build-web && rm -f "kolvex-$version-web.zip" && python3 -m zipfile -c "kolvex-$version-web.zip" kolvex.html)
echo "build-web/kolvex-$version-web.zip"

host_build # the command line to compare with

# Chromium's driver talks to the browser by the name localhost, which a
# machine without /etc/hosts (a minbase chroot) cannot resolve: such a
# machine gets the standard line.
if ! getent hosts localhost > /dev/null; then
  echo "web: no name for localhost here: adding '127.0.0.1 localhost' to /etc/hosts"
  echo "127.0.0.1 localhost" >> /etc/hosts
fi

for module in build-web/kolvex.wasm build-web-simd/kolvex-simd.wasm; do
  echo "web: $module against the command line"
  KOLVEX_WASM=$module KOLVEX_HOST=$host/kolvex KOLVEX_FIXTURE=$host/kolvex_fixture node --test tests/web/
done
# axe-core for the test: the registry's package kept in tests/web/vendor/,
# checked against the lock file's integrity hash, then its one script.
package=$(python3 - <<'CHECK'
import base64, hashlib, json, sys
lock = json.load(open("tests/web/package-lock.json"))["packages"]["node_modules/axe-core"]
package = f"tests/web/vendor/axe-core-{lock['version']}.tgz"
got = "sha512-" + base64.b64encode(hashlib.sha512(open(package, "rb").read()).digest()).decode()
if got != lock["integrity"]:
    sys.exit(f"web: {package} is not the package the lock file pins ({got})")
print(package)
CHECK
) || exit 1
mkdir -p build-web/axe
tar -xzf "$package" -C build-web/axe package/axe.min.js
axe=build-web/axe/package/axe.min.js
# Chromium headless; WebKitGTK (Safari's engine) through its WebDriver and
# MiniBrowser, on an X display of its own; Firefox ESR headless over
# WebDriver BiDi.
KOLVEX_ENGINES=chromium,webkit,firefox xvfb-run -a /usr/bin/python3 tests/web/browser_test.py build-web/kolvex.html $host/kolvex \
  $host/kolvex_fixture $axe ${1:+"$1"}
echo "web: passed"
