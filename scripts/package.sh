#!/usr/bin/env bash
# Builds the Debian package ostrid-timer_<version>_<arch>.deb in build-deb/:
# a build for the prefix /usr with Debian's compiler and linker flags (the
# hardening ones included), tests and benchmarks left out, packed by cpack.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"

# As Debian's own package builds do: the flags from dpkg-buildflags, the
# preprocessor ones added to the compilers' (CMake reads no CPPFLAGS).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS

build="$root/build-deb"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DOSTRID_BUILD_TESTS=OFF -DOSTRID_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/ostrid-timer_*.deb
(cd "$build" && cpack -G DEB)
ls "$build"/ostrid-timer_*.deb
