#!/usr/bin/env bash
# Builds and runs every test twice: a strict build (warnings are errors) and a
# build under AddressSanitizer and UndefinedBehaviorSanitizer; then builds the
# Debian package and checks it: lintian, install, run, remove.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
jobs=$(nproc)

build_and_test() {
  local dir=$1
  shift
  cmake -S "$root" -B "$root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRID_WERROR=ON "$@"
  cmake --build "$root/$dir" -j"$jobs"
  ctest --test-dir "$root/$dir" --output-on-failure -j"$jobs"
}

echo "== strict build =="
build_and_test build-ci

echo "== sanitizer build =="
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build_and_test build-asan -DOSTRID_SANITIZE=ON -DOSTRID_BUILD_BENCHMARKS=OFF

echo "== Debian package =="
package_start=$SECONDS
bash "$root/scripts/package.sh"
bash "$root/tests/package/check_package.sh" "$root"/build-deb/ostrid-timer_*.deb "$root/build-ci"
echo "Debian package stage: $((SECONDS - package_start)) s"
