#!/usr/bin/env bash
# The core tests under AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer, the
# module built with clang, then every fuzz target for a short fixed time over its seeds, then random
# calls of the Python layer. Exits non-zero on the first failing stage; all fuzz targets run even when
# one fails, and their findings are kept in build/fuzz-findings.
#   FUZZ_SECONDS   time per fuzz target (default 30)
#   PY_FUZZ_SECONDS, PY_FUZZ_SEED   time and seed of the Python layer fuzz (default 30 s, a fixed seed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-30}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}

core_tests() {  # build dir, sanitizers
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUNEKIT_SANITIZE="$2" \
    -DRUNEKIT_CORE_TESTS=ON -DRUNEKIT_PYTHON=OFF >/dev/null
  cmake --build "$1"
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j "${RUNEKIT_JOBS:-6}"
}
echo "== core tests, address + undefined"
core_tests build/asan address,undefined
echo "== core tests, thread"
core_tests build/tsan thread

# The module is built with g++ everywhere else; clang reads its compile-time tables more strictly.
echo "== module built with clang"
cmake -S . -B build/clang -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DRUNEKIT_PYTHON=ON \
  -DRUNEKIT_WERROR=ON -DPython_EXECUTABLE="$root/.venv/bin/python" >/dev/null
cmake --build build/clang

echo "== fuzz targets, ${seconds}s each"
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz
findings=build/fuzz-findings
rm -rf "$findings"
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The targets run side by side, one process each; their reports follow in the targets' order.
declare -A fuzzer=()
names=()
for target in fuzz/fuzz_*.cpp; do
  name=${target#fuzz/fuzz_}
  name=${name%.cpp}
  names+=("$name")
  args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1
        -artifact_prefix="$findings/$name-")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  seeds=("fuzz/corpus/$name")
  [ "$name" = json ] && seeds+=(tests/data/jsontestsuite/test_parsing)
  mkdir -p "$work/$name"
  # New inputs go to the scratch corpus; the seeds are only read.
  build/fuzz/fuzz_"$name" "${args[@]}" "$work/$name" "${seeds[@]}" >"$work/$name.log" 2>&1 &
  fuzzer[$name]=$!
done
failed=()
for name in "${names[@]}"; do
  if wait "${fuzzer[$name]}"; then
    echo "fuzz_$name: $(grep -o 'number_of_executed_units: [0-9]*' "$work/$name.log" | grep -o '[0-9]*') inputs, no finding"
  else
    tail -n 60 "$work/$name.log"
    cp "$work/$name.log" "$findings/"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi

# A fixed seed unless one is given, so that a run is repeatable; long runs pass their own.
echo "== Python layer fuzz, ${PY_FUZZ_SECONDS:-30}s under -X dev"
.venv/bin/python -X dev tests/python/fuzz_api.py --seconds "${PY_FUZZ_SECONDS:-30}" --seed "${PY_FUZZ_SEED:-20261218}"
