"""Finds libOstridProgrammer, loads it and declares the ostrid_* functions.

The order: the file OSTRID_LIBRARY names, a copy beside this package, the
installed library (libOstridProgrammer.so.1; OstridProgrammer.dll from the
installed program's folder on Windows). A library that cannot be loaded or
has no ostrid_* interface is an ImportError that says which file and why:
the package never calls into a library that lacks a function.
"""

from __future__ import annotations

import ctypes
import os
import sys
from ctypes import (
    POINTER,
    Structure,
    c_char_p,
    c_int,
    c_size_t,
    c_ssize_t,
    c_uint8,
    c_uint32,
    c_void_p,
)
from typing import List, Optional, Tuple

WINDOWS = sys.platform == "win32"
LIBRARY_NAME = "OstridProgrammer.dll" if WINDOWS else "libOstridProgrammer.so.1"
REPORT_BYTES = 65
MAX_STEPS = 24

# Status codes of ostrid.h.
OK = 0
NOT_FOUND = 1
AMBIGUOUS = 2
NO_ACCESS = 3
BUSY = 4
DISCONNECTED = 5
LOCK_REFUSED = 6
INVALID_ARGUMENT = 7
NOT_CONNECTED = 8
OPEN_FAILED = 9
FORKED = 10
FILE_ERROR = 11
TIMEOUT = 12
NO_MEMORY = 13

REPEAT = 1
SUSTAIN = 2
AUTO_START = 4

ARRIVED = 1
LEFT = 2


class TimerInfoC(Structure):
    _fields_ = [
        ("serial", c_char_p),
        ("port", c_char_p),
        ("product", c_char_p),
        ("path", c_char_p),
        ("usable", c_int),
        ("status", c_int),
        ("reason", c_char_p),
    ]


class StepC(Structure):
    _fields_ = [("on", c_int), ("ms", c_uint32)]


class SequenceDataC(Structure):
    _fields_ = [
        ("steps", StepC * MAX_STEPS),
        ("count", c_size_t),
        ("options", c_int),
        ("not_on_off", c_uint32),
        ("floored", c_uint32),
    ]


class CommandReportC(Structure):
    _fields_ = [
        ("status", c_int),
        ("transfers", c_int),
        ("done", c_int),
        ("failed_at", c_int),
        ("loss", c_int),
        ("system_error", c_int),
    ]


class TimerEventC(Structure):
    _fields_ = [
        ("kind", c_int),
        ("serial", c_char_p),
        ("port", c_char_p),
        ("path", c_char_p),
    ]


Reports = (c_uint8 * REPORT_BYTES) * 3
Memory = c_uint8 * 128
START_CALLBACK = ctypes.CFUNCTYPE(None, c_void_p)

# name, result, arguments: every function the package calls.
_PROTOTYPES: List[Tuple[str, object, List[object]]] = [
    ("ostrid_status_text", c_char_p, [c_int]),
    ("ostrid_version", c_char_p, []),
    ("ostrid_last_error", c_char_p, [c_void_p]),
    ("ostrid_list", c_int, [POINTER(POINTER(TimerInfoC)), POINTER(c_size_t)]),
    ("ostrid_list_free", None, [POINTER(TimerInfoC), c_size_t]),
    ("ostrid_open", c_int, [c_char_p, c_char_p, c_char_p, POINTER(c_void_p)]),
    ("ostrid_close", None, [c_void_p]),
    ("ostrid_timer_about", c_int, [c_void_p, POINTER(TimerInfoC)]),
    ("ostrid_mode", c_int, [c_void_p, c_int, c_uint32, c_uint32]),
    ("ostrid_sequence", c_int, [c_void_p, POINTER(StepC), c_size_t, c_int]),
    ("ostrid_relay", c_int, [c_void_p, c_int]),
    ("ostrid_read", c_int, [c_void_p, POINTER(c_uint8)]),
    ("ostrid_last_command", c_int, [c_void_p, POINTER(CommandReportC)]),
    ("ostrid_encode_mode", c_int, [c_int, c_uint32, c_uint32, POINTER(Reports)]),
    ("ostrid_encode_sequence", c_int, [POINTER(StepC), c_size_t, c_int, POINTER(Reports)]),
    ("ostrid_floor_ms", c_uint32, [c_uint32, c_int]),
    ("ostrid_sequence_load", c_int, [c_char_p, POINTER(SequenceDataC)]),
    ("ostrid_sequence_save", c_int, [c_char_p, POINTER(SequenceDataC)]),
    ("ostrid_monitor_open", c_int, [POINTER(c_void_p)]),
    ("ostrid_monitor_close", None, [c_void_p]),
    ("ostrid_monitor_handle", c_ssize_t, [c_void_p]),
    ("ostrid_monitor_next", c_int, [c_void_p, POINTER(TimerEventC), c_int]),
]
# The monitor came to the library after the rest: without it, only
# ostrid.monitor() is refused.
_LATER = {"ostrid_monitor_open", "ostrid_monitor_close", "ostrid_monitor_handle", "ostrid_monitor_next"}


def _windows_install_folder() -> Optional[str]:
    """The folder the Windows installer put the program in, from its key
    (written by the 32-bit installer, so read in the 32-bit view)."""
    try:
        import winreg  # type: ignore[import-not-found]
    except ImportError:
        return None
    for view in (winreg.KEY_WOW64_32KEY, winreg.KEY_WOW64_64KEY):
        try:
            with winreg.OpenKey(
                winreg.HKEY_LOCAL_MACHINE,
                r"Software\Ostrid\Ostrid Timer",
                0,
                winreg.KEY_READ | view,
            ) as key:
                folder, _ = winreg.QueryValueEx(key, "")
                if folder:
                    return str(folder)
        except OSError:
            continue
    return None


def _load(path: str) -> ctypes.CDLL:
    if WINDOWS and os.path.isabs(path):
        # The library's own folder first for what it imports (it imports only
        # system DLLs, but a copy beside it must not lose to another).
        return ctypes.CDLL(path, winmode=0x00000100 | 0x00001000)
    return ctypes.CDLL(path)


def _candidates() -> List[Tuple[str, str, bool]]:
    """(file or name, where it came from, whether only that one may be used)."""
    named = os.environ.get("OSTRID_LIBRARY")
    if named:
        return [(named, "the file OSTRID_LIBRARY names", True)]
    found: List[Tuple[str, str, bool]] = []
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
    if os.path.exists(beside):
        return [(beside, "the copy beside the package", True)]
    if WINDOWS:
        folder = _windows_install_folder()
        if folder:
            found.append((os.path.join(folder, LIBRARY_NAME), "the installed program's folder", False))
        from ctypes.util import find_library

        on_path = find_library("OstridProgrammer")
        if on_path:
            found.append((on_path, "the PATH", False))
    else:
        found.append((LIBRARY_NAME, "the installed library", False))
    return found


def _declare(lib: ctypes.CDLL, where: str) -> None:
    missing = [name for name, _, _ in _PROTOTYPES if name not in _LATER and not hasattr(lib, name)]
    if missing:
        raise ImportError(
            f"ostrid: {where} has no ostrid_* interface ({', '.join(missing[:3])}"
            f"{' ...' if len(missing) > 3 else ''} missing): it is a libOstridProgrammer "
            "older than this package, which needs the one that declares ostrid.h; "
            "install the newer library or point OSTRID_LIBRARY at it"
        )
    for name, result, arguments in _PROTOTYPES:
        if not hasattr(lib, name):
            continue
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments


def load() -> Tuple[ctypes.CDLL, str]:
    """The library and the path it was loaded from."""
    tried: List[str] = []
    for path, where, only in _candidates():
        try:
            lib = _load(path)
        except OSError as error:
            tried.append(f"{where}, {path}: {error}")
            if only:
                break
            continue
        name = getattr(lib, "_name", path)
        _declare(lib, f"{where}, {name},")
        return lib, str(name)
    if not tried:
        tried.append("no copy beside the package and no installed program was found")
    raise ImportError(
        "ostrid: cannot load libOstridProgrammer ("
        + "; ".join(tried)
        + "). Install the Ostrid Timer package, or set OSTRID_LIBRARY to the library's file"
    )


LIB, PATH = load()
HAS_MONITOR = hasattr(LIB, "ostrid_monitor_open")


def text(value: Optional[bytes]) -> str:
    """A UTF-8 text from the library; "" for NULL."""
    return value.decode("utf-8", "replace") if value else ""


def name(value: Optional[str]) -> Optional[bytes]:
    """A name for the library: None stays NULL."""
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError(f"a timer's name is a str, not {type(value).__name__}")
    return value.encode("utf-8")


def path_bytes(path: "os.PathLike[str] | str | bytes") -> bytes:
    """A file's path for the library, UTF-8 (a Linux name that is no UTF-8
    keeps its bytes)."""
    value = os.fspath(path)
    if isinstance(value, bytes):
        return value
    return value.encode("utf-8", "surrogateescape")
