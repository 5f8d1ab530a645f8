"""Timer.mode() against a C loop of ostrid_mode() and against a subprocess
of ostridctl per program.

  python3 bench/python/bench_mode.py [BUILD]      (default build-ci)

Over the virtual device (libostrid_virtual.so, the library's own objects):
the package's time per Timer.mode(3, 3600000, 100), and api_bench's
BM_ApiMode, the same call from C (bench/device/api_bench.cpp); their
difference is the Python layer's. Run inside the hidraw stage's namespace with the emulator serving
(tests/hidraw/run_in_namespace.sh BUILD/tests/hidraw/hidraw_emulator --
python3 bench/python/bench_mode.py BUILD), it also times Timer.mode() over
the real library and `ostridctl mode 3` as a subprocess against the
emulated timer. Prints medians of several rounds, in microseconds."""

from __future__ import annotations

import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-ci").resolve()
ROUNDS = 7

CHILD = r"""
import ctypes, statistics, sys, time
import ostrid
from ostrid import _library
lib = _library.LIB
if hasattr(lib, "ostrid_virtual_plug"):
    lib.ostrid_virtual_reset(); lib.ostrid_virtual_plug()
calls = int(sys.argv[1])
rounds = []
with ostrid.open() as timer:
    mode = timer.mode
    for _ in range(3):
        mode(3, 3600000, 100)
    for _ in range(int(sys.argv[2])):
        start = time.perf_counter()
        for _ in range(calls):
            mode(3, 3600000, 100)
        rounds.append((time.perf_counter() - start) / calls * 1e6)
print(statistics.median(rounds))
"""


def python_mode(library: Path, calls: int) -> float:
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python" / "src"), OSTRID_LIBRARY=str(library))
    out = subprocess.run([sys.executable, "-c", CHILD, str(calls), str(ROUNDS)], env=env, check=True,
                         capture_output=True, text=True).stdout
    return float(out)


def c_mode() -> float:
    out = subprocess.run(
        [str(BUILD / "bench" / "device" / "api_bench"), "--benchmark_filter=BM_ApiMode$",
         "--benchmark_format=json", f"--benchmark_repetitions={ROUNDS}"],
        check=True, capture_output=True, text=True,
    ).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3}
    return statistics.median(b["real_time"] * unit[b["time_unit"]] for b in runs)


def ostridctl_mode(calls: int) -> float:
    ctl = [str(BUILD / "app" / "ostridctl"), "mode", "3", "--t1", "3600000", "--t2", "100"]
    rounds = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        for _ in range(calls):
            subprocess.run(ctl, check=True, stdout=subprocess.DEVNULL)
        rounds.append((time.perf_counter() - start) / calls * 1e6)
    return statistics.median(rounds)


def main() -> None:
    python_virtual = python_mode(BUILD / "tests" / "python" / "libostrid_virtual.so", 20000)
    c_virtual = c_mode()
    print("over the virtual device (the library's objects, no I/O):")
    print(f"  C loop of ostrid_mode()          {c_virtual:9.2f} us per program")
    print(f"  Python Timer.mode()              {python_virtual:9.2f} us per program")
    print(f"  the Python layer                 {python_virtual - c_virtual:9.2f} us per call")
    if Path("/dev/hidraw1").exists():
        python_real = python_mode(BUILD / "app" / "libOstridProgrammer.so.1", 200)
        ctl = ostridctl_mode(20)
        print("against the emulated timer (hidapi, FUSE):")
        print(f"  Python Timer.mode()              {python_real:9.1f} us per program")
        print(f"  subprocess ostridctl mode 3      {ctl:9.1f} us per program ({ctl / python_real:.1f} times)")
    else:
        print("(no emulated timer: run inside the hidraw stage's namespace for the ostridctl comparison)")


if __name__ == "__main__":
    main()
