"""Timers arriving and leaving."""

from __future__ import annotations

import ctypes
import time
from dataclasses import dataclass
from typing import Iterator, Optional

from . import _library as _c
from ._errors import error

# A wait without an end is made of slices this long, so that Ctrl-C (and any
# other signal handler) runs between them.
_SLICE_MS = 200


@dataclass(frozen=True)
class TimerEvent:
    """A timer that ``kind`` "arrived" or "left", with its USB ``serial``,
    ``port`` and the ``path`` of its first interface."""

    kind: str
    serial: str
    port: str
    path: str


class Monitor:
    """Watches for timers arriving and leaving; make one with ostrid.monitor().

    The timers present when it starts count as known and produce no event.
    Iterating yields TimerEvents; with a ``timeout`` (seconds) the iteration
    ends when none comes within that time, without one it goes on until the
    Monitor is closed. next_event(timeout) takes a single event or None.

    An event loop waits on fileno() (Linux: a descriptor that turns readable
    when the machine's devices may have changed), then calls
    next_event(0), which returns None when the change was no timer's (or
    not yet settled: on Linux a change settles for a tenth of a second, and
    the descriptor may fire twice for it)::

        selector.register(monitor, selectors.EVENT_READ)
        loop.add_reader(monitor.fileno(), on_change)

    On Windows, handle is an event handle signalled then (for
    WaitForMultipleObjects); selectors and asyncio cannot wait on it there,
    so iterate on a thread of its own instead. Nothing polls while nothing
    changes. A Monitor is a context manager; use it from one thread at a
    time.
    """

    def __init__(self, timeout: Optional[float] = None) -> None:
        self._handle: Optional[int] = None
        if not _c.HAS_MONITOR:
            raise error(_c.INVALID_ARGUMENT, f"the library {_c.PATH} has no monitor (ostrid_monitor_open): it is older")
        handle = ctypes.c_void_p()
        status = _c.LIB.ostrid_monitor_open(ctypes.byref(handle))
        if status != _c.OK:
            raise error(status, _c.text(_c.LIB.ostrid_last_error(None)))
        self._handle = handle.value
        self._event = _c.TimerEventC()
        self.timeout = timeout

    def __enter__(self) -> "Monitor":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def close(self) -> None:
        """Stops watching; closing twice is harmless."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle is not None:
            _c.LIB.ostrid_monitor_close(handle)

    def _live(self) -> int:
        if self._handle is None:
            raise ValueError("the monitor is closed")
        return self._handle

    @property
    def handle(self) -> int:
        """The descriptor (Linux) or event handle (Windows) to wait on. It
        belongs to the monitor: wait on it, never read, close or reset it."""
        return int(_c.LIB.ostrid_monitor_handle(self._live()))

    def fileno(self) -> int:
        """The descriptor that turns readable when devices may have changed
        (Linux), for selectors and asyncio."""
        if _c.WINDOWS:
            raise OSError("on Windows the monitor has an event handle (Monitor.handle), no descriptor")
        return self.handle

    def next_event(self, timeout: Optional[float] = None) -> Optional[TimerEvent]:
        """The next arrival or departure, waiting up to ``timeout`` seconds
        (None: until one comes); None when none came in time."""
        deadline = None if timeout is None else time.monotonic() + max(timeout, 0.0)
        while True:
            if deadline is None:
                wait = _SLICE_MS
            else:
                wait = min(_SLICE_MS, max(0, int((deadline - time.monotonic()) * 1000 + 0.999)))
            status = _c.LIB.ostrid_monitor_next(self._live(), ctypes.byref(self._event), wait)
            if status == _c.OK:
                e = self._event
                return TimerEvent(
                    "arrived" if e.kind == _c.ARRIVED else "left", _c.text(e.serial), _c.text(e.port), _c.text(e.path)
                )
            if status != _c.TIMEOUT:
                raise error(status, _c.text(_c.LIB.ostrid_last_error(None)))
            if deadline is not None and time.monotonic() >= deadline:
                return None

    def __iter__(self) -> Iterator[TimerEvent]:
        while self._handle is not None:
            event = self.next_event(self.timeout)
            if event is None:
                return
            yield event


def monitor(timeout: Optional[float] = None) -> Monitor:
    """Starts watching for timers arriving and leaving (see Monitor).

    ``timeout`` (seconds) ends an iteration over the Monitor once no event
    came within it; None iterates until the Monitor is closed::

        with ostrid.monitor(timeout=30) as watch:
            for event in watch:
                print(event.kind, event.serial, event.port)
    """
    return Monitor(timeout)
