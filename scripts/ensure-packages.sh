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
