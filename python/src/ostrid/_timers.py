"""The timers present and one connection to a timer."""

from __future__ import annotations

import ctypes
import os
import threading
import weakref
from dataclasses import dataclass
from typing import List, Optional, Tuple

from . import _library as _c
from ._errors import AmbiguousError, CommandReport, DisconnectedError, Error, command_report, error
from ._programs import SequenceLike, mode_arguments, sequence_arguments
from ._times import Time

_LIB = _c.LIB
_mode = _LIB.ostrid_mode
_sequence = _LIB.ostrid_sequence
_relay = _LIB.ostrid_relay
_read = _LIB.ostrid_read
_last_error = _LIB.ostrid_last_error


@dataclass(frozen=True)
class TimerInfo:
    """A timer present: its USB ``serial`` ("" where it has none), its USB
    ``port`` ("1-2" on Linux, the location path on Windows; "" unknown), its
    ``product`` text, the system's ``path`` of its first interface
    ("/dev/hidraw3"), whether it is ``usable`` (opens for writing and
    reading), and the ``reason`` it is not, in the system's words ("" when
    usable)."""

    serial: str
    port: str
    product: str
    path: str
    usable: bool
    reason: str


def _info(raw: _c.TimerInfoC) -> TimerInfo:
    return TimerInfo(
        _c.text(raw.serial), _c.text(raw.port), _c.text(raw.product), _c.text(raw.path), bool(raw.usable),
        _c.text(raw.reason),
    )


def timers() -> List[TimerInfo]:
    """The timers present, ordered by serial (those without one last), then by
    port: the same order however the system lists them."""
    array = ctypes.POINTER(_c.TimerInfoC)()
    count = ctypes.c_size_t(0)
    status = _LIB.ostrid_list(ctypes.byref(array), ctypes.byref(count))
    if status != _c.OK:
        raise error(status, _c.text(_last_error(None)))
    try:
        return [_info(array[i]) for i in range(count.value)]
    finally:
        _LIB.ostrid_list_free(array, count)


def _fitting(serial: Optional[str], port: Optional[str], path: Optional[str]) -> Tuple[TimerInfo, ...]:
    try:
        present = timers()
    except Error:
        return ()
    return tuple(
        t
        for t in present
        if (not serial or t.serial == serial) and (not port or t.port == port) and (not path or t.path == path)
    )


# Each open connection, so that a forked child can give each a fresh lock
# (the parent's may have been held by a thread the child does not have).
_open_timers: "weakref.WeakSet[Timer]" = weakref.WeakSet()


def _after_fork_in_child() -> None:
    for timer in list(_open_timers):
        timer._lock = threading.Lock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_after_fork_in_child)


class Timer:
    """One connection to one timer; open it with ostrid.open().

    A context manager: leaving the ``with`` block closes the connection.
    Every command waits up to 3 s for the commands ahead of it (from any
    program or connection) and raises BusyError, with nothing sent, if the
    timer stays busy. A failed transfer raises DisconnectedError and closes
    the connection; later calls raise ostrid.Error (OSTRID_NOT_CONNECTED).

    Threads: a Timer may be used from any thread; its calls are serialised
    (a second thread's call waits for the first), and each error carries the
    message of its own call. Calls on two Timers run side by side: the
    library runs without the interpreter's lock while it waits and sends.
    close() waits for a call in progress on the same Timer.

    fork: a Timer belongs to the process that opened it. In a child after
    os.fork() every command on an inherited Timer sends nothing and raises
    ostrid.Error with status OSTRID_FORKED; the child may close() it (which
    leaves the parent's connection and lock alone) and ostrid.open() the
    timer anew.
    """

    def __init__(self, handle: ctypes.c_void_p) -> None:
        self._handle: Optional[int] = handle.value
        self._lock = threading.Lock()
        self._memory = _c.Memory()
        _open_timers.add(self)

    def __enter__(self) -> "Timer":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        handle = getattr(self, "_handle", None)
        if handle is not None:
            self._handle = None
            _LIB.ostrid_close(handle)

    def __repr__(self) -> str:
        if self._handle is None:
            return "<ostrid.Timer closed>"
        info = self.info
        return f"<ostrid.Timer serial={info.serial!r} port={info.port!r}>"

    def close(self) -> None:
        """Closes the connection (and frees it); closing twice is harmless."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is not None:
                _LIB.ostrid_close(handle)

    @property
    def closed(self) -> bool:
        """Whether close() was called."""
        return self._handle is None

    @property
    def info(self) -> TimerInfo:
        """The names of the timer this connection was opened to; ``usable``
        tells whether the connection is still open (a failed transfer closes
        it)."""
        with self._lock:
            raw = _c.TimerInfoC()
            status = _LIB.ostrid_timer_about(self._live(), ctypes.byref(raw))
            if status != _c.OK:
                raise self._failure(status)
            return _info(raw)

    def last_command(self) -> CommandReport:
        """What the last command on this connection put on the wire."""
        with self._lock:
            return self._report()

    def _live(self) -> int:
        if self._handle is None:
            raise Error(_c.NOT_CONNECTED, "the connection is closed (Timer.close() was called)")
        return self._handle

    def _report(self) -> CommandReport:
        raw = _c.CommandReportC()
        _LIB.ostrid_last_command(self._live(), ctypes.byref(raw))
        return command_report(raw)

    def _failure(self, status: int) -> Error:
        # Called with the lock held, right after the call: the message and
        # the report are this call's.
        message = _c.text(_last_error(self._handle)) or _c.text(_LIB.ostrid_status_text(status))
        if status == _c.DISCONNECTED:
            return DisconnectedError(status, message, self._report())
        if status == _c.AMBIGUOUS:
            return AmbiguousError(status, message, ())
        return error(status, message)

    def mode(self, n: int, t1: Optional[Time] = None, t2: Optional[Time] = None) -> None:
        """Programs mode ``n`` (1 to 9) with its times, as the main window's
        Send and ``ostridctl mode`` do.

        A time is an int of milliseconds or a datetime.timedelta; below
        100 ms it is raised to 100 (0 included). An omitted time is the main
        window's initial one: t1 2 s, t2 1 s. Modes 3 to 5 take t1 and t2,
        mode 6 none, the others t1 only: a time the mode does not take is a
        ValueError, as is a negative time or one beyond 2^32 - 1 ms, and a
        float is a TypeError; nothing is sent then.
        """
        mode, sent1, sent2 = mode_arguments(n, t1, t2)
        with self._lock:
            status = _mode(self._live(), mode, sent1, sent2)
            if status:
                raise self._failure(status)

    def sequence(
        self, steps: SequenceLike, repeat: bool = False, sustain: bool = False, auto_start: bool = False
    ) -> None:
        """Programs mode 10: ``steps`` are 1 to 24 ("On" | "Off", time) pairs,
        or a Sequence (which brings its own option). At most one option:
        ``repeat``, ``sustain`` (the first state until the start signal goes
        off) or ``auto_start`` (starts at power-up and repeats). A step of 1
        to 99 ms is raised to 100; 0 stays 0. Refusals as in mode()."""
        array, count, options = sequence_arguments(steps, repeat, sustain, auto_start)
        with self._lock:
            status = _sequence(self._live(), array, count, options)
            if status:
                raise self._failure(status)

    def relay(self, on: bool) -> None:
        """Switches the relay on (True) or off (False): one report."""
        if not isinstance(on, bool):
            raise TypeError(f"relay() takes True or False, not {on!r}")
        with self._lock:
            status = _relay(self._live(), 1 if on else 0)
            if status:
                raise self._failure(status)

    def read(self) -> bytes:
        """The timer's 128 bytes of memory: two requests and their answers."""
        with self._lock:
            status = _read(self._live(), self._memory)
            if status:
                raise self._failure(status)
            return bytes(self._memory)


def open(serial: Optional[str] = None, port: Optional[str] = None, path: Optional[str] = None) -> Timer:
    """Opens the timer that every name given fits: its ``serial`` (compared
    exactly), its USB ``port`` ("1-2"), or the ``path`` of one of its
    interfaces (as TimerInfo.path lists it). With no name it opens the one
    timer present.

    Raises NotFoundError when none fits, AmbiguousError (with the timers that
    fit) when more than one does (never a guess), NoAccessError when this user
    may not open it (on Linux with the udev rule that grants access),
    ostrid.Error otherwise. The environment (OSTRID_TIMER_SERIAL, ...) is not
    read: pass the names.
    """
    handle = ctypes.c_void_p()
    status = _LIB.ostrid_open(_c.name(serial), _c.name(port), _c.name(path), ctypes.byref(handle))
    if status != _c.OK:
        message = _c.text(_last_error(None)) or _c.text(_LIB.ostrid_status_text(status))
        if status == _c.AMBIGUOUS:
            raise AmbiguousError(status, message, _fitting(serial, port, path))
        raise error(status, message)
    return Timer(handle)
