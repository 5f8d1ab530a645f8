#!/usr/bin/env bash
# Installs the build into a fresh prefix as an unprivileged user and checks
# that every file landed inside the prefix, where it belongs, and that the
# install works from there: a user's own install must neither need nor touch
# system folders.
# Usage: prefix_install.sh <build folder>
# Environment (set by the test): OSTRID_LIBDIR, OSTRID_APP_ID, OSTRID_VERSION,
# OSTRID_APP and OSTRID_CTL (1 when the program or the command-line tool is
# built), OSTRID_SHOW_PROBE (the probe library that reports the program's
# first window), OSTRID_PRELOAD_FIRST and OSTRID_EXAMPLE_FLAGS (sanitizer
# builds).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT
manifest="$build/install_manifest.txt"

if [ "$(id -u)" -eq 0 ]; then
  # As root, install as nobody, keeping only the right to read and search
  # any folder: the build folder may lie where nobody could not reach it (a
  # clone in root's home), but writing anywhere outside the prefix still
  # fails as it does for any user. no_setuid_fixup lets access() honour that
  # right too (CMake asks it whether a file is there); no_new_privs keeps a
  # set-user-ID program from making the run root again. The install's list
  # of files, written into the build folder, is made writable beforehand.
  # A compiler cache of root's (CCACHE_DIR) is not nobody's to write: the
  # example's compiles as nobody get one of their own in the home.
  chown 65534:65534 "$prefix" "$home"
  : > "$manifest"
  chmod 666 "$manifest"
  run=(setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs --securebits=+no_setuid_fixup
    --inh-caps=-all,+dac_read_search --ambient-caps=-all,+dac_read_search
    env HOME="$home" XDG_RUNTIME_DIR="$home" CCACHE_DIR="$home/ccache")
  if ! "${run[@]}" test -r "$build" -a -x "$build" -a ! -w /; then
    echo "FAIL: as nobody, the build folder cannot be read, or / can be written"
    exit 1
  fi
else
  run=(env HOME="$home" XDG_RUNTIME_DIR="$home")
fi
chmod 700 "$home"

"${run[@]}" cmake --install "$build" --prefix "$prefix/usr" > "$prefix.log" 2>&1 || {
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAIL: the install into a user's prefix failed"
  exit 1
}
rm -f "$prefix.log"

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

while IFS= read -r file; do
  case "$file" in
  "$prefix"/usr/*) ;;
  *) fail "installed outside the prefix: $file" ;;
  esac
done < "$manifest"
if [ "$(wc -l < "$manifest")" -lt 2 ]; then
  fail "the install listed no files"
fi

# Where each file belongs.
lib=$OSTRID_LIBDIR
id=$OSTRID_APP_ID
expected=(
  lib/udev/rules.d/70-ostrid-timer.rules
  "$lib/libOstridProgrammer.so.$OSTRID_VERSION"
  include/OstridProgrammer.h
  include/ostrid.h
  "$lib/pkgconfig/OstridProgrammer.pc"
  "$lib/cmake/OstridProgrammer/OstridProgrammerConfig.cmake"
  "$lib/cmake/OstridProgrammer/OstridProgrammerConfigVersion.cmake"
  "$lib/cmake/OstridProgrammer/OstridProgrammerTargets.cmake"
)
if [ "$OSTRID_APP" = 1 ]; then
  expected+=(lib/python3/dist-packages/ostrid/__init__.py lib/python3/dist-packages/ostrid/py.typed)
fi
# <link>:<the file it leads to>
library="$lib/libOstridProgrammer.so.$OSTRID_VERSION"
links=(
  "$lib/libOstridProgrammer.so.1:$library"
  "$lib/libOstridProgrammer.so:$library"
)
if [ "$OSTRID_APP" = 1 ]; then
  expected+=(
    "$lib/ostrid-timer/Ostrid_Timer"
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    share/man/man1/Ostrid_Timer.1
    share/doc/ostrid-timer/copyright
    share/doc/ostrid-timer/changelog
  )
  for picture in 1 2 3 4 5 6 7 8 9 10 10s; do
    expected+=("$lib/ostrid-timer/$picture.png")
  done
  for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x$size/apps/$id.png")
  done
  links+=(
    "$lib/ostrid-timer/libOstridProgrammer.so.1:$library"
    "bin/Ostrid_Timer:$lib/ostrid-timer/Ostrid_Timer"
  )
fi
if [ "$OSTRID_CTL" = 1 ]; then
  expected+=("$lib/ostrid-timer/ostridctl")
  links+=("bin/ostridctl:$lib/ostrid-timer/ostridctl")
  if command -v help2man > /dev/null; then
    expected+=(share/man/man1/ostridctl.1)
  fi
fi
if [ "${OSTRID_MQTT:-0}" = 1 ]; then
  expected+=("$lib/ostrid-timer/ostrid-mqtt" lib/systemd/system/ostrid-mqtt.service etc/ostrid/mqtt.conf)
  links+=("bin/ostrid-mqtt:$lib/ostrid-timer/ostrid-mqtt")
  if command -v help2man > /dev/null; then
    expected+=(share/man/man1/ostrid-mqtt.1)
  fi
fi
for file in "${expected[@]}"; do
  [ -f "$prefix/usr/$file" ] && [ ! -L "$prefix/usr/$file" ] || fail "no file at <prefix>/$file"
done
# A link names its target relative to itself, so that the install can be
# moved as a whole.
for entry in "${links[@]}"; do
  link="$prefix/usr/${entry%%:*}"
  target="$prefix/usr/${entry#*:}"
  if [ ! -L "$link" ]; then
    fail "no link at <prefix>/${entry%%:*}"
  elif [[ $(readlink "$link") == /* ]]; then
    fail "<prefix>/${entry%%:*} names an absolute path: $(readlink "$link")"
  elif [ "$(realpath "$link")" != "$(realpath "$target")" ]; then
    fail "<prefix>/${entry%%:*} leads to $(realpath "$link"), not to <prefix>/${entry#*:}"
  fi
done

# Started through the links on the PATH, from a folder holding nothing of
# theirs, the commands still find their library and the program its pictures.
if [ "$OSTRID_APP" = 1 ]; then
  out=$(cd / && "${run[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$prefix/usr/bin/Ostrid_Timer" --version 2>&1) || fail "Ostrid_Timer --version failed: $out"
  [ "$out" = "Ostrid_Timer $OSTRID_VERSION" ] || fail "Ostrid_Timer --version printed: $out"

  if [ -n "${OSTRID_SHOW_PROBE:-}" ]; then
    preload="${OSTRID_PRELOAD_FIRST:+$OSTRID_PRELOAD_FIRST }$OSTRID_SHOW_PROBE"
    # Preloaded into the program alone, not into timeout.
    out=$(cd / && "${run[@]}" timeout -k 10 120 env QT_QPA_PLATFORM=offscreen LD_PRELOAD="$preload" \
      "$prefix/usr/bin/Ostrid_Timer" 2>&1) || fail "the installed program's start failed ($?): $out"
    grep -qx "window shown: Ostrid USB Controlled Timer v1.01" <<< "$out" ||
      fail "the installed program did not show its main window: $out"
  fi
fi
if [ "$OSTRID_CTL" = 1 ]; then
  out=$(cd / && "${run[@]}" "$prefix/usr/bin/ostridctl" --version 2>&1) || fail "ostridctl --version failed: $out"
  grep -qF "$OSTRID_VERSION" <<< "$out" || fail "ostridctl --version printed: $out"
fi

# Another program builds against the installed library, both ways.
"${run[@]}" bash "$here/check_example.sh" "$prefix/usr" "${OSTRID_EXAMPLE_FLAGS:-}" || fail "the example"

[ $status -eq 0 ] && echo "installed $(wc -l < "$manifest") files, all inside the prefix and where they belong"
exit $status
