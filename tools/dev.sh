#!/usr/bin/env bash
# Everything a fresh machine needs, then one job: `demo` renders the showcase, `test` runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Build and test needs; clang and its runtime serve the sanitizer and fuzzing runs.
apt_packages=(libfreetype-dev libdeflate-dev zlib1g-dev libgtest-dev clang libclang-rt-14-dev binutils)
missing=()
for p in "${apt_packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

[ -x .venv/bin/python ] || python3 -m venv .venv
.venv/bin/pip install -q --disable-pip-version-check -r tests/requirements.txt
werror=OFF; [ "${CI:-}" = true ] && werror=ON
.venv/bin/pip install -q --disable-pip-version-check --no-build-isolation \
  -Ccmake.define.RUNEKIT_WERROR=$werror .

case "${1:-}" in
  demo)
    .venv/bin/python examples/demo.py "${@:2}"
    ;;
  test)
    cmake -S . -B build/core -G Ninja -DRUNEKIT_CORE_TESTS=ON -DRUNEKIT_PYTHON=OFF -DRUNEKIT_WERROR=$werror >/dev/null
    cmake --build build/core
    ctest --test-dir build/core --output-on-failure --no-tests=error
    .venv/bin/python -m pytest -q tests/python "${@:2}"
    if [ -z "${RUNEKIT_QUICK:-}" ]; then
      bash tools/reliability.sh
      bash tools/package-check.sh
    fi
    ;;
  *)
    echo "usage: tools/dev.sh demo|test" >&2
    exit 2
    ;;
esac
