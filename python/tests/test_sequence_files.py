"""Sequence.load and save through the library's file code: the window's
files read as the window reads them, the package's files written as the
window writes them, byte for byte (and saved again unchanged by the window's
code, sequence_file_resave), and read by the window's code (ostridctl
sequence --dry-run) as the package sends them."""

from __future__ import annotations

import subprocess
from datetime import timedelta

import pytest

from conftest import RESAVE, ostridctl
from test_programs import STEPS_24, sequence_file_text

import ostrid

# The file of tests/hidraw/ctl_programs.sh: two steps, On 1 s and Off 2.5 s.
WINDOW_FILE = (
    b"0\r\n0\r\n0\r\n4\r\nTiming\r\nRelay\r\nh\r\nmin\r\nsec\r\nms\r\n"
    b"t1\r\nOn\r\n0\r\n0\r\n1\r\n0\r\nt2\r\nOff\r\n0\r\n0\r\n2\r\n500\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
)


def test_the_windows_file_loads_and_saves_byte_for_byte(tmp_path):
    path = tmp_path / "Sequence1.txt"
    path.write_bytes(WINDOW_FILE)
    sequence = ostrid.Sequence.load(path)
    assert sequence == ostrid.Sequence([("On", 1000), ("Off", 2500)])
    again = tmp_path / "again.txt"
    sequence.save(again)
    assert again.read_bytes() == WINDOW_FILE


@pytest.mark.parametrize("options", [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)])
def test_a_saved_sequence_is_the_windows_file_and_reads_back(tmp_path, options):
    steps = [(state, ms) for state, ms in STEPS_24 if ms >= 100 or ms == 0]
    sequence = ostrid.Sequence(steps, *[bool(o) for o in options])
    path = tmp_path / "saved.txt"
    sequence.save(str(path))
    saved = path.read_bytes()
    assert saved == sequence_file_text(steps, options)
    assert ostrid.Sequence.load(path) == sequence
    # The window's own code opens it and saves it again unchanged.
    resaved = subprocess.run([str(RESAVE), str(path)], capture_output=True, check=True, timeout=60).stdout
    assert resaved == saved

    # The window's code reads it as the package sends it.
    out = ostridctl("sequence", str(path), "--dry-run").stdout.splitlines()
    assert out[: len(steps)] == [f"{1 if s == 'On' else 0}\t{ms}" for s, ms in steps]
    printed = [line.split(": ", 1)[1].replace(" ", "").upper() for line in out[len(steps) :]]
    encoded = [r.hex().upper() for r in ostrid.encode_sequence(sequence)]
    assert printed == encoded or printed == [r[2:] for r in encoded]


def test_load_gives_what_the_window_sends(tmp_path):
    """A step of 1 to 99 ms comes back raised to 100, a relay text other than
    "On" as "Off", and of two options set the last one."""
    text = sequence_file_text([("On", 50), ("Off", 0), ("on", 2000)], (1, 1, 0))
    path = tmp_path / "odd.txt"
    path.write_bytes(text)
    sequence = ostrid.Sequence.load(path)
    assert sequence.steps == [("On", 100), ("Off", 0), ("Off", 2000)]
    assert (sequence.repeat, sequence.sustain, sequence.auto_start) == (False, True, False)


def test_timedelta_steps_save_as_milliseconds(tmp_path):
    path = tmp_path / "td.txt"
    ostrid.Sequence([("On", timedelta(hours=1, milliseconds=5))]).save(path)
    assert ostrid.Sequence.load(path).steps == [("On", 3600005)]


@pytest.mark.parametrize(
    "content, words",
    [
        (b"x\r\n0\r\n0\r\n4\r\n", ["refused.txt", "line 1"]),
        (b"0\r\n0\r\n0\r\n99\r\n", ["refused.txt", "row count is 99"]),
    ],
)
def test_a_refused_file_names_file_and_line(tmp_path, content, words):
    path = tmp_path / "refused.txt"
    path.write_bytes(content)
    with pytest.raises(ostrid.Error) as caught:
        ostrid.Sequence.load(path)
    assert caught.value.status == 11
    for word in words:
        assert word in str(caught.value)


def test_a_step_that_is_no_time_names_the_step(tmp_path):
    text = sequence_file_text([("On", 1000), ("Off", 1000)]).replace(b"t2\r\nOff\r\n0\r\n", b"t2\r\nOff\r\nabc\r\n")
    path = tmp_path / "cells.txt"
    path.write_bytes(text)
    with pytest.raises(ostrid.Error, match="step 2") as caught:
        ostrid.Sequence.load(path)
    assert caught.value.status == 7


def test_a_missing_file_is_named(tmp_path):
    with pytest.raises(ostrid.Error, match="missing.txt") as caught:
        ostrid.Sequence.load(tmp_path / "missing.txt")
    assert caught.value.status == 11


def test_save_refuses_before_writing(tmp_path):
    path = tmp_path / "never.txt"
    for bad in (ostrid.Sequence([("On", -1)]), ostrid.Sequence([("On", 100)] * 25),
                ostrid.Sequence([("On", 100)], repeat=True, auto_start=True)):
        with pytest.raises(ValueError):
            bad.save(path)
    assert not path.exists()
