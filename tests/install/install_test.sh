#!/usr/bin/env bash
# Installs the built tool into temporary prefixes, as cmake --install and as
# the Debian package, and runs what was installed on the shipped sample.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

convert_with() {
  local bin=$1 out=$2
  "$bin" "$src/examples/sample.pcx" "$out" > "$tmp/stdout" || fail "$bin exited with $?"
  tail -c 9 "$tmp/stdout" | grep -q 'Fertig.' || fail "$bin did not finish"
  cmp -s "$out" "$tmp/reference.pcx" || fail "$bin wrote other bytes than the build's kolvex"
}
"$build/kolvex" "$src/examples/sample.pcx" "$tmp/reference.pcx" > /dev/null

# cmake --install with a prefix, and with DESTDIR
cmake --install "$build" --prefix "$tmp/prefix" > /dev/null
[ -f "$tmp/prefix/share/man/man1/kolvex.1" ] || fail "no manual page under the prefix"
convert_with "$tmp/prefix/bin/kolvex" "$tmp/a.pcx"
DESTDIR="$tmp/dest" cmake --install "$build" --prefix /opt/kolvex > /dev/null
convert_with "$tmp/dest/opt/kolvex/bin/kolvex" "$tmp/b.pcx"
[ -f "$tmp/dest/opt/kolvex/share/man/man1/kolvex.1" ] || fail "no manual page under DESTDIR"

# The manual page renders without a single warning.
if command -v groff > /dev/null; then
  groff -man -Tutf8 -ww "$src/man/kolvex.1" 2> "$tmp/groff.err" > /dev/null
  [ ! -s "$tmp/groff.err" ] || { cat "$tmp/groff.err"; fail "groff warns about the manual page"; }
else
  echo "groff missing (apt-get install groff-base): manual page not linted"
  [ -z "${CI:-}" ] || fail "groff missing on CI"
fi

# The Debian package: build it, unpack it into a temporary root, run it.
if command -v dpkg-deb > /dev/null && command -v dpkg-shlibdeps > /dev/null; then
  (cd "$build" && cpack -G DEB -B "$tmp/deb" > "$tmp/cpack.log") || { cat "$tmp/cpack.log"; fail "cpack failed"; }
  deb=$(ls "$tmp"/deb/*.deb)
  dpkg-deb -f "$deb" Package Version Section Maintainer Depends Description > "$tmp/fields"
  grep -q '^Package: kolvex$' "$tmp/fields" || fail "package name"
  grep -q '^Section: graphics$' "$tmp/fields" || fail "section"
  grep -q '^Depends: .*libc6' "$tmp/fields" || fail "computed dependencies"
  dpkg-deb -c "$deb" > "$tmp/contents"
  grep -q './usr/bin/kolvex$' "$tmp/contents" || fail "no /usr/bin/kolvex in the package"
  grep -q './usr/share/man/man1/kolvex.1' "$tmp/contents" || fail "no manual page in the package"
  dpkg -x "$deb" "$tmp/root"
  convert_with "$tmp/root/usr/bin/kolvex" "$tmp/c.pcx"
  echo "package $(basename "$deb"):"
  cat "$tmp/fields" "$tmp/contents"
else
  echo "dpkg-deb or dpkg-shlibdeps missing (apt-get install dpkg-dev): package not built"
  [ -z "${CI:-}" ] || fail "dpkg-dev missing on CI"
fi
echo "install test: passed"
