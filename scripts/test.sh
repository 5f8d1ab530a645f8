#!/usr/bin/env bash
# Builds and runs every test: a strict build (warnings are errors), a build
# under AddressSanitizer and UndefinedBehaviorSanitizer, the tests of threads
# under ThreadSanitizer, the Windows cross-builds of the library, whose
# 64-bit programs run under Wine, the
# Windows program with its installer (installed, run and uninstalled under
# Wine, and driven under Wine against the emulated timer), and the Debian
# package, checked by lintian, installed, run and removed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
cd "$root"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
jobs=$(nproc)

# Every compiler runs through ccache, whose objects stay outside the clone
# (${XDG_CACHE_HOME:-$HOME/.cache}/ccache): a later run, in this clone or a
# fresh one, compiles only what changed. Paths are taken relative to the
# clone and the working folder is left out of the hash, so that the objects
# of a clone elsewhere fit too.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  ccache --zero-stats >/dev/null
fi

# The build folder of each preset is build-<preset>; more arguments go to the
# configure step, more ctest options to the run.
build() {
  cmake --preset "$1" "${@:2}"
  cmake --build --preset "$1" -j"$jobs"
}
run_tests() {
  ctest --preset "$1" -j"$jobs" "${@:2}"
}

echo "== strict build =="
strict_start=$SECONDS
build ci
run_tests ci
echo "Strict stage: $((SECONDS - strict_start)) s"

echo "== sanitizer build =="
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
sanitizer_start=$SECONDS
build asan
run_tests asan
echo "Sanitizer stage: $((SECONDS - sanitizer_start)) s"

# The tests of threads (label tsan) under ThreadSanitizer: only what they
# need is built.
echo "== thread sanitizer build =="
tsan_start=$SECONDS
build tsan
run_tests tsan
echo "Thread sanitizer stage: $((SECONDS - tsan_start)) s"

echo "== Windows cross-builds =="
windows_start=$SECONDS
build win32
run_tests win32
# The wine stage runs the strict build's hidraw emulator.
build win64 -DOSTRID_HIDRAW_EMULATOR="$root/build-ci/tests/hidraw/hidraw_emulator"
(
  # One Wine prefix for the run, in a folder of its own that also serves as
  # Wine's home; one Wine server kept alive across the tests. No display, no
  # Mono or Gecko installers, no menu entries. The wine stage's tests start
  # Wine servers of their own, inside namespaces, and run after this one.
  session=$(mktemp -d)
  trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$session"' EXIT
  mkdir -p "$session/prefix" "$session/home"
  export WINEPREFIX="$session/prefix" HOME="$session/home"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  wineserver -p
  boot_start=$SECONDS
  if ! wineboot -i >"$session/wineboot.log" 2>&1; then
    cat "$session/wineboot.log" >&2
    exit 1
  fi
  echo "Wine prefix ready in $((SECONDS - boot_start)) s"
  run_tests win64 -LE wine
)
# The DLL against the emulated timer through Wine's HID stack.
wine_start=$SECONDS
run_tests win64 -L wine
echo "Wine stage: $((SECONDS - wine_start)) s"
echo "Windows stage: $((SECONDS - windows_start)) s"

echo "== Windows program =="
# Qt for mingw-w64 is built once into its cache (scripts/qt-mingw.sh); then the
# program, its installer and zip. Its tests read the program's folder,
# install, run and uninstall the installer under Wine in a prefix and on a
# virtual display of their own, and drive the program under Wine against the
# emulated timer of the strict build (its hidraw_emulator).
windows_app_start=$SECONDS
bash "$root/scripts/windows-app.sh" -j"$jobs"
run_tests win64-app
echo "Windows program stage: $((SECONDS - windows_app_start)) s"

echo "== Debian package =="
package_start=$SECONDS
bash "$root/scripts/package.sh"
bash "$root/tests/package/check_package.sh" "$root"/build-deb/ostrid-timer_*.deb "$root/build-ci"
echo "Debian package stage: $((SECONDS - package_start)) s"
if command -v ccache >/dev/null; then
  ccache --show-stats | grep -E 'Hits|Misses' || true
fi
