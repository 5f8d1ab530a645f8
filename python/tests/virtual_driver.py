"""Runs calls on the package over the virtual device, in a process of its own
(OSTRID_LIBRARY names libostrid_virtual.so): a JSON list of calls on
standard input, a JSON list of their results on standard output.

  ["device", NAME]                   ostrid_virtual_NAME(): reset, plug
  ["memory", HEX]                    the memory the timer answers with
  ["open", {names}]                  ostrid.open(**names), kept for the calls below
  ["close"]
  ["call", METHOD, [args], {kw}]     timer.METHOD(...); its result, with the
                                     payloads that reached the device meanwhile
Each result is {"writes": [hex, ...], "result": ...} or {"error": NAME,
"status": N, "message": TEXT, ...}."""

from __future__ import annotations

import ctypes
import json
import sys

import ostrid
from ostrid import _library

lib = _library.LIB


def writes() -> list:
    report = (ctypes.c_uint8 * 65)()
    found = []
    for i in range(lib.ostrid_virtual_write_count()):
        lib.ostrid_virtual_write(i, report)
        found.append(bytes(report)[1:].hex().upper())
    return found


def described(error: Exception) -> dict:
    out = {"error": type(error).__name__, "message": str(error)}
    if isinstance(error, ostrid.Error):
        out["status"] = error.status
    if isinstance(error, ostrid.AmbiguousError):
        out["timers"] = [t.serial for t in error.timers]
    if isinstance(error, ostrid.DisconnectedError) and error.command:
        out["command"] = [error.command.transfers, error.command.done, error.command.failed_at, error.command.loss]
    return out


def main() -> None:
    timer = None
    results = []
    for call in json.load(sys.stdin):
        before = len(writes())
        try:
            if call[0] == "device":
                getattr(lib, "ostrid_virtual_" + call[1])()
                result = None
            elif call[0] == "memory":
                image = (ctypes.c_uint8 * 128).from_buffer_copy(bytes.fromhex(call[1]))
                lib.ostrid_virtual_set_memory(image)
                result = None
            elif call[0] == "open":
                timer = ostrid.open(**call[1])
                result = None
            elif call[0] == "close":
                assert timer is not None
                timer.close()
                result = None
            else:
                assert timer is not None
                result = getattr(timer, call[1])(*call[2], **call[3])
                if isinstance(result, bytes):
                    result = result.hex().upper()
            results.append({"writes": writes()[before:], "result": result})
        except Exception as error:  # noqa: BLE001  (every failure is reported to the test)
            out = described(error)
            out["writes"] = writes()[before:]
            results.append(out)
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
