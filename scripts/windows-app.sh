#!/usr/bin/env bash
# Builds Ostrid_Timer.exe for 64-bit Windows and packs it: the installer
# build-win64-app/OstridTimer-<version>-win64.exe and the portable zip
# build-win64-app/OstridTimer-<version>-win64.zip. Qt for mingw-w64 comes from
# scripts/qt-mingw.sh (built once, about 40 minutes on two cores, then kept
# in its cache). Run scripts/deps.sh first, or let scripts/test.sh do it.
#   bash scripts/windows-app.sh [-jN]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:--j$(nproc)}
cd "$root"

OSTRID_QT_MINGW_PREFIX=$(bash "$root/scripts/qt-mingw.sh")
export OSTRID_QT_MINGW_PREFIX
# A build folder configured for another Qt folder starts afresh.
cache=build-win64-app/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qxF "OSTRID_QT_MINGW_PREFIX:PATH=$OSTRID_QT_MINGW_PREFIX" "$cache"; then
  rm -rf build-win64-app
fi
cmake --preset win64-app
cmake --build --preset win64-app "$jobs"
(cd build-win64-app && cpack)
ls -l build-win64-app/OstridTimer-*-win64.exe build-win64-app/OstridTimer-*-win64.zip
