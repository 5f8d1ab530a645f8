#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# The one place the package list lives; packages already present are skipped.
#
#   deps.sh          everything: the program, the tests, the Windows builds
#   deps.sh run      only what building and starting the program needs
set -euo pipefail

# Building the library, the program and the tool, and running the program.
run_packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev
  libhidapi-dev
  help2man nlohmann-json3-dev
  fonts-dejavu-core
  # Metric-compatible with Arial and Courier New: the windows' captions are
  # laid out for those widths.
  fonts-liberation
)

test_packages=(
  # ostrid-mqtt and its broker stage: a real broker and its clients, a CA
  # made by the test, the tests in Debian's pytest with paho-mqtt.
  libmosquitto-dev libcli11-dev mosquitto mosquitto-clients openssl
  python3-pytest python3-paho-mqtt
  # Keeps compiled objects outside the clone, for the next run of the tests.
  ccache
  libfuse3-dev
  libgtest-dev libbenchmark-dev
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
  # The Python package: its tests with Debian's pytest, pip installing it
  # offline into a venv with Debian's setuptools and wheel (the .whl files
  # in /usr/share/python-wheels that a venv installs from).
  python3 python3-pytest python3-setuptools python3-wheel python3-venv python3-pip python3-wheel-whl
)

case "${1:-all}" in
  run) packages=("${run_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: deps.sh [run]" >&2
    exit 2
    ;;
esac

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
