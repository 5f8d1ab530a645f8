"""The Ostrid USB relay-timer from Python.

Programs the timer as the program's windows and ``ostridctl`` do, through
libOstridProgrammer's ostrid_* interface (ctypes: no compiled code, one
package for every Python 3 from 3.9)::

    from datetime import timedelta
    import ostrid

    print(ostrid.timers())                 # the timers present
    with ostrid.open() as timer:           # the one timer present
        timer.mode(3, t1=2000, t2=timedelta(milliseconds=500))
        timer.sequence([("On", 1000), ("Off", 2500)], repeat=True)
        timer.relay(False)
        memory = timer.read()              # 128 bytes

Times are ints of milliseconds or datetime.timedelta; a float is refused.
The floors, defaults and refusals are ostridctl's: a mode's time below 100 ms
is raised to 100, an omitted t1 is 2 s and t2 1 s (the main window's initial
times), a sequence step of 1 to 99 ms becomes 100 and 0 stays 0; a negative
time or one beyond 2^32 - 1 ms is a ValueError before anything is sent.

The library is the file OSTRID_LIBRARY names, else a copy beside this
package, else the installed libOstridProgrammer.so.1 (OstridProgrammer.dll
from the installed program's folder on Windows). ``ostrid.LIBRARY`` says
which was loaded.

Errors derive from ostrid.Error (``.status``, ``.message``): NotFoundError,
AmbiguousError (``.timers`` that fit), NoAccessError (the udev rule on
Linux), BusyError (another program held the timer for 3 s; nothing sent) and
DisconnectedError (``.command``: what the timer received).

Threads: a Timer may be used from any thread, its calls serialised; Timers
of two timers work side by side. fork: an inherited Timer sends nothing in
the child (ostrid.Error, OSTRID_FORKED); open the timer anew there. See
Timer for both.
"""

from ._errors import (
    AmbiguousError,
    BusyError,
    CommandReport,
    DisconnectedError,
    Error,
    NoAccessError,
    NotFoundError,
)
from ._library import PATH as LIBRARY
from ._library import LIB as _LIB
from ._library import text as _text
from ._monitor import Monitor, TimerEvent, monitor
from ._programs import Sequence, encode_mode, encode_sequence, times_of_mode
from ._timers import Timer, TimerInfo, open, timers

__version__ = "1.0.1"


def library_version() -> str:
    """The loaded library's version ("1.0.1")."""
    return _text(_LIB.ostrid_version())


# help() and tracebacks name them where users find them.
for _name in (
    "AmbiguousError", "BusyError", "CommandReport", "DisconnectedError", "Error", "Monitor", "NoAccessError",
    "NotFoundError", "Sequence", "Timer", "TimerEvent", "TimerInfo", "encode_mode", "encode_sequence", "monitor",
    "open", "timers", "times_of_mode",
):
    globals()[_name].__module__ = __name__
del _name

__all__ = [
    "AmbiguousError",
    "BusyError",
    "CommandReport",
    "DisconnectedError",
    "Error",
    "LIBRARY",
    "Monitor",
    "NoAccessError",
    "NotFoundError",
    "Sequence",
    "Timer",
    "TimerEvent",
    "TimerInfo",
    "encode_mode",
    "encode_sequence",
    "library_version",
    "monitor",
    "open",
    "timers",
    "times_of_mode",
]
