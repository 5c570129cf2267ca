#!/usr/bin/env bash
# Cross-builds the core tests for another architecture with the wheels' toolchain (tools/manylinux.sh)
# and runs them under qemu-user in a Debian root of it (tools/qemu-root.sh).
#   tools/qemu-core-tests.sh ARCH ZIG
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=$1 zig=$2
qroot=$(bash "$root/tools/qemu-root.sh" "$arch")
envs=() defines=()
while IFS= read -r line; do
  case $line in cmake.define.*) defines+=("-D${line#cmake.define.}") ;; *) envs+=("$line") ;; esac
done < <(bash "$root/tools/manylinux.sh" "$arch" "$zig" tests)
build=$root/build/qemu-core/$arch
jobs=${RUNEKIT_JOBS:-6}
env "${envs[@]}" cmake -S "$root" -B "$build" -G Ninja -DRUNEKIT_CORE_TESTS=ON -DRUNEKIT_PYTHON=OFF \
  -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$arch" "${defines[@]}" \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-$arch-static;-L;$qroot" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
