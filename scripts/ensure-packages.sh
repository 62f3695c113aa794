# Sourced by the scripts: ensure_packages [--no-install-recommends] PKG...
# installs the Debian packages that are missing (as root, or through sudo),
# or says which are.
ensure_packages() {
  local missing=() p options=()
  if [ "${1:-}" = --no-install-recommends ]; then
    options=(--no-install-recommends)
    shift
  fi
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local apt_get=()
  if [ "$(id -u)" = 0 ]; then apt_get=(apt-get); elif command -v sudo > /dev/null; then apt_get=(sudo apt-get); fi
  if ((${#apt_get[@]})); then
    echo "installing: ${missing[*]}"
    "${apt_get[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y -q "${options[@]}" "${missing[@]}"
  else
    echo "missing Debian packages (install them as root): ${missing[*]}" >&2
  fi
}

# host_build: the command line that a platform's test compares with, in
# build-test/ (the test command's build), built there if it is not; its
# folder in $host.
host_build() {
  host=build-test
  if [ ! -x $host/kolvex ] || [ ! -x $host/kolvex_fixture ]; then
    cmake -S . -B $host -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build $host -j "$(nproc 2>/dev/null || echo 2)" --target kolvex kolvex_fixture > /dev/null
  fi
}

# web_modules: the browser's two modules, build-web/kolvex.wasm (plain) and
# build-web-simd/kolvex-simd.wasm (SIMD128 and the 128-bit coder set), built
# afresh (a kept build folder must not remember an archiver of another
# time), each checked to hold what its name says.
web_modules() {
  local simd dir
  ensure_packages --no-install-recommends cmake make clang-14 lld-14 llvm-14 wasi-libc libc++-14-dev-wasm32 \
    libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
  for simd in OFF ON; do
    dir=build-web$([ $simd = OFF ] || echo -simd)
    cmake --fresh -S . -B $dir -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-wasi.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
      -DKOLVEX_WASM_SIMD=$simd ${KOLVEX_CMAKE_FLAGS:-} > $dir.log
    cmake --build $dir -j "$(nproc 2>/dev/null || echo 2)" >> $dir.log 2>&1 || { tail -40 $dir.log; return 1; }
  done
  vector_ops() { llvm-objdump-14 -d "$1" | grep -cE '\s(v128|i8x16|i16x8|i32x4|i64x2)\.' || true; }
  [ "$(vector_ops build-web/kolvex.wasm)" = 0 ] || { echo "the plain module holds SIMD128 instructions"; return 1; }
  [ "$(vector_ops build-web-simd/kolvex-simd.wasm)" -gt 100 ] || { echo "the SIMD module holds no 128-bit coder set"; return 1; }
}
