"""The exceptions: one per way a call on the timer fails."""

from __future__ import annotations

import textwrap
from dataclasses import dataclass
from typing import TYPE_CHECKING, Optional, Tuple

from . import _library as _c

if TYPE_CHECKING:
    from ._timers import TimerInfo


class Error(Exception):
    """A call the library refused or that failed on the way to the timer.

    ``status`` is the library's status code (``ostrid.h``'s OSTRID_...), and
    ``message`` its words, with the system's reason where it gave one; str()
    of the exception is the message.
    """

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status
        self.message = message

    def __reduce__(self):  # type: ignore[no-untyped-def]
        # Pickled whole (multiprocessing, concurrent.futures): its arguments
        # are more than the message Exception keeps.
        return (type(self), (self.status, self.message))

    @property
    def status_text(self) -> str:
        """The status's meaning in a few words, as the library says it."""
        return _c.text(_c.LIB.ostrid_status_text(self.status))


class NotFoundError(Error):
    """No timer present fits the names given (or none is present)."""


class AmbiguousError(Error):
    """More than one timer fits: the package never guesses between them.

    ``timers`` holds the timers that fit, as ostrid.timers() lists them: pass
    one's serial, port or path to ostrid.open().
    """

    def __init__(self, status: int, message: str, timers: Tuple["TimerInfo", ...]) -> None:
        super().__init__(status, message)
        self.timers = timers

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (type(self), (self.status, self.message, self.timers))


class NoAccessError(Error):
    """The timer is present, but this user may not open it.

    On Linux the message names the udev rule that gives the logged-in user
    access (the Debian package installs it); ``remedy`` is that part alone
    where the library gave one.
    """

    @property
    def remedy(self) -> str:
        """What to do about it, the lines of the message from the first one
        that names the udev rule on; "" where the message gives none."""
        lines = self.message.splitlines()
        for at, line in enumerate(lines):
            if "udev" in line:
                return textwrap.dedent("\n".join(lines[at:]))
        return ""


class BusyError(Error):
    """Another program's or connection's commands kept the timer for the whole
    wait (3 s): nothing was sent, and the connection stays open."""


@dataclass(frozen=True)
class CommandReport:
    """What a command put on the wire (ostrid_last_command).

    ``transfers``: how many the command has (3 for a program, 1 for the relay,
    2 for a readback); ``done``: how many went out whole; ``failed_at``: the
    1-based transfer at which the connection failed, 0 when none did;
    ``loss``: why ("request": a report did not go out, "no answer": none came
    within 1 s, "answer": the answer's read failed), "" when none;
    ``system_error``: errno (GetLastError() on Windows) of the failure.
    """

    status: int
    transfers: int
    done: int
    failed_at: int
    loss: str
    system_error: int

    @property
    def received_whole(self) -> bool:
        """Whether the timer received every transfer of the command."""
        return self.transfers > 0 and self.done == self.transfers


class DisconnectedError(Error):
    """A transfer failed: the connection is closed.

    ``command`` tells what the timer received before (a CommandReport): a
    program cut short after its first report leaves the timer with part of it.
    Open the timer anew once it is back.
    """

    def __init__(self, status: int, message: str, command: Optional[CommandReport]) -> None:
        super().__init__(status, message)
        self.command = command

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (type(self), (self.status, self.message, self.command))


_LOSSES = {0: "", 1: "request", 2: "no answer", 3: "answer"}

_CLASSES = {
    _c.NOT_FOUND: NotFoundError,
    _c.NO_ACCESS: NoAccessError,
    _c.BUSY: BusyError,
}


def command_report(raw: "_c.CommandReportC") -> CommandReport:
    return CommandReport(
        raw.status, raw.transfers, raw.done, raw.failed_at, _LOSSES.get(raw.loss, str(raw.loss)), raw.system_error
    )


def error(status: int, message: str) -> Error:
    """The exception for a status without a connection (or without the
    details AmbiguousError and DisconnectedError carry)."""
    if not message:
        message = _c.text(_c.LIB.ostrid_status_text(status))
    cls = _CLASSES.get(status, Error)
    return cls(status, message)
