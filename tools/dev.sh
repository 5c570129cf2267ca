#!/usr/bin/env bash
# Everything a fresh machine needs, then one job: `demo` renders the showcase, `test` runs the core and
# Python tests, `check` runs those and then the sanitizer builds, the fuzzers and the package check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
job=${1:-}
case "$job" in
  demo|test|check) ;;
  *) echo "usage: tools/dev.sh demo|test|check" >&2; exit 2 ;;
esac

# Build and test needs; GNU Unifont is what the face tests compare the faces with. `check` adds clang and
# its runtime for the sanitizer and fuzzing runs, dpkg-dev, which unpacks the sources of the libraries
# the wheels link statically, and debootstrap and qemu-user for a Debian root the aarch64 wheels run in.
apt_packages=(libfreetype-dev libdeflate-dev zlib1g-dev libgtest-dev unifont fonts-unifont)
[ "$job" = check ] && apt_packages+=(clang libclang-rt-14-dev binutils dpkg-dev debootstrap qemu-user-static)
missing=()
for p in "${apt_packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[ -x .venv/bin/python ] || python3 -m venv .venv
.venv/bin/pip install -q --disable-pip-version-check -r tests/requirements.txt
werror=OFF; [ "${CI:-}" = true ] && werror=ON
.venv/bin/pip install -q --disable-pip-version-check --no-build-isolation \
  -Ccmake.define.RUNEKIT_WERROR=$werror .

if [ "$job" = demo ]; then
  .venv/bin/python examples/demo.py "${@:2}"
  exit
fi
jobs=${RUNEKIT_JOBS:-6}
cmake -S . -B build/core -G Ninja -DRUNEKIT_CORE_TESTS=ON -DRUNEKIT_PYTHON=OFF -DRUNEKIT_WERROR=$werror >/dev/null
cmake --build build/core -j "$jobs"
ctest --test-dir build/core --output-on-failure --no-tests=error -j "$jobs"
.venv/bin/python -m pytest -q tests/python "${@:2}"
if [ "$job" = check ]; then
  echo "== tests done after ${SECONDS}s"
  bash tools/reliability.sh
  echo "== sanitizers and fuzzers done after ${SECONDS}s"
  bash tools/package-check.sh
  echo "== package check done after ${SECONDS}s"
fi
