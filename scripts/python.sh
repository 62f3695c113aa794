#!/usr/bin/env bash
# The Python module (python/): builds its wheel into build-python/ with
# Debian's setuptools, installs it into a virtual environment that sees
# Debian's packages (numpy, Pillow, pytest) and nothing from the network,
# and runs its tests against the command line (the Dask recipe's too).
#
#   scripts/python.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages --no-install-recommends cmake g++ make python3 python3-venv python3-dev python3-wheel \
  python3-setuptools python3-numpy python3-pil python3-pytest python3-dask python3-distributed
host_build # the command line to compare with
# Only Debian's packages serve: no index, no configuration of the machine's.
export PIP_CONFIG_FILE=/dev/null PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
rm -rf build-python
/usr/bin/python3 -m venv --system-site-packages build-python/venv
build-python/venv/bin/pip wheel --quiet --no-build-isolation --no-deps -w build-python ./python
rm -rf python/build python/kolvex.egg-info
build-python/venv/bin/pip install --quiet --no-build-isolation build-python/kolvex-*.whl
echo "built: $(ls build-python/*.whl)"
export KOLVEX_HOST="$PWD/$host/kolvex" KOLVEX_FIXTURE="$PWD/$host/kolvex_fixture"
build-python/venv/bin/python -m pytest -q -p no:cacheprovider python/tests

# Threads side by side once more, the module built with ThreadSanitizer
# (its runtime loaded first, since the interpreter is not built with it).
/usr/bin/python3 -m venv --system-site-packages build-python/tsan
CFLAGS="-fsanitize=thread -g -O1" LDFLAGS="-fsanitize=thread" \
  build-python/tsan/bin/pip install --quiet --no-build-isolation ./python
rm -rf python/build python/kolvex.egg-info
tsan=$(gcc -print-file-name=libtsan.so)
if ! LD_PRELOAD="$tsan" TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
     build-python/tsan/bin/python -m pytest -q -p no:cacheprovider python/tests/test_kolvex.py -k threads \
     > build-python/tsan.log 2>&1; then
  if grep -q 'unexpected memory mapping' build-python/tsan.log; then
    echo "ThreadSanitizer cannot start on this kernel (its address space layout): the threads not tried under it"
  else
    cat build-python/tsan.log
    exit 1
  fi
else
  echo "threads side by side under ThreadSanitizer: $(tail -n 1 build-python/tsan.log)"
fi
echo "python: passed"
