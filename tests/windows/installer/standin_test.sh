#!/usr/bin/env bash
# upgrade_test.sh and running_tool_test.sh over packages of stand-ins for the
# program and the tool (standin/), made here by the project's packaging with
# the cross toolchain: the installer's upgrades, components, PATH entry,
# refusals while the tool runs, and uninstall, tested in builds without the
# program.
# First the stand-in installer's own version resource and manifest, read back
# with <windres> (../CheckResources.cmake).
#   standin_test.sh <toolchain file> <windres> <build folder> <version> <screenshot folder>
# Exits 77 with one line where the machine cannot run it.
set -euo pipefail
toolchain=$1 windres=$2 build=$3 version=$4 shots=$5
here=$(cd "$(dirname "$0")" && pwd)
command -v makensis >/dev/null || {
  echo "skipped: no makensis on this machine: the installer cannot be made here"
  exit 77
}
rm -rf "$build"
mkdir -p "$build"
log=$build/standin.log
{
  cmake -S "$here/standin" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DOSTRID_STANDIN_VERSION="$version" &&
    cmake --build "$build" &&
    (cd "$build" && cpack)
} >"$log" 2>&1 || {
  cat "$log"
  echo "FAIL: the stand-in packages could not be made" >&2
  exit 1
}
cmake -DFILE="$build/OstridTimer-$version-win64.exe" -DWINDRES="$windres" -DVERSION="$version" \
  "-DVALUES=FileVersion=$version.0|ProductVersion=$version|CompanyName=Ostrid|ProductName=Ostrid Timer|FileDescription=Ostrid Timer $version Setup|OriginalFilename=OstridTimer-$version-win64.exe" \
  -DMANIFEST=installer -P "$here/../CheckResources.cmake" || exit 1
bash "$here/upgrade_test.sh" "$build/OstridTimer-$version-win64.exe" \
  "$build/OstridTimer-$version-win64.zip" "$version" "$shots" || exit $?
exec bash "$here/running_tool_test.sh" "$build/OstridTimer-$version-win64.exe" "$version"
