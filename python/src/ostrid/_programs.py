"""Programs as the timer takes them: the checks, floors and defaults of
ostridctl, then the library's own encoding. Nothing here touches a device."""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass, field
from typing import Dict, Iterable, List, Sequence as _Seq, Tuple, Union

from . import _library as _c
from ._errors import Error, error
from ._times import INITIAL_T1_MS, INITIAL_T2_MS, Time, milliseconds, mode_time, step_time

Step = Tuple[str, Time]


def _probe_mode_times() -> Dict[int, Tuple[bool, bool]]:
    """Which of t1 and t2 each of modes 1 to 9 takes, as the library's own
    encoder has it (one table, the library's): a time the mode does not take
    leaves its reports unchanged."""
    def reports(mode: int, t1: int, t2: int) -> bytes:
        out = _c.Reports()
        _c.LIB.ostrid_encode_mode(mode, t1, t2, out)
        return bytes(out[1]) + bytes(out[2])

    return {
        mode: (reports(mode, 100, 100) != reports(mode, 200, 100), reports(mode, 100, 100) != reports(mode, 100, 200))
        for mode in range(1, 10)
    }


_MODE_TIMES = _probe_mode_times()

_STATES = {"On": 1, "Off": 0}
_OPTION_NAMES = ("repeat", "sustain", "auto_start")


def mode_arguments(n: object, t1: object, t2: object) -> Tuple[int, int, int]:
    """(mode, t1, t2) as sent: refused, defaulted and floored as ostridctl does."""
    if type(n) is not int:
        raise TypeError(f"a mode is an int from 1 to 9, not {type(n).__name__}")
    takes = _MODE_TIMES.get(n)
    if takes is None:
        if n == 10:
            raise ValueError("mode 10 runs a programmable sequence: send it with Timer.sequence()")
        raise ValueError(f"there is no mode {n}: modes 1 to 9 take times, mode 10 a sequence")
    if t1 is not None and not takes[0]:
        raise ValueError(f"mode {n} takes no time, so no t1")
    if t2 is not None and not takes[1]:
        raise ValueError(f"mode {n} takes no t2")
    sent1 = mode_time(INITIAL_T1_MS if t1 is None else t1, "t1") if takes[0] else 0
    sent2 = mode_time(INITIAL_T2_MS if t2 is None else t2, "t2") if takes[1] else 0
    return n, sent1, sent2


def times_of_mode(n: int) -> Tuple[bool, bool]:
    """Whether mode ``n`` (1 to 9) takes t1 and t2."""
    mode_arguments(n, None, None)
    return _MODE_TIMES[n]


def _options(repeat: bool, sustain: bool, auto_start: bool) -> int:
    chosen = [name for name, on in zip(_OPTION_NAMES, (repeat, sustain, auto_start)) if on]
    if len(chosen) > 1:
        raise ValueError(f"a sequence takes at most one option, not {' and '.join(chosen)}")
    return (_c.REPEAT if repeat else 0) | (_c.SUSTAIN if sustain else 0) | (_c.AUTO_START if auto_start else 0)


def _state(value: object, number: int) -> int:
    if isinstance(value, str) and value in _STATES:
        return _STATES[value]
    raise ValueError(f"step {number}: the relay is \"On\" or \"Off\", not {value!r}")


def _pairs(steps: Iterable[object]) -> List[Tuple[object, object]]:
    pairs = []
    for number, step in enumerate(steps, 1):
        try:
            state, time = step  # type: ignore[misc]
        except (TypeError, ValueError):
            raise TypeError(f"step {number}: a step is a pair (\"On\" or \"Off\", time), not {step!r}") from None
        pairs.append((state, time))
    if len(pairs) > _c.MAX_STEPS:
        raise ValueError(f"a sequence has at most {_c.MAX_STEPS} steps, not {len(pairs)}")
    return pairs


def _step_array(pairs: List[Tuple[object, object]]) -> "ctypes.Array[_c.StepC]":
    """The steps as sent: each duration after the step floor."""
    array = (_c.StepC * max(len(pairs), 1))()
    for i, (state, time) in enumerate(pairs):
        array[i].on = _state(state, i + 1)
        array[i].ms = step_time(time, f"step {i + 1}")
    return array


@dataclass
class Sequence:
    """A mode-10 program: up to 24 steps and at most one option.

    ``steps`` is a list of ("On" | "Off", time) pairs, a time being an int of
    milliseconds or a datetime.timedelta. ``repeat`` runs the steps over and
    over; ``sustain`` holds the first state until the start signal goes off;
    ``auto_start`` starts at power-up and repeats.

    load() and save() read and write the sequencer window's file through the
    library's own file code: the same bytes as the window writes.
    """

    steps: List[Step] = field(default_factory=list)
    repeat: bool = False
    sustain: bool = False
    auto_start: bool = False

    @classmethod
    def load(cls, path: Union[str, "os.PathLike[str]"]) -> "Sequence":
        """Reads a sequencer file as the window opens it.

        The steps come as the window sends them: a duration of 1 to 99 ms is
        raised to 100, a relay text other than "On" reads "Off", and the
        option is the one in effect (the last the file sets). A file that
        cannot be read or is refused raises ostrid.Error (status
        OSTRID_FILE_ERROR, or OSTRID_INVALID_ARGUMENT for a step that is no
        time) whose message names the file and the line or step.
        """
        data = _c.SequenceDataC()
        status = _c.LIB.ostrid_sequence_load(_c.path_bytes(path), data)
        if status != _c.OK:
            raise error(status, _c.text(_c.LIB.ostrid_last_error(None)))
        steps: List[Step] = [
            ("On" if data.steps[i].on else "Off", int(data.steps[i].ms)) for i in range(min(data.count, _c.MAX_STEPS))
        ]
        return cls(
            steps,
            repeat=bool(data.options & _c.REPEAT),
            sustain=bool(data.options & _c.SUSTAIN),
            auto_start=bool(data.options & _c.AUTO_START),
        )

    def save(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Writes the sequence as the window's Save does: a row per step with
        its relay and its duration in hours, minutes, seconds and
        milliseconds. The times are written as given (no floor); a time out
        of range is a ValueError and nothing is written."""
        data = _c.SequenceDataC()
        pairs = _pairs(self.steps)
        for i, (state, time) in enumerate(pairs):
            data.steps[i].on = _state(state, i + 1)
            data.steps[i].ms = milliseconds(time, f"step {i + 1}")
        data.count = len(pairs)
        data.options = _options(self.repeat, self.sustain, self.auto_start)
        status = _c.LIB.ostrid_sequence_save(_c.path_bytes(path), data)
        if status != _c.OK:
            raise error(status, _c.text(_c.LIB.ostrid_last_error(None)))


SequenceLike = Union[Sequence, _Seq[Step]]


def sequence_arguments(
    steps: object, repeat: bool, sustain: bool, auto_start: bool
) -> Tuple["ctypes.Array[_c.StepC]", int, int]:
    """(steps, count, options) as sent, checked and floored as ostridctl does."""
    if isinstance(steps, Sequence):
        if repeat or sustain or auto_start:
            raise ValueError("a Sequence brings its own option: set it on the Sequence")
        repeat, sustain, auto_start = steps.repeat, steps.sustain, steps.auto_start
        steps = steps.steps
    if isinstance(steps, (str, bytes)):
        raise TypeError("steps are (\"On\" or \"Off\", time) pairs or a Sequence, not a text")
    pairs = _pairs(steps)  # type: ignore[arg-type]
    if not pairs:
        raise ValueError("a sequence has one step or more: the sequencer sends none without")
    options = _options(repeat, sustain, auto_start)
    return _step_array(pairs), len(pairs), options


def _split(reports: "_c.Reports") -> Tuple[bytes, bytes, bytes]:
    return bytes(reports[0]), bytes(reports[1]), bytes(reports[2])


def encode_mode(n: int, t1: Union[Time, None] = None, t2: Union[Time, None] = None) -> Tuple[bytes, bytes, bytes]:
    """The three 65-byte reports (report id 0 in byte 0) that Timer.mode(n,
    t1, t2) sends: the prologue, report 1 and report 2, as a connection's
    first program (and every ostridctl command) sends them; a later program
    on the same connection carries in its prologue what the last one left
    there. Touches no device."""
    mode, sent1, sent2 = mode_arguments(n, t1, t2)
    reports = _c.Reports()
    status = _c.LIB.ostrid_encode_mode(mode, sent1, sent2, reports)
    if status != _c.OK:
        raise Error(status, _c.text(_c.LIB.ostrid_last_error(None)) or _c.text(_c.LIB.ostrid_status_text(status)))
    return _split(reports)


def encode_sequence(
    steps: SequenceLike, repeat: bool = False, sustain: bool = False, auto_start: bool = False
) -> Tuple[bytes, bytes, bytes]:
    """The three 65-byte reports that Timer.sequence() sends for the same
    arguments, as a connection's first program (see encode_mode). Touches
    no device."""
    array, count, options = sequence_arguments(steps, repeat, sustain, auto_start)
    reports = _c.Reports()
    status = _c.LIB.ostrid_encode_sequence(array, count, options, reports)
    if status != _c.OK:
        raise Error(status, _c.text(_c.LIB.ostrid_last_error(None)) or _c.text(_c.LIB.ostrid_status_text(status)))
    return _split(reports)


