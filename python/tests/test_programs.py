"""One table of programs: what the package sends must be what ostridctl sends
for the same command, byte for byte, on the emulated timer through the real
hidapi and on the virtual device; and encode_mode/encode_sequence give the
same reports without a device."""

from __future__ import annotations

from datetime import timedelta
from pathlib import Path
from typing import List, Tuple

import pytest

from conftest import hexes, needs_emulator, ostridctl, run_virtual

import ostrid

# 24 steps: both states, a 0 kept, 1 and 99 ms raised to 100, hours,
# minutes and the longest time.
STEPS_24: List[Tuple[str, int]] = [
    ("On" if k % 3 else "Off", ms)
    for k, ms in enumerate(
        [1000, 0, 1, 99, 100, 2500, 59999, 60000, 3600000, 3723004, 7, 250, 1000, 4294967295, 86400000,
         12345, 500, 501, 999, 1001, 30000, 45000, 100000, 2],
        1,
    )
]


def sequence_file_text(steps, options=(0, 0, 0)) -> bytes:
    """A sequencer's file as the window writes one: the options, the row
    count, the header row, a row per step, the blank trailing row, CR LF."""
    cells = [str(o) for o in options] + [str(len(steps) + 2), "Timing", "Relay", "h", "min", "sec", "ms"]
    for k, (state, ms) in enumerate(steps, 1):
        hours, rest = divmod(ms, 3600000)
        minutes, rest = divmod(rest, 60000)
        seconds, millis = divmod(rest, 1000)
        cells += [f"t{k}", state, str(hours), str(minutes), str(seconds), str(millis)]
    cells += [""] * 6
    return "".join(c + "\r\n" for c in cells).encode("latin-1")


# (name, ostridctl's arguments, the package's method and arguments). A
# sequence's arguments name a file the test writes first.
TABLE = [
    ("mode 1 default", ["mode", "1"], ("mode", [1], {})),
    ("mode 1", ["mode", "1", "--t1", "2500"], ("mode", [1], {"t1": 2500})),
    ("mode 2 timedelta", ["mode", "2", "--t1", "1h2m3s"], ("mode", [2], {"t1": timedelta(hours=1, minutes=2, seconds=3)})),
    ("mode 3", ["mode", "3", "--t1", "2s", "--t2", "500ms"], ("mode", [3], {"t1": 2000, "t2": 500})),
    ("mode 3 floors", ["mode", "3", "--t1", "0", "--t2", "99"], ("mode", [3], {"t1": 0, "t2": 99})),
    ("mode 3 defaults", ["mode", "3"], ("mode", [3], {})),
    ("mode 4 t2 default", ["mode", "4", "--t1", "100"], ("mode", [4], {"t1": 100})),
    ("mode 5 longest", ["mode", "5", "--t1", "4294967295", "--t2", "1"], ("mode", [5], {"t1": 4294967295, "t2": 1})),
    ("mode 6", ["mode", "6"], ("mode", [6], {})),
    ("mode 7", ["mode", "7", "--t1", "86400000"], ("mode", [7], {"t1": 86400000})),
    ("mode 8", ["mode", "8", "--t1", "50"], ("mode", [8], {"t1": 50})),
    ("mode 9", ["mode", "9", "--t1", "123456"], ("mode", [9], {"t1": 123456})),
    ("sequence of 24", ["sequence", "{file}"], ("sequence", [STEPS_24], {})),
    ("sequence repeat", ["sequence", "{file:1,0,0}"], ("sequence", [STEPS_24[:2]], {"repeat": True})),
    ("sequence sustain", ["sequence", "{file:0,1,0}"], ("sequence", [STEPS_24[:3]], {"sustain": True})),
    ("sequence auto start", ["sequence", "{file:0,0,1}"], ("sequence", [STEPS_24[:1]], {"auto_start": True})),
    ("relay on", ["relay", "on"], ("relay", [True], {})),
    ("relay off", ["relay", "off"], ("relay", [False], {})),
    ("read", ["read", "--hex"], ("read", [], {})),
]
IDS = [row[0] for row in TABLE]


def ctl_arguments(row, work: Path) -> List[str]:
    args = []
    for arg in row[1]:
        if arg.startswith("{file"):
            options = tuple(int(o) for o in arg[6:-1].split(",")) if ":" in arg else (0, 0, 0)
            path = work / f"{row[0].replace(' ', '_')}.txt"
            path.write_bytes(sequence_file_text(row[2][1][0], options))
            arg = str(path)
        args.append(arg)
    return args


MEMORY = bytes(range(128))


@needs_emulator
def test_each_program_sends_what_ostridctl_sends(emulator_factory, tmp_path):
    emulator = emulator_factory("--memory", MEMORY.hex())
    expected = {}
    for row in TABLE:
        before = len(emulator.writes())
        ostridctl(*ctl_arguments(row, tmp_path))
        expected[row[0]] = emulator.writes()[before:]
    # A connection of its own for each, as each ostridctl is a process of its
    # own: a connection's reports start empty, and each program leaves its
    # bytes in them for the next (as the window's connection does).
    for row in TABLE:
        method, args, kwargs = row[2]
        before = len(emulator.writes())
        with ostrid.open() as timer:
            result = getattr(timer, method)(*args, **kwargs)
        assert emulator.writes()[before:] == expected[row[0]], row[0]
        if method == "read":
            assert result == MEMORY
    # The package's encoders give the same reports, without a device.
    for row in TABLE:
        method, args, kwargs = row[2]
        if method == "mode":
            assert hexes(ostrid.encode_mode(*args, **kwargs)) == expected[row[0]], row[0]
        elif method == "sequence":
            assert hexes(ostrid.encode_sequence(*args, **kwargs)) == expected[row[0]], row[0]


@needs_emulator
def test_the_virtual_device_receives_the_same_bytes(emulator_factory, tmp_path):
    emulator = emulator_factory("--memory", MEMORY.hex())
    calls: list = [["device", "reset"], ["device", "plug"], ["memory", MEMORY.hex()]]
    expected = []
    for row in TABLE:
        before = len(emulator.writes())
        ostridctl(*ctl_arguments(row, tmp_path))
        expected.append(emulator.writes()[before:])
        method, args, kwargs = row[2]
        # JSON has no timedelta: the same time in milliseconds.
        kwargs = {k: int(v / timedelta(milliseconds=1)) if isinstance(v, timedelta) else v for k, v in kwargs.items()}
        calls += [["open", {}], ["call", method, args, kwargs], ["close"]]
    results = run_virtual(calls)[4::3]
    for row, result, wanted in zip(TABLE, results, expected):
        assert "error" not in result, (row[0], result)
        assert result["writes"] == wanted, row[0]
    assert results[IDS.index("read")]["result"] == MEMORY.hex().upper()


def test_a_sequence_file_dry_run_matches_encode_sequence(tmp_path):
    """ostridctl's --dry-run frames the reports without a device, as
    encode_sequence does."""
    path = tmp_path / "s.txt"
    path.write_bytes(sequence_file_text(STEPS_24, (0, 1, 0)))
    out = ostridctl("sequence", str(path), "--dry-run").stdout
    reports = [line.split(": ", 1)[1].replace(" ", "").upper() for line in out.splitlines() if ": " in line]
    assert len(reports) == 3
    encoded = [r.hex().upper() for r in ostrid.encode_sequence(STEPS_24, sustain=True)]
    # The dry run prints what goes on the wire: with or without the report id.
    assert reports == encoded or reports == [r[2:] for r in encoded]


def test_floors_and_defaults_are_ostridctls():
    assert ostrid.encode_mode(1) == ostrid.encode_mode(1, 2000)
    assert ostrid.encode_mode(3) == ostrid.encode_mode(3, 2000, 1000)
    assert ostrid.encode_mode(3, 0, 50) == ostrid.encode_mode(3, 100, 100)
    assert ostrid.encode_mode(4, timedelta(seconds=2)) == ostrid.encode_mode(4, 2000, 1000)
    assert ostrid.encode_sequence([("On", 1), ("Off", 0)]) == ostrid.encode_sequence([("On", 100), ("Off", 0)])
    assert all(len(r) == 65 and r[0] == 0 for r in ostrid.encode_mode(6))


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda: ostrid.encode_mode(1, 2000.0), TypeError, "float"),
        (lambda: ostrid.encode_mode(1, True), TypeError, "bool"),
        (lambda: ostrid.encode_mode(1, "2s"), TypeError, "str"),
        (lambda: ostrid.encode_mode(1, -1), ValueError, "negative"),
        (lambda: ostrid.encode_mode(1, timedelta(milliseconds=-1)), ValueError, "negative"),
        (lambda: ostrid.encode_mode(1, 2**32), ValueError, "4294967295"),
        (lambda: ostrid.encode_mode(1, timedelta(days=50)), ValueError, "4294967295"),
        (lambda: ostrid.encode_mode(1, timedelta(microseconds=1500)), ValueError, "whole number"),
        (lambda: ostrid.encode_mode(0), ValueError, "no mode 0"),
        (lambda: ostrid.encode_mode(10), ValueError, "Timer.sequence"),
        (lambda: ostrid.encode_mode(6, 2000), ValueError, "no t1"),
        (lambda: ostrid.encode_mode(1, 2000, 500), ValueError, "no t2"),
        (lambda: ostrid.encode_mode(1.0), TypeError, "int"),
        (lambda: ostrid.encode_sequence([]), ValueError, "one step"),
        (lambda: ostrid.encode_sequence([("On", 100)] * 25), ValueError, "24"),
        (lambda: ostrid.encode_sequence([("on", 100)]), ValueError, '"On" or "Off"'),
        (lambda: ostrid.encode_sequence([("On", 100.5)]), TypeError, "float"),
        (lambda: ostrid.encode_sequence([("On", -5)]), ValueError, "step 1"),
        (lambda: ostrid.encode_sequence([("On",)]), TypeError, "pair"),
        (lambda: ostrid.encode_sequence([("On", 100)], repeat=True, sustain=True), ValueError, "one option"),
        (lambda: ostrid.encode_sequence(ostrid.Sequence([("On", 100)]), repeat=True), ValueError, "own option"),
    ],
)
def test_refusals_before_anything_is_sent(call, error, words):
    with pytest.raises(error, match=words):
        call()


@needs_emulator
def test_a_refused_time_sends_nothing(emulator):
    with ostrid.open() as timer:
        for bad in (-1, 2**32, 1.5):
            with pytest.raises((TypeError, ValueError)):
                timer.mode(1, bad)
        with pytest.raises(TypeError):
            timer.relay(1)  # type: ignore[arg-type]
    assert emulator.writes() == []


@pytest.mark.parametrize("n", range(1, 10))
def test_the_times_each_mode_takes_are_ostridctls(n):
    """A time the mode does not take is refused by both, and only that:
    where no timer fits, ostridctl gets past its checks to the search, and
    ends 3 (no timer) or 2 (refused)."""
    takes = ostrid.times_of_mode(n)
    for index, option in enumerate(("--t1", "--t2")):
        ctl = ostridctl("mode", str(n), option, "1000", "--serial", "no-such-timer", check=False)
        assert ctl.returncode in (2, 3), ctl.stderr
        ctl_refuses = ctl.returncode == 2
        assert ("takes no" in ctl.stderr) is ctl_refuses, ctl.stderr
        kwargs = {"t1": 1000} if index == 0 else {"t2": 1000}
        if ctl_refuses:
            with pytest.raises(ValueError, match="takes no"):
                ostrid.encode_mode(n, **kwargs)
        else:
            ostrid.encode_mode(n, **kwargs)
        assert takes[index] is not ctl_refuses
    assert takes == {6: (False, False), 3: (True, True), 4: (True, True), 5: (True, True)}.get(n, (True, False))
