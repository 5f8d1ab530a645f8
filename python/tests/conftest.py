"""What the package's tests share: the build's programs and libraries, the
emulated timer (hidraw_emulator, inside run_in_namespace.sh's namespaces)
and the virtual device (libostrid_virtual.so in a process of its own).

OSTRID_BUILD names the strict build (default: build-ci beside python/). The
package is imported from the source tree, over the build's
libOstridProgrammer.so.1 against the emulated timer."""

from __future__ import annotations

import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import Dict, Iterator, List, Sequence

import pytest

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent / "src"
ROOT = HERE.parent.parent
BUILD = Path(os.environ.get("OSTRID_BUILD", ROOT / "build-ci")).resolve()
LIBRARY = BUILD / "app" / "libOstridProgrammer.so.1"
VIRTUAL_LIBRARY = BUILD / "tests" / "python" / "libostrid_virtual.so"
EMULATOR = BUILD / "tests" / "hidraw" / "hidraw_emulator"
LOCK_HOLDER = BUILD / "tests" / "hidraw" / "hidraw_lock_holder"
OSTRIDCTL = BUILD / "app" / "ostridctl"
RESAVE = BUILD / "tests" / "python" / "sequence_file_resave"

for needed in (LIBRARY, VIRTUAL_LIBRARY, EMULATOR, LOCK_HOLDER, OSTRIDCTL, RESAVE):
    if not needed.exists():
        raise pytest.UsageError(f"{needed} is missing: build the strict build (cmake --build --preset ci) first")

os.environ["OSTRID_LIBRARY"] = str(LIBRARY)
sys.path.insert(0, str(SOURCE))


def in_namespace() -> bool:
    """Whether /sys is run_in_namespace.sh's private tree, where the
    emulator may put its timer."""
    try:
        with open("/proc/self/mounts") as mounts:
            return any(line.split()[:2] == ["sysfs-stand-in", "/sys"] for line in mounts)
    except OSError:
        return False


needs_emulator = pytest.mark.skipif(
    not in_namespace(), reason="the emulated timer needs run_in_namespace.sh (root, /dev/fuse, unshare)"
)


def package_env(**extra: str) -> Dict[str, str]:
    """An environment for a child Python that imports the source tree's
    package."""
    env = dict(os.environ)
    env["PYTHONPATH"] = str(SOURCE)
    env.update(extra)
    return env


class Emulator:
    """hidraw_emulator serving the timer (and with second=SERIAL a second one
    at port 1-3) until stopped; its records read back as payloads."""

    def __init__(self, records: Path, *options: str) -> None:
        self.records = records
        self.log = records.with_suffix(".log")
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                [str(EMULATOR), "--records", str(records), *options], stdout=log, stderr=subprocess.STDOUT
            )
        # "ready" is its first record, once the timer is present.
        if not wait_for(lambda: self.process.poll() is not None or "ready" in self.lines()[:1]):
            self.process.kill()
        if self.process.poll() is not None or "ready" not in self.lines()[:1]:
            self.stop()
            raise RuntimeError(f"hidraw_emulator did not start: {self.log.read_text()}")

    def lines(self) -> List[str]:
        try:
            return self.records.read_text().splitlines()
        except FileNotFoundError:
            return []

    def writes(self, second: bool = False) -> List[str]:
        """Every payload the timer took, in hex (64 bytes each)."""
        prefix = "2:W" if second else "W"
        return [line.split(" ", 1)[1] for line in self.lines() if line.startswith(prefix) and "!" not in line.split(" ")[0]]

    def stop(self) -> int:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()


@pytest.fixture
def emulator_factory(tmp_path: Path) -> Iterator:
    """Starts emulators with options; each is stopped after the test (only one
    runs at a time: they share the namespace's hidraw nodes)."""
    started: List[Emulator] = []

    def start(*options: str) -> Emulator:
        for running in started:
            running.stop()
        emulator = Emulator(tmp_path / f"records{len(started)}.txt", *options)
        started.append(emulator)
        return emulator

    yield start
    for emulator in started:
        emulator.stop()


@pytest.fixture
def emulator(emulator_factory) -> Emulator:
    return emulator_factory()


def ostridctl(*args: str, check: bool = True) -> subprocess.CompletedProcess:
    result = subprocess.run([str(OSTRIDCTL), *args], capture_output=True, text=True, timeout=60)
    if check and result.returncode != 0:
        raise AssertionError(f"ostridctl {' '.join(args)} exited {result.returncode}: {result.stderr}")
    return result


def run_virtual(calls: Sequence[object]) -> List[object]:
    """Runs the calls (see virtual_driver.py) in a child Python whose package
    loads libostrid_virtual.so; returns its results."""
    result = subprocess.run(
        [sys.executable, str(HERE / "virtual_driver.py")],
        input=json.dumps(list(calls)),
        capture_output=True,
        text=True,
        env=package_env(OSTRID_LIBRARY=str(VIRTUAL_LIBRARY)),
        timeout=120,
    )
    if result.returncode != 0:
        raise AssertionError(f"virtual_driver.py failed: {result.stderr}")
    return json.loads(result.stdout)


def wait_for(predicate, timeout: float = 10.0) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return False


def hexes(reports: Sequence[bytes]) -> List[str]:
    """Reports as the emulator records them: without the report id, in hex."""
    return [report[1:].hex().upper() for report in reports]


