#!/usr/bin/env bash
# Builds Ostrid_Timer with its library and pictures, then starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" run

cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release \
  -DOSTRID_BUILD_TESTS=OFF -DOSTRID_BUILD_BENCHMARKS=OFF
cmake --build "$root/build-release" -j"$(nproc)" --target Ostrid_Timer
exec "$root/build-release/app/Ostrid_Timer" "$@"
