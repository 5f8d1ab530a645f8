"""Times as the package takes them: int milliseconds or datetime.timedelta.

A duration travels to the timer as 32 bits of milliseconds: a time below zero
or beyond 2^32 - 1 ms is refused here, before anything is sent, as ostridctl
refuses it, since a wrapped one would program a short time in its place. A
float is refused too: it would have to be rounded, silently.
"""

from __future__ import annotations

from datetime import timedelta
from typing import Union

from . import _library as _c

Time = Union[int, timedelta]

LONGEST_MS = 0xFFFFFFFF

# The main window's initial times, which ostridctl takes for an omitted
# --t1 and --t2: 2 s and 1 s.
INITIAL_T1_MS = 2000
INITIAL_T2_MS = 1000

_floor = _c.LIB.ostrid_floor_ms


def milliseconds(value: object, what: str) -> int:
    """The milliseconds of a time, checked; ``what`` names it in messages."""
    if type(value) is int:
        ms = value
    elif isinstance(value, timedelta):
        micro = (value.days * 86400 + value.seconds) * 1000000 + value.microseconds
        if micro % 1000:
            raise ValueError(f"{what}: {value!r} is not a whole number of milliseconds")
        ms = micro // 1000
    elif isinstance(value, bool) or not isinstance(value, int):
        if isinstance(value, float):
            raise TypeError(
                f"{what}: {value!r} is a float; give whole milliseconds as an int or a datetime.timedelta "
                "(a float would have to be rounded)"
            )
        raise TypeError(f"{what}: a time is an int of milliseconds or a datetime.timedelta, not {type(value).__name__}")
    else:
        ms = int(value)
    if ms < 0:
        raise ValueError(f"{what}: {ms} ms: a time cannot be negative")
    if ms > LONGEST_MS:
        raise ValueError(
            f"{what}: {ms} ms is longer than {LONGEST_MS} ms (about 49.7 days), the longest time the timer takes"
        )
    return ms


def mode_time(value: object, what: str) -> int:
    """A mode's t1 or t2 as sent: below 100 ms raised to 100 (0 included)."""
    return _floor(milliseconds(value, what), 0)


def step_time(value: object, what: str) -> int:
    """A sequence step's duration as sent: 1 to 99 ms raised to 100, 0 kept."""
    return _floor(milliseconds(value, what), 1)
