#!/usr/bin/env bash
# Prepares a manylinux2014 build for one architecture (x86_64 or aarch64): zig from PyPI as the C and C++
# compiler for glibc 2.17, and the static libraries the module links, built from Debian's source packages
# of the suites this machine uses (signed by the archive key, the same versions as its -dev packages).
# Leaves in build/manylinux/ARCH/ the compiler wrappers (bin/) and the libraries (prefix/), and prints
# the environment and CMake definitions of the module's build, one per line (NAME=VALUE).
#   tools/manylinux.sh ARCH ZIG [tests]
# ZIG is the zig executable. With `tests`, GoogleTest and zlib are built too, for the core tests, and
# named in the definitions. Each library is built once per architecture and kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=$1 zig=$2 with_tests=${3:-}
case "$arch" in x86_64|aarch64) ;; *) echo "unknown architecture $arch" >&2; exit 2 ;; esac
out=$root/build/manylinux/$arch
bin=$out/bin prefix=$out/prefix
mkdir -p "$bin" "$prefix/lib" "$prefix/include"

# The baseline CPU of the architecture: the faster paths are chosen at run time where they exist.
target=(-target "$arch-linux-gnu.2.17" -mcpu=baseline)
for tool in cc c++; do
  printf '#!/bin/sh\nexec "%s" %s %s "$@"\n' "$zig" "$tool" "${target[*]}" >"$bin/$tool"
done
for tool in ar ranlib; do printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$zig" "$tool" >"$bin/$tool"; done
chmod +x "$bin"/*

# Debian's source packages, fetched with a private apt state so the machine's own lists stay as they are.
sources=$root/build/debian-sources
fetch_source() {  # Debian source package name [suite] -> prints its unpacked directory
  local apt=$sources/apt
  local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoDropPrivs=true
              -o APT::Sandbox::User=root)
  if [ ! -d "$apt/lists/partial" ]; then
    mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache"
    for f in /etc/apt/sources.list.d/*.sources; do
      sed 's/^Types: deb$/Types: deb-src/' "$f" >"$apt/sources/$(basename "$f")"
    done
    apt-get "${opts[@]}" update -qq >&2
  fi
  if [ ! -d "$sources/$1" ]; then
    (cd "$sources" && rm -rf "$1.tmp" && mkdir "$1.tmp" && cd "$1.tmp" \
      && apt-get "${opts[@]}" ${2:+-t "$2"} source -qq --download-only "$1" >&2 \
      && dpkg-source -x --skip-debianization "$(ls ./*.dsc)" tree >/dev/null 2>&1 \
      && mv tree "../$1") && rm -rf "$sources/$1.tmp"
  fi
  echo "$sources/$1"
}

cflags=(-O2 -fPIC -fvisibility=hidden)

build_libdeflate() {  # only what inflating needs is used; the archive holds the whole library
  local src
  src=$(fetch_source libdeflate)
  local work=$out/work/libdeflate
  rm -rf "$work" && mkdir -p "$work"
  for c in "$src"/lib/*.c "$src"/lib/x86/*.c "$src"/lib/arm/*.c; do
    "$bin/cc" "${cflags[@]}" -I"$src" -c "$c" -o "$work/$(basename "$(dirname "$c")")-$(basename "$c" .c).o"
  done
  "$bin/ar" rcs "$prefix/lib/libdeflate.a" "$work"/*.o
  cp "$src/libdeflate.h" "$prefix/include/"
}

build_freetype() {  # the TrueType driver, its sfnt tables and the anti-aliasing rasteriser, nothing else
  local src
  src=$(fetch_source freetype)
  local work=$out/work/freetype
  rm -rf "$work" && mkdir -p "$work/config"
  cat >"$work/config/runekit-modules.h" <<'EOF'
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
EOF
  # No compressed or bitmap formats: the faces are plain TrueType, so FreeType needs no zlib of its own.
  sed -e 's|^#define FT_CONFIG_OPTION_USE_ZLIB|/* & */|' -e 's|^#define FT_CONFIG_OPTION_USE_LZW|/* & */|' \
    "$src/include/freetype/config/ftoption.h" >"$work/config/runekit-options.h"
  local units=(base/ftsystem base/ftinit base/ftdebug base/ftbase base/ftbitmap truetype/truetype sfnt/sfnt smooth/smooth)
  for unit in "${units[@]}"; do
    "$bin/cc" "${cflags[@]}" -DFT2_BUILD_LIBRARY '-DFT_CONFIG_MODULES_H=<runekit-modules.h>' \
      '-DFT_CONFIG_OPTIONS_H=<runekit-options.h>' \
      -I"$work/config" -I"$src/include" -c "$src/src/$unit.c" -o "$work/${unit//\//-}.o"
  done
  "$bin/ar" rcs "$prefix/lib/libfreetype.a" "$work"/*.o
  rm -rf "$prefix/include/freetype2" && mkdir -p "$prefix/include/freetype2"
  cp -r "$src/include/ft2build.h" "$src/include/freetype" "$prefix/include/freetype2/"
}

build_zlib() {  # what the core tests compress their own faces with; the release's own version will do
  local src
  src=$(fetch_source zlib "$(. /etc/os-release && echo "$VERSION_CODENAME")")
  local work=$out/work/zlib
  rm -rf "$work" && mkdir -p "$work"
  for c in "$src"/*.c; do "$bin/cc" "${cflags[@]}" -DHAVE_UNISTD_H -c "$c" -o "$work/$(basename "$c" .c).o"; done
  "$bin/ar" rcs "$prefix/lib/libz.a" "$work"/*.o
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
}

build_googletest() {
  local src
  src=$(fetch_source googletest)/googletest
  local work=$out/work/googletest
  rm -rf "$work" && mkdir -p "$work"
  for unit in gtest-all gtest_main; do
    "$bin/c++" -O2 -std=c++17 -I"$src/include" -I"$src" -c "$src/src/$unit.cc" -o "$work/$unit.o"
    "$bin/ar" rcs "$prefix/lib/lib${unit/-all/}.a" "$work/$unit.o"
  done
  rm -rf "$prefix/include/gtest" && cp -r "$src/include/gtest" "$prefix/include/"
}

# Each library the module links statically: add a name here and a build_NAME above.
static_libraries=(libdeflate freetype)
[ "$with_tests" = tests ] && static_libraries+=(zlib googletest)
for library in "${static_libraries[@]}"; do
  stamp=$prefix/.$library.built
  [ -f "$stamp" ] && [ "$stamp" -nt "$0" ] && continue
  "build_$library"
  touch "$stamp"
done

echo "CC=$bin/cc"
echo "CXX=$bin/c++"
if [ "$arch" != "$(uname -m)" ]; then
  # A cross build: the wheel's platform tag, and CMake told it builds for another machine.
  echo "_PYTHON_HOST_PLATFORM=linux-$arch"
  echo "cmake.define.CMAKE_SYSTEM_NAME=Linux"
  echo "cmake.define.CMAKE_SYSTEM_PROCESSOR=$arch"
fi
echo "cmake.define.CMAKE_AR=$bin/ar"
echo "cmake.define.CMAKE_RANLIB=$bin/ranlib"
echo "cmake.define.FREETYPE_INCLUDE_DIR_ft2build=$prefix/include/freetype2"
echo "cmake.define.FREETYPE_INCLUDE_DIR_freetype2=$prefix/include/freetype2"
echo "cmake.define.FREETYPE_LIBRARY=$prefix/lib/libfreetype.a"
echo "cmake.define.LIBDEFLATE_INCLUDE_DIR=$prefix/include"
echo "cmake.define.LIBDEFLATE_LIBRARY=$prefix/lib/libdeflate.a"
if [ "$with_tests" = tests ]; then
  echo "cmake.define.ZLIB_INCLUDE_DIR=$prefix/include"
  echo "cmake.define.ZLIB_LIBRARY=$prefix/lib/libz.a"
  echo "cmake.define.GTEST_INCLUDE_DIR=$prefix/include"
  echo "cmake.define.GTEST_LIBRARY=$prefix/lib/libgtest.a"
  echo "cmake.define.GTEST_MAIN_LIBRARY=$prefix/lib/libgtest_main.a"
fi
