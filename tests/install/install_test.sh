#!/usr/bin/env bash
# Installs the built tool into temporary prefixes, as cmake --install and as
# the Debian package, and runs what was installed on the shipped sample.
#
#   install_test.sh BUILD_DIR SOURCE_DIR [lintian|no-lintian]
set -euo pipefail
build=$1
src=$2
package_checks=${3:-lintian}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

convert_with() {
  local bin=$1 out=$2
  "$bin" "$src/examples/sample.pcx" "$out" > "$tmp/stdout" || fail "$bin exited with $?"
  # (Whole outputs into grep, never grep -q behind a pipe: under pipefail the
  # writer's SIGPIPE would fail the check.)
  [[ "$(tail -c 9 "$tmp/stdout")" == *Fertig.* ]] || fail "$bin did not finish"
  cmp -s "$out" "$tmp/reference.pcx" || fail "$bin wrote other bytes than the build's kolvex"
}
"$build/kolvex" "$src/examples/sample.pcx" "$tmp/reference.pcx" > /dev/null

# What a check needs, or on CI the check fails.
need() {
  command -v "$1" > /dev/null && return 0
  echo "$1 missing (apt-get install $2): $3"
  [ -z "${CI:-}" ] || fail "$1 missing on CI"
  return 1
}

# The one version, from CMake's project(VERSION), in the manual page and the design notes.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in the build"
grep -q "^\.TH KOLVEX 1 [0-9]\{4\}-[0-9][0-9]-[0-9][0-9] \"Kolvex $version\"" "$build/kolvex.1" ||
  fail "the manual page does not carry version $version and a YYYY-MM-DD date"
grep -q "version $version" "$src/docs/design.md" || fail "docs/design.md does not name version $version"

# cmake --install with a prefix, and with DESTDIR
cmake --install "$build" --prefix "$tmp/prefix" > /dev/null
[ -f "$tmp/prefix/share/man/man1/kolvex.1.gz" ] || fail "no manual page under the prefix"
convert_with "$tmp/prefix/bin/kolvex" "$tmp/a.pcx"
# The library from the same install: a C program built with gcc against
# the installed kolvex.pc, shared and static, and through the CMake package,
# writes the command line's bytes.
library_program() { # NAME COMMAND...: builds NAME, converts the sample with it and /H:16
  "${@:2}" || fail "$1 did not build"
  "$tmp/$1" "$src/examples/sample.pcx" "$tmp/$1.pcx" > /dev/null || fail "$1 exited with $?"
  cmp -s "$tmp/$1.pcx" "$tmp/reference.pcx" || fail "$1 wrote other bytes than the command line"
  "$tmp/$1" "$src/examples/sample.pcx" "$tmp/$1-16.pcx" /H:16 > /dev/null || fail "$1 /H:16 exited with $?"
  cmp -s "$tmp/$1-16.pcx" "$tmp/reference-16.pcx" || fail "$1 /H:16 wrote other bytes than the command line"
}
"$build/kolvex" "$src/examples/sample.pcx" "$tmp/reference-16.pcx" /H:16 > /dev/null
if need pkg-config pkgconf "the library not built against"; then
  pc=$(dirname "$(find "$tmp/prefix" -name kolvex.pc)")
  export PKG_CONFIG_PATH=$pc
  library_program library-shared gcc -Wall -Wextra -Werror "$src/examples/convert.c" $(pkg-config --cflags --libs kolvex) \
    -Wl,-rpath,"$(pkg-config --variable=libdir kolvex)" -o "$tmp/library-shared"
  readelf -d "$tmp/library-shared" > "$tmp/dynamic"
  grep -q 'NEEDED.*libkolvex.so.1' "$tmp/dynamic" || fail "the shared program does not need libkolvex.so.1"
  library_program library-static gcc -static -Wall -Wextra -Werror "$src/examples/convert.c" \
    $(pkg-config --static --cflags --libs kolvex) -o "$tmp/library-static"
  readelf -d "$tmp/library-static" > "$tmp/dynamic" 2>&1 || true
  ! grep -q NEEDED "$tmp/dynamic" || fail "the static program needs a shared library"
  unset PKG_CONFIG_PATH
  mkdir "$tmp/consumer"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.16)' 'project(consumer C)' 'find_package(Kolvex 1 REQUIRED)' \
    'add_executable(cmake-package convert.c)' 'target_link_libraries(cmake-package PRIVATE Kolvex::kolvex)' \
    'set_target_properties(cmake-package PROPERTIES BUILD_RPATH_USE_ORIGIN OFF)' > "$tmp/consumer/CMakeLists.txt"
  cp "$src/examples/convert.c" "$tmp/consumer/"
  library_program cmake-package sh -c "cmake -S '$tmp/consumer' -B '$tmp/consumer/build' -DCMAKE_PREFIX_PATH='$tmp/prefix' > /dev/null &&
    cmake --build '$tmp/consumer/build' > /dev/null && cp '$tmp/consumer/build/cmake-package' '$tmp/cmake-package'"
  echo "library: a C program against kolvex.pc (shared, needing libkolvex.so.1, and static) and against find_package(Kolvex) writes the command line's bytes"
fi
DESTDIR="$tmp/dest" cmake --install "$build" --prefix /opt/kolvex > /dev/null
convert_with "$tmp/dest/opt/kolvex/bin/kolvex" "$tmp/b.pcx"
[ -f "$tmp/dest/opt/kolvex/share/man/man1/kolvex.1.gz" ] || fail "no manual page under DESTDIR"
# ...and the way back: the uninstall target removes what the last install
# put down and the folders it made; folders that were there stay, with
# whatever else they hold.
uninstall_into() { # PREFIX
  cmake --install "$build" --prefix "$1" > /dev/null
  [ -x "$1/bin/kolvex" ] || fail "nothing installed into $1"
  cmake --build "$build" --target uninstall > "$tmp/uninstall.log" || { cat "$tmp/uninstall.log"; fail "uninstall failed"; }
}
mkdir -p "$tmp/empty"
uninstall_into "$tmp/empty"
[ -z "$(find "$tmp/empty" -mindepth 1)" ] || { find "$tmp/empty"; fail "uninstall left things behind"; }
mkdir -p "$tmp/shared/share/man/man1"
echo '.TH OTHER 1' > "$tmp/shared/share/man/man1/other.1"
uninstall_into "$tmp/shared"
[ "$(cd "$tmp/shared" && find . | sort | tr '\n' ' ')" = ". ./share ./share/man ./share/man/man1 ./share/man/man1/other.1 " ] ||
  { find "$tmp/shared"; fail "uninstall took what was there before, or left its own"; }
echo "uninstall: an empty prefix empty again, a shared one as it was"
# A staged install after a real one: the way back removes the staged copy,
# where the staged install put it, and leaves the real one alone; a
# DESTDIR that is not the last install's is refused.
cmake --install "$build" --prefix "$tmp/real" > /dev/null
DESTDIR="$tmp/stage" cmake --install "$build" --prefix "$tmp/real" > /dev/null
if DESTDIR="$tmp/elsewhere" cmake --build "$build" --target uninstall > "$tmp/uninstall.log" 2>&1; then
  fail "an uninstall with another DESTDIR than the last install's went ahead"
fi
grep -q 'Nothing uninstalled' "$tmp/uninstall.log" ||
  { cat "$tmp/uninstall.log"; fail "no word on the other DESTDIR"; }
DESTDIR="$tmp/stage" cmake --build "$build" --target uninstall > "$tmp/uninstall.log" ||
  { cat "$tmp/uninstall.log"; fail "the staged uninstall failed"; }
[ -x "$tmp/real/bin/kolvex" ] && [ -f "$tmp/real/share/man/man1/kolvex.1.gz" ] ||
  { find "$tmp/real"; fail "the staged uninstall removed the real install"; }
[ ! -e "$tmp/stage" ] || { find "$tmp/stage"; fail "the staged uninstall left the staged copy"; }
echo "uninstall after a staged install: the staged copy gone, the real install kept"
nm "$build/kolvex" > "$tmp/symbols"
grep -q ' T main$' "$tmp/symbols" || fail "build/kolvex lost its symbols"

# The manual page renders without a single warning, in both formatters.
if need groff groff-base "manual page not checked by groff"; then
  groff -man -Tutf8 -ww "$build/kolvex.1" 2> "$tmp/groff.err" > /dev/null
  [ ! -s "$tmp/groff.err" ] || { cat "$tmp/groff.err"; fail "groff warns about the manual page"; }
fi
if need mandoc mandoc "manual page not checked by mandoc"; then
  mandoc -Tlint -W warning "$build/kolvex.1" > "$tmp/mandoc.out" 2>&1 ||
    { cat "$tmp/mandoc.out"; fail "mandoc warns about the manual page"; }
  echo "mandoc -Tlint: clean"
fi

# The Debian package: build it, unpack it into a temporary root, run it.
if need dpkg-shlibdeps dpkg-dev "package not built"; then
  # Not without a maintainer.
  if (cd "$build" && cpack -G DEB -B "$tmp/nodeb" -D CPACK_DEBIAN_PACKAGE_MAINTAINER= > "$tmp/cpack.log" 2>&1); then
    fail "a package was built without a maintainer"
  fi
  grep -q 'DKOLVEX_MAINTAINER' "$tmp/cpack.log" || { cat "$tmp/cpack.log"; fail "no word on the missing maintainer"; }
  ! ls "$tmp"/nodeb/*.deb > /dev/null 2>&1 || fail "a package was left without a maintainer"

  # Not without the file utility, which CPack's DEB generator needs: said
  # before CPack would say it in its own words.
  mkdir "$tmp/nofile"
  ln -s "$(command -v dpkg-shlibdeps)" "$tmp/nofile/dpkg-shlibdeps"
  if PATH="$tmp/nofile" "$(command -v cmake)" -DCPACK_GENERATOR=DEB -DCPACK_DEBIAN_PACKAGE_MAINTAINER=someone \
       -P "$src/packaging/check_package.cmake" > "$tmp/nofile.log" 2>&1; then
    fail "the package check passed without the file utility"
  fi
  grep -q 'apt-get install file' "$tmp/nofile.log" || { cat "$tmp/nofile.log"; fail "no word on the missing file utility"; }

  (cd "$build" && cpack -G DEB -B "$tmp/deb" > "$tmp/cpack.log") || {
    cat "$tmp/cpack.log" "$tmp"/deb/_CPack_Packages/*/DEB/PreinstallOutput.log 2> /dev/null
    fail "cpack failed"
  }
  deb=$(ls "$tmp"/deb/kolvex_*.deb)
  dpkg-deb -f "$deb" Package Version Section Maintainer Depends Description > "$tmp/fields"
  grep -q '^Package: kolvex$' "$tmp/fields" || fail "package name"
  grep -q '^Section: graphics$' "$tmp/fields" || fail "section"
  grep -q '^Depends: .*libc6' "$tmp/fields" || fail "computed dependencies"
  dpkg-deb -c "$deb" > "$tmp/contents"
  grep -q './usr/bin/kolvex$' "$tmp/contents" || fail "no /usr/bin/kolvex in the package"
  grep -q "^Version: $version\$" "$tmp/fields" || fail "the package's version is not $version"
  grep -q './usr/share/man/man1/kolvex.1.gz' "$tmp/contents" || fail "no manual page in the package"
  dpkg -x "$deb" "$tmp/root"
  convert_with "$tmp/root/usr/bin/kolvex" "$tmp/c.pcx"
  objdump -h "$tmp/root/usr/bin/kolvex" > "$tmp/sections"
  ! grep -q '\.comment' "$tmp/sections" || fail "the packaged binary keeps .comment"
  [ -z "$(nm "$tmp/root/usr/bin/kolvex" 2> /dev/null)" ] || fail "the packaged binary keeps its symbols"
  echo "package $(basename "$deb"):"
  cat "$tmp/fields" "$tmp/contents"
  if [ "$package_checks" = no-lintian ]; then
    echo "a sanitized build: package not checked by lintian"
  elif need lintian lintian "package not checked by lintian"; then
    lintian --pedantic -I "$deb" > "$tmp/lintian.out" 2>&1 || { cat "$tmp/lintian.out"; fail "lintian failed"; }
    grep -v 'running with root privileges' "$tmp/lintian.out" > "$tmp/lintian.tags" || true
    [ ! -s "$tmp/lintian.tags" ] || { cat "$tmp/lintian.tags"; fail "lintian has something to say"; }
    echo "lintian --pedantic -I: nothing to report, no overrides"
  fi
  # The library's two packages beside it: the shared object with its
  # shlibs, symbols and ldconfig trigger, and what a program builds with,
  # which a C program does against the files unpacked.
  runtime=$(ls "$tmp"/deb/libkolvex1_*.deb) || fail "no libkolvex1 package"
  dev=$(ls "$tmp"/deb/libkolvex-dev_*.deb) || fail "no libkolvex-dev package"
  [ "$(dpkg-deb -f "$runtime" Section)" = libs ] && [ "$(dpkg-deb -f "$dev" Section)" = libdevel ] ||
    fail "the library's packages' sections"
  [ "$(dpkg-deb -f "$dev" Depends)" = "libkolvex1 (= $version)" ] || fail "libkolvex-dev depends on $(dpkg-deb -f "$dev" Depends)"
  dpkg-deb -f "$runtime" Depends | grep -q '^libc6' || fail "libkolvex1's computed dependencies"
  mkdir "$tmp/control"
  dpkg-deb -e "$runtime" "$tmp/control"
  [ "$(ls "$tmp/control" | tr '\n' ' ')" = "control md5sums shlibs symbols triggers " ] ||
    fail "libkolvex1's control files: $(ls "$tmp/control" | tr '\n' ' ')"
  grep -qx 'activate-noawait ldconfig' "$tmp/control/triggers" || fail "libkolvex1 does not trigger ldconfig"
  dpkg -x "$runtime" "$tmp/libroot"
  dpkg -x "$dev" "$tmp/libroot"
  pc=$(find "$tmp/libroot" -name kolvex.pc)
  libdir=$(dirname "$(dirname "$pc")")
  gcc -Wall -Werror "$src/examples/convert.c" -I"$tmp/libroot/usr/include" -L"$libdir" -lkolvex -Wl,-rpath,"$libdir" \
    -o "$tmp/from-package" || fail "a program did not build against libkolvex-dev"
  "$tmp/from-package" "$src/examples/sample.pcx" "$tmp/from-package.pcx" > /dev/null &&
    cmp -s "$tmp/from-package.pcx" "$tmp/reference.pcx" || fail "a program on libkolvex1 wrote other bytes"
  echo "packages $(basename "$runtime") and $(basename "$dev"): a C program built against them writes the command line's bytes"
  if [ "$package_checks" = lintian ] && need lintian lintian "library packages not checked by lintian"; then
    for package in "$runtime" "$dev"; do
      lintian --pedantic -I "$package" 2>&1 | grep -v 'running with root privileges' > "$tmp/lintian.tags" || true
      [ ! -s "$tmp/lintian.tags" ] || { cat "$tmp/lintian.tags"; fail "lintian has something to say of $(basename "$package")"; }
    done
    echo "lintian --pedantic -I on libkolvex1 and libkolvex-dev: nothing to report, no overrides"
  fi
  if [ "$package_checks" = lintian ] && need hardening-check devscripts "packaged binary's hardening not shown"; then
    hardening-check "$tmp/root/usr/bin/kolvex" || true
  fi
fi
echo "install test: passed"
