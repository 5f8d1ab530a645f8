#!/usr/bin/env bash
# Builds the example in examples/ against the library installed under
# <prefix>, once through pkg-config and once through its CMake package, and
# runs both builds: each must load the library and call into it ("OpenDevice
# returned -1" without a timer, 1 with one; the example programs nothing when
# run without arguments). For the prefix /usr nothing points the tools at
# the install: they must find it on their own.
# Usage: check_example.sh <prefix> [extra compiler and linker flags]
set -euo pipefail
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
prefix=$1
flags=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake_args=()
if [ "$prefix" != /usr ]; then
  pc=$(find "$prefix" -path '*/pkgconfig/OstridProgrammer.pc' -print -quit)
  export PKG_CONFIG_PATH=${pc%/*}
  cmake_args+=(-DCMAKE_PREFIX_PATH="$prefix")
fi

# shellcheck disable=SC2046,SC2086 # the flags are lists of words
cc -std=c99 -Wall -Wextra -Werror $flags -o "$work/with-pkg-config" "$examples/ostrid_example.c" \
  $(pkg-config --cflags --libs OstridProgrammer)
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -Werror $flags -o "$work/api-with-pkg-config" "$examples/ostrid_api_example.c" \
  $(pkg-config --cflags --libs OstridProgrammer)
libdir=$(pkg-config --variable=libdir OstridProgrammer)

if ! cmake -S "$examples" -B "$work/with-cmake" "${cmake_args[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror $flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" > "$work/cmake.log" 2>&1 ||
  ! cmake --build "$work/with-cmake" >> "$work/cmake.log" 2>&1; then
  cat "$work/cmake.log"
  echo "FAIL: the example does not build with find_package(OstridProgrammer)"
  exit 1
fi

status=0
# The pkg-config build finds a library outside the loader's folders only
# through LD_LIBRARY_PATH; CMake records the folder in the program.
for build in "with-pkg-config:LD_LIBRARY_PATH=$libdir" "with-cmake/ostrid_example:"; do
  program="$work/${build%%:*}"
  set +e
  # shellcheck disable=SC2086 # an assignment or nothing
  out=$(env ${build#*:} "$program" 2> "$work/stderr")
  result=$?
  set -e
  case "$result:$out" in
  "1:OpenDevice returned -1" | "0:OpenDevice returned 1") echo "${build%%:*}: $out" ;;
  *)
    echo "FAIL: the example built ${build%%:*} ended with $result: $out $(cat "$work/stderr")"
    status=1
    ;;
  esac
done
# The handle-based interface: 0 with a timer programmed, else 1 and the
# status with its reason.
for build in "api-with-pkg-config:LD_LIBRARY_PATH=$libdir" "with-cmake/ostrid_api_example:"; do
  program="$work/${build%%:*}"
  set +e
  # shellcheck disable=SC2086 # an assignment or nothing
  env ${build#*:} "$program" 2> "$work/stderr"
  result=$?
  set -e
  case "$result:$(cat "$work/stderr")" in
  "0:" | "1:no timer present fits the names given: no HID interface carries the timer's identity"* |\
    "1:more than one timer fits the names given: "* | "1:this user may not open the timer: "*)
    echo "${build%%:*}: exit $result $(cat "$work/stderr")" ;;
  *)
    echo "FAIL: the example built ${build%%:*} ended with $result: $(cat "$work/stderr")"
    status=1
    ;;
  esac
done
exit $status
