#!/usr/bin/env bash
# Prepares a Debian root of another architecture in which its Python runs under qemu-user, without
# binfmt_misc or chroot: debootstrap fetches the packages, which are unpacked as they are (nothing runs at
# install time), and programs run as `qemu-ARCH-static -L ROOT ROOT/usr/bin/...`. Prints the root.
#   tools/qemu-root.sh ARCH [SUITE]
# SUITE is a Debian release (default this machine's); each has its own Python version. Made once under
# build/qemu/ARCH-SUITE and kept; remove the directory to remake it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=$1 suite=${2:-$(. /etc/os-release && echo "$VERSION_CODENAME")}
case "$arch" in aarch64) debian_arch=arm64 ;; *) echo "no Debian root for $arch" >&2; exit 2 ;; esac
out=$root/build/qemu/$arch-$suite
if [ ! -f "$out/.made" ]; then
  rm -rf "$out" && mkdir -p "$out"
  debootstrap --foreign --arch="$debian_arch" --variant=minbase --include=python3,libpython3-stdlib \
    "$suite" "$out" http://deb.debian.org/debian >"$out.log" 2>&1 || { cat "$out.log" >&2; exit 1; }
  for deb in "$out"/var/cache/apt/archives/*.deb; do dpkg-deb -x "$deb" "$out"; done
  rm -f "$out"/var/cache/apt/archives/*.deb
  touch "$out/.made"
fi
echo "$out"
