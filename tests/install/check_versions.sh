#!/usr/bin/env bash
# Checks that everything installed under <prefix> that shows the release
# shows the same one: both programs' --version, the library's file name, the
# man pages, the package changelog, the AppStream release, the pkg-config
# file and the CMake package; and that the changelog, the AppStream release
# and the man pages give the same date. With Windows resource scripts (as the
# build writes them), their file and product versions and their manifests'
# versions too.
# Usage: check_versions.sh <version> <desktop id> <prefix> [<script.rc> ...]
#        check_versions.sh <version> <desktop id> --build <build folder> [...]:
#        installs the build into a temporary prefix first and checks that.
set -euo pipefail
version=$1
id=$2
prefix=$3
shift 3
if [ "$prefix" = --build ]; then
  build=$1
  shift
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake --install "$build" --prefix "$prefix" > "$prefix/install.log" 2>&1 || {
    cat "$prefix/install.log"
    echo "FAIL: the install into $prefix failed"
    exit 1
  }
fi
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
# A file's text, gunzipped when the package compressed it.
text() {
  if [ -f "$1.gz" ]; then gzip -dc "$1.gz"; else cat "$1"; fi
}
# Compares what an artefact shows with what it should.
expect() {
  local what=$1 shown=$2 wanted=$3
  if [ "$shown" = "$wanted" ]; then
    echo "$what: $shown"
  else
    fail "$what shows '$shown', expected '$wanted'"
  fi
}

pc=
for candidate in "$prefix"/lib/pkgconfig/OstridProgrammer.pc "$prefix"/lib/*/pkgconfig/OstridProgrammer.pc; do
  if [ -f "$candidate" ]; then
    pc=$candidate
    break
  fi
done
[ -n "$pc" ] || {
  echo "FAIL: no OstridProgrammer.pc under $prefix"
  exit 1
}
libdir=${pc%/pkgconfig/*}
share=$prefix/share

expect "Ostrid_Timer --version" "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/Ostrid_Timer" --version)" \
  "Ostrid_Timer $version"
if [ -e "$prefix/bin/ostridctl" ]; then
  expect "ostridctl --version" "$("$prefix/bin/ostridctl" --version | head -n 1)" "ostridctl $version"
fi
expect "the library" "$(cd "$libdir" && ls libOstridProgrammer.so.*.*.*)" "libOstridProgrammer.so.$version"
expect "OstridProgrammer.pc" "$(sed -n 's/^Version: //p' "$pc")" "$version"
expect "OstridProgrammerConfigVersion.cmake" \
  "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$libdir/cmake/OstridProgrammer/OstridProgrammerConfigVersion.cmake")" \
  "$version"

changelog=$(text "$share/doc/ostrid-timer/changelog")
expect "the changelog's newest entry" "$(head -n 1 <<< "$changelog" | sed -n 's/^ostrid-timer (\([^)]*\)).*/\1/p')" "$version"
# The newest entry's trailer: " -- name <address>  Day, DD Mon YYYY hh:mm:ss +zzzz".
date=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' <<< "$changelog" | head -n 1)
date=$(date -u -d "$date" +%F)

metainfo=$share/metainfo/$id.metainfo.xml
release=$(grep -o '<release [^>]*>' "$metainfo" | head -n 1)
expect "the AppStream release" "$(sed -n 's/.*version="\([^"]*\)".*/\1/p' <<< "$release")" "$version"
expect "the AppStream release date" "$(sed -n 's/.*date="\([^"]*\)".*/\1/p' <<< "$release")" "$date"

month=$(date -u -d "$date" '+%B %Y')
for page in Ostrid_Timer ostridctl; do
  file=$share/man/man1/$page.1
  [ -e "$file" ] || [ -e "$file.gz" ] || {
    [ "$page" = ostridctl ] && [ ! -e "$prefix/bin/ostridctl" ] && continue
    fail "no man page $file"
    continue
  }
  # .TH NAME SECTION "date" "source" "manual": the date and the source's version.
  th=$(text "$file" | grep -m 1 '^\.TH ')
  expect "the man page $page.1" "$(sed -n 's/^\.TH [^ ]* [^ ]* "\([^"]*\)" "[^" ]* \([^" ]*\)".*/\1, \2/p' <<< "$th")" \
    "$month, $version"
done

# The Windows resource scripts: FILEVERSION and PRODUCTVERSION as numbers and
# as texts. The product version text is the release itself, as the list of
# installed programs shows it; a manifest beside a script names the file version.
check_resource() {
  local script=$1
  local numbers=${version//./,}
  expect "$(basename "$script") FILEVERSION" "$(sed -n 's/^FILEVERSION //p' "$script")" "$numbers,0"
  expect "$(basename "$script") FileVersion" \
    "$(sed -n 's/.*VALUE "FileVersion", "\(.*\)"$/\1/p' "$script")" "$version.0"
  expect "$(basename "$script") PRODUCTVERSION" "$(sed -n 's/^PRODUCTVERSION //p' "$script")" "$numbers,0"
  expect "$(basename "$script") ProductVersion" \
    "$(sed -n 's/.*VALUE "ProductVersion", "\(.*\)"$/\1/p' "$script")" "$version"
  local manifest=${script%.rc}.manifest
  if [ -f "$manifest" ]; then
    expect "$(basename "$manifest") version" \
      "$(tr '\n' ' ' < "$manifest" | grep -o '<assemblyIdentity type="win32" name="Ostrid[^>]*version="[^"]*"' |
        sed 's/.*version="//; s/"$//')" "$version.0"
  fi
}
for script in "$@"; do
  check_resource "$script"
done
exit $status
