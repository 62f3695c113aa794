#!/usr/bin/env bash
# Builds and tests Kolvex for the platforms beside the host: i686 Linux (run
# natively on the i386 C library), aarch64 and s390x Linux (under qemu-user)
# and 64-bit Windows (under Wine). For each: the unit, differential and
# replay tests through the build's emulator, then the host's end-to-end
# driver against the cross-built program. Packages the i386 .deb and the
# Windows zip. Run it after scripts/test.sh, whose host build (build-test/)
# holds the end-to-end driver. Installs what it needs with apt-get, as root
# or through sudo: after scripts/test.sh on a fresh Debian 12, 122 packages
# ("Need to get 414 MB", 2099 MB of disk).
#
#   scripts/cross.sh [TARGET...]     (default: i686 aarch64 s390x windows nehalem qemu64 max)
#
# nehalem, qemu64 and max are the host's own build on emulated x86-64
# processors: one without AVX2 (the coder table must fall back to the
# 128-bit set, without an illegal instruction), one without SSSE3 either
# (the word-wise set; its unit tests and the sample only) and one with all
# qemu emulates (AVX2, not AVX-512: the avx512 set runs only where the
# processor has it).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

targets=("$@")
((${#targets[@]})) || targets=(i686 aarch64 s390x windows nehalem qemu64 max)
jobs=$(nproc 2>/dev/null || echo 2)

# What every target needs; the i386 C library comes from the i386 archive.
if [[ " $(dpkg --print-foreign-architectures | tr '\n' ' ') " != *" i386 "* ]]; then
  if [ "$(id -u)" = 0 ]; then dpkg --add-architecture i386; else sudo dpkg --add-architecture i386; fi
fi
ensure_packages --no-install-recommends g++-i686-linux-gnu g++-aarch64-linux-gnu g++-s390x-linux-gnu \
  g++-mingw-w64-x86-64 qemu-user wine wine64 libc6:i386 libgtest-dev groff-base locales dpkg-dev lintian unzip

# The host build's end-to-end driver and fixture writer.
host=build-test
if [ ! -x $host/tests/kolvex_e2e_tests ]; then
  cmake -S . -B $host -DCMAKE_BUILD_TYPE=Release -DKOLVEX_TESTS=ON > /dev/null
  cmake --build $host -j "$jobs" --target kolvex_e2e_tests kolvex_unit_tests kolvex_fixture kolvex
fi

# Wine: quiet, its services started once and away from any pipe (they
# would hold a test's pipe open), file names in UTF-8.
export WINEDEBUG=-all LC_ALL=C.UTF-8
# The s390x guest's C library reads its locales big-endian.
locales=$(mktemp -d)
trap 'rm -rf "$locales"; wineserver -k 2> /dev/null || true' EXIT
localedef --big-endian -c -i C -f UTF-8 "$locales/C.UTF-8" || true

# EMULATOR BINARY: converts the sample there and prints the result's
# sha256; fails unless it is the sample's known digest.
sample_digest() {
  local out digest
  out=$(mktemp -d)
  (cd "$out" && $1 "$OLDPWD/$2" "$OLDPWD/examples/sample.pcx" grey.pcx > /dev/null)
  digest=$(sha256sum "$out/grey.pcx" | cut -d' ' -f1)
  rm -rf "$out"
  echo "$digest"
  [ "$digest" = "$(cut -d' ' -f1 examples/sample-grey.sha256)" ]
}

maintainer="-DKOLVEX_MAINTAINER=Kolvex test build <kolvex-tests@example.org>"
summary=()
for target in "${targets[@]}"; do
  case $target in
    nehalem|qemu64|max)
      cpu=$(case $target in nehalem) echo Nehalem ;; *) echo "$target" ;; esac)
      echo "== x86-64 -cpu $cpu: the host build's unit, differential and end-to-end tests"
      qemu-x86_64 -cpu "$cpu" $host/tests/kolvex_unit_tests > "$host/cpu-$target.log" 2>&1 ||
        { tail -40 "$host/cpu-$target.log"; exit 1; }
      sets=$(sed -n 's/^coder sets on this machine: //p' "$host/cpu-$target.log" | head -1)
      expected=$(case $target in nehalem) echo "ssse3 word" ;; qemu64) echo word ;; max) echo "avx2 ssse3 word" ;; esac)
      [ "$sets" = "$expected" ] || { echo "-cpu $cpu: coder sets $sets, not $expected"; exit 1; }
      if [ "$target" != qemu64 ]; then
        KOLVEX_TEST_EMULATOR="qemu-x86_64 -cpu $cpu" $host/tests/kolvex_e2e_tests > "$host/cpu-$target-e2e.log" 2>&1 ||
          { cat "$host/cpu-$target-e2e.log"; exit 1; }
      fi
      digest=$(sample_digest "qemu-x86_64 -cpu $cpu" "$host/kolvex") || { echo "-cpu $cpu: other bytes"; exit 1; }
      summary+=("x86-64 -cpu $cpu: coder sets $sets; sample output sha256 $digest")
      continue ;;
    i686) toolchain=i686-linux-gnu; emulator=""; binary=build-$target/kolvex ;;
    aarch64|s390x) toolchain=$target-linux-gnu; emulator="qemu-$target -L /usr/$target-linux-gnu"; binary=build-$target/kolvex ;;
    windows) toolchain=mingw-w64-x86_64; emulator=wine; binary=build-$target/kolvex.exe
             # The first run makes the prefix; then a server that stays, and
             # its services started once more under it, away from any pipe.
             wine cmd /c exit < /dev/null > /dev/null 2>&1 || true
             wineserver -w
             wineserver -p
             wine cmd /c exit < /dev/null > /dev/null 2>&1 || true ;;
    *) echo "unknown target: $target" >&2; exit 2 ;;
  esac
  echo "== $target: build"
  cmake -S . -B "build-$target" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKOLVEX_TESTS=ON "$maintainer" ${KOLVEX_CMAKE_FLAGS:-} > "build-$target.log" ||
    { cat "build-$target.log"; exit 1; }
  cmake --build "build-$target" -j "$jobs" >> "build-$target.log" 2>&1 || { tail -50 "build-$target.log"; exit 1; }
  echo "== $target: unit, differential and replay tests"
  ctest --test-dir "build-$target" --output-on-failure -j "$jobs"
  echo "== $target: end-to-end tests (the host's driver${emulator:+ through $emulator})"
  environment=(KOLVEX_TEST_BINARY="$PWD/$binary" KOLVEX_TEST_EMULATOR="$emulator")
  [ "$target" != windows ] || environment+=(KOLVEX_TEST_HOLDER="$PWD/build-$target/tests/kolvex_hold.exe"
                                            KOLVEX_TEST_HELD_HANDLER="$PWD/build-$target/tests/kolvex_held_handler.exe")
  [ "$target" != s390x ] || environment+=(LOCPATH="$locales")
  env "${environment[@]}" $host/tests/kolvex_e2e_tests \
    > "build-$target/e2e.log" 2>&1 || { cat "build-$target/e2e.log"; exit 1; }
  grep -E '^\[  PASSED  \]|^\[  SKIPPED \] [A-Za-z]+\.[A-Za-z]+$' "build-$target/e2e.log" | sort -u
  digest=$(sample_digest "$emulator" "$binary") || { echo "$target: the sample converts to other bytes"; exit 1; }
  summary+=("$target: sample output sha256 $digest")
  if [ "$target" = i686 ]; then
    # A 32-bit build opens an input of more than 2 GiB too: the sample with
    # a hole after it (which the conversion never reads) converts as the
    # sample does.
    large=$(mktemp -d)
    cp examples/sample.pcx "$large/large.pcx"
    truncate -s 2200M "$large/large.pcx"
    (cd "$large" && "$OLDPWD/$binary" large.pcx grey.pcx > /dev/null) ||
      { echo "i686: an input of 2200 MiB did not convert (exit $?)"; rm -rf "$large"; exit 1; }
    [ "$(sha256sum "$large/grey.pcx" | cut -d' ' -f1)" = "$(cut -d' ' -f1 examples/sample-grey.sha256)" ] ||
      { echo "i686: an input of 2200 MiB converts to other bytes"; rm -rf "$large"; exit 1; }
    rm -rf "$large"
    summary+=("i686: an input of 2200 MiB (sparse) converts")
  fi
done

# Packages.
for target in "${targets[@]}"; do
  case $target in
    i686)
      (cd build-i686 && cpack -G DEB -B "$PWD/package" > cpack.log) || { cat build-i686/cpack.log; exit 1; }
      deb=$(ls build-i686/package/kolvex_*.deb)
      [ "$(dpkg-deb -f "$deb" Architecture)" = i386 ] || { echo "the i386 package says $(dpkg-deb -f "$deb" Architecture)"; exit 1; }
      for package in build-i686/package/*.deb; do
        lintian --pedantic -I "$package" 2>&1 | grep -v 'running with root privileges' && { echo "lintian on $package"; exit 1; }
      done
      summary+=("i686: $(basename "$deb") (Architecture i386, Depends $(dpkg-deb -f "$deb" Depends)), lintian silent on it, libkolvex1 and libkolvex-dev") ;;
    windows)
      (cd build-windows && cpack -G ZIP > cpack.log) || { cat build-windows/cpack.log; exit 1; }
      zip=$(ls build-windows/kolvex-*-win64.zip)
      # Its own guide, every line ended by CR LF, in the zip's own folder.
      unzip -p "$zip" "$(basename "$zip" .zip)/README.txt" | python3 -c 'import sys; d = sys.stdin.buffer.read(); sys.exit(not d or d.count(b"\n") != d.count(b"\r\n") or b"kolvex.exe" not in d)' ||
        { echo "the Windows zip has no README.txt with CR LF line ends in its folder"; exit 1; }
      dlls=$(x86_64-w64-mingw32-objdump -p build-windows/kolvex.exe | sed -n 's/.*DLL Name: //p' | tr '\n' ' ')
      for dll in $dlls; do
        case ${dll,,} in kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ws2_32.dll) ;;
          *) echo "kolvex.exe needs $dll"; exit 1 ;; esac
      done
      # The manifest is there, well-formed, and asks for long paths.
      manifest=$(mktemp)
      x86_64-w64-mingw32-objcopy -O binary --only-section=.rsrc build-windows/kolvex.exe "$manifest.rsrc"
      python3 - "$manifest.rsrc" > "$manifest" <<'PY' || { echo "kolvex.exe: no manifest"; exit 1; }
import sys
data = open(sys.argv[1], "rb").read()
start, end = data.find(b"<?xml"), data.find(b"</assembly>")
if start < 0 or end < 0:
    sys.exit(1)
sys.stdout.write(data[start:end + len("</assembly>")].decode())
PY
      python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); assert d.getElementsByTagName("longPathAware")[0].firstChild.data == "true"' "$manifest" ||
        { echo "kolvex.exe: the manifest is no XML, or asks for no long paths"; exit 1; }
      rm -f "$manifest" "$manifest.rsrc"
      # The vector sets are built, and no aligned vector move is left for a
      # stack slot of 16 bytes' alignment to fault at (the toolchain's
      # -Wa,-muse-unaligned-vector-move).
      x86_64-w64-mingw32-objdump -d build-windows/kolvex.exe > build-windows/kolvex.exe.s
      aligned=$(grep -cE '\svmov(aps|apd|dqa|dqa32|dqa64)\s' build-windows/kolvex.exe.s || true)
      [ "$aligned" = 0 ] || { echo "kolvex.exe holds $aligned aligned vector moves"; exit 1; }
      grep -q '%zmm' build-windows/kolvex.exe.s || { echo "kolvex.exe holds no AVX-512 code: the vector sets are not built"; exit 1; }
      summary+=("windows: $(basename "$zip") ($(unzip -Z1 "$zip" | tr '\n' ' ')), DLLs: $dlls; manifest: longPathAware; no aligned vector move") ;;
  esac
done

echo "== what was skipped, and why"
echo "  end-to-end tests that need a terminal, signals, descriptors, FIFOs or limits: POSIX only, not run against Windows"
echo "  peak-memory and memory-limit checks: not under an emulator (it holds memory of its own)"
echo "  readers and install tests: the host's build only"
printf '%s\n' "${summary[@]}"
echo "cross builds: passed"
