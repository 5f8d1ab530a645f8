#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# The one place the package list lives; packages already present are skipped.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  # Keeps compiled objects outside the clone, for the next run of the tests.
  ccache
  qt6-base-dev libgl-dev
  libhidapi-dev
  libfuse3-dev
  libgtest-dev libbenchmark-dev
  help2man nlohmann-json3-dev
  fonts-dejavu-core
  # Metric-compatible with Arial and Courier New: the windows' captions are
  # laid out for those widths.
  fonts-liberation
  binutils
  # The Windows cross-builds (win32 thread model: no winpthread DLL to ship)
  # and 64-bit Wine to run their tests. Never the 32-bit Wine packages: they
  # break 64-bit Wine here.
  g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32
  wine wine64
  # The Windows program: Qt cross-built from Debian's source (scripts/qt-mingw.sh)
  # with the posix-model compilers and Ninja; the installer made by NSIS; its
  # tests on a virtual display, driven and photographed from outside.
  g++-mingw-w64-x86-64-posix ninja-build dpkg-dev perl
  nsis zip unzip
  xvfb x11-utils xdotool imagemagick
  # The windows read as a screen reader reads them: a session bus, the
  # accessibility bus and registry, and Python's AT-SPI bindings.
  dbus at-spi2-core python3-pyatspi
  # The Debian package: cpack's dependency search (dpkg-shlibdeps, file), its
  # checks, and the validators of the desktop entry and the metainfo.
  dpkg-dev file lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root, or install them first)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Waits for another apt run to finish instead of failing on its lock.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
