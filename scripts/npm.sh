#!/usr/bin/env bash
# The npm package `kolvex` (npm/): the browser's two modules (built here,
# as scripts/web.sh builds them) with the package's ES modules and
# TypeScript declarations, packed by `npm pack` into
# build-npm/kolvex-VERSION.tgz; then the tarball installed into a fresh
# folder with `npm install --offline` (it has no dependencies) and tested
# there with Node's test runner against the command line.
#
#   scripts/npm.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages --no-install-recommends nodejs
command -v npm > /dev/null || ensure_packages --no-install-recommends npm
web_modules
host_build # the command line to compare with

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-web/CMakeCache.txt)
[ "$(node -p 'require("./npm/package.json").version')" = "$version" ] ||
  { echo "npm: npm/package.json's version is not the project's ($version)"; exit 1; }
rm -rf build-npm
mkdir -p build-npm/package build-npm/try
cp npm/* build-npm/package/
# The license, from the Debian package's copyright file (its one text).
{ echo "Copyright 2026 The Kolvex developers"; echo
  sed -n '/^License: Expat$/,$p' packaging/copyright | tail -n +2 | sed 's/^ //; s/^\.$//'; } > build-npm/package/LICENSE
cp build-web/kolvex.wasm build-web-simd/kolvex-simd.wasm build-npm/package/
# The page's choice of module, as an ES module.
{ grep -v "^'use strict';$" web/module_choice.js; echo; echo 'export { takesSimd };'; } > build-npm/package/module_choice.js
(cd build-npm/package && npm pack --silent --pack-destination .. > /dev/null)
tarball=build-npm/kolvex-$version.tgz
[ -f "$tarball" ] || { echo "npm: npm pack made no $tarball"; exit 1; }
echo "built: $tarball ($(stat -c %s "$tarball") bytes: $(tar -tzf "$tarball" | sed 's|^package/||' | sort | tr '\n' ' '))"

# Installed as a user would, from the tarball alone.
(cd build-npm/try && echo '{"name": "try", "private": true}' > package.json &&
  npm install --offline --no-audit --no-fund --silent "../kolvex-$version.tgz")
KOLVEX_NPM_FOLDER="$PWD/build-npm/try" KOLVEX_HOST="$PWD/$host/kolvex" KOLVEX_FIXTURE="$PWD/$host/kolvex_fixture" \
  node --test tests/npm/
echo "npm: passed"
