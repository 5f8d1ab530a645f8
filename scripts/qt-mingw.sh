#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows (mingw-w64, posix thread model) from Debian's
# own qt6-base source, the same version as the machine's Qt, and prints the
# folder it is installed in. Only Core, Gui, Widgets, Test and the Windows
# platform and style plugins; the third-party libraries Qt bundles; the
# machine's Qt provides the build tools (moc, rcc, uic).
#
# The build is kept in a cache folder outside the clone, keyed by the Qt
# version and the configure options, and reused when present:
#   OSTRID_QT_MINGW_CACHE  (default: ${XDG_CACHE_HOME:-$HOME/.cache}/ostrid-timer)
# It takes about 40 minutes on two cores the first time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${OSTRID_QT_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrid-timer}

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
upstream=${version%%+*}
upstream=${upstream%%-*}

options=(
  -DBUILD_SHARED_LIBS=ON
  -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_GENERATE_SBOM=OFF
  -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_xml=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
  # qwindows.dll fails to link against mingw-w64 10's DirectWrite 3 headers.
  -DFEATURE_directwrite3=OFF
  # Debian's source leaves out the Wintab headers (their licence forbids
  # changes), which the Windows plugin's tablet support needs.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
)
key=$(printf '%s\n' "$version" "${options[@]}" "$(x86_64-w64-mingw32-g++-posix --version | head -1)" |
  sha256sum | cut -c1-12)
prefix="$cache/qt-$upstream-mingw64-$key"

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
# One build at a time: a second caller waits for the first one's result.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

{
  echo "Building Qt $version for mingw-w64 into $prefix (about 40 minutes on two cores)"
  # Debian's source packages come through apt once a deb-src list stands
  # beside the machine's own: made from those entries, nothing else.
  if ! apt-get source --print-uris -qq "qt6-base=$version" >/dev/null 2>&1; then
    bash "$root/scripts/deb-src.sh"
  fi
  # The build tree stays in the cache until Qt is installed, so that a build
  # that was stopped goes on where it stopped.
  work="$cache/build-$key"
  mkdir -p "$work"
  # apt fetches as its own user, which needs to write where it downloads.
  chmod 755 "$work"
  if [ ! -d "$work/src" ]; then
    rm -rf "$work/dl"
    mkdir "$work/dl"
    if id _apt >/dev/null 2>&1; then chown _apt "$work/dl"; fi
    (cd "$work/dl" && apt-get source -qq --download-only "qt6-base=$version" &&
      dpkg-source -x --no-check ./*.dsc ../src.part >/dev/null && mv ../src.part ../src)
  fi
  start=$SECONDS
  rm -rf "$prefix"
  # Qt remembers its toolchain file as the one to chain-load: a copy kept
  # with Qt outlives the clone it came from.
  mkdir -p "$prefix/toolchain"
  cp "$root/cmake/toolchains/mingw-w64.cmake" "$root/cmake/toolchains/mingw-w64-x86_64-posix.cmake" \
    "$prefix/toolchain/"
  cmake -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain/mingw-w64-x86_64-posix.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "${options[@]}" >"$work/configure.log" 2>&1 || {
    tail -50 "$work/configure.log"
    exit 1
  }
  cmake --build "$work/build" -j"$(nproc)" >"$work/build.log" 2>&1 || {
    tail -80 "$work/build.log"
    exit 1
  }
  cmake --install "$work/build" >/dev/null
  touch "$prefix/.complete"
  rm -rf "$work"
  echo "Qt built in $((SECONDS - start)) s"
} >&2
echo "$prefix"
