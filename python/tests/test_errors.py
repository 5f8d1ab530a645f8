"""Each error class from the state that raises it, on the emulated timer."""

from __future__ import annotations

import atexit
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

from conftest import LIBRARY, LOCK_HOLDER, SOURCE, needs_emulator, wait_for

import ostrid


@needs_emulator
def test_no_timer_is_not_found():
    with pytest.raises(ostrid.NotFoundError) as caught:
        ostrid.open()
    assert caught.value.status == 1
    assert ostrid.timers() == []
    assert str(caught.value)


@needs_emulator
def test_an_unknown_serial_is_not_found(emulator):
    with pytest.raises(ostrid.NotFoundError, match="OT-999999"):
        ostrid.open(serial="OT-999999")


@needs_emulator
def test_two_timers_and_no_choice_is_ambiguous(emulator_factory):
    emulator = emulator_factory("--second-timer", "OT-000002")
    with pytest.raises(ostrid.AmbiguousError) as caught:
        ostrid.open()
    error = caught.value
    assert error.status == 2 and isinstance(error, ostrid.Error)
    assert [(t.serial, t.port) for t in error.timers] == [("OT-000001", "1-2"), ("OT-000002", "1-3")]
    assert "OT-000001" in str(error) and "OT-000002" in str(error)
    # Each reached alone once chosen, by serial, port or path.
    with ostrid.open(serial="OT-000002") as timer:
        timer.relay(True)
    with ostrid.open(port="1-2") as timer:
        timer.relay(False)
    with ostrid.open(path=error.timers[1].path) as timer:
        timer.relay(False)
    assert emulator.writes() == ["0A" + "00" * 63]
    assert emulator.writes(second=True) == ["0B" + "00" * 63, "0A" + "00" * 63]


@needs_emulator
def test_another_program_holding_the_timer_is_busy(emulator, tmp_path):
    flag = tmp_path / "held"
    holder = subprocess.Popen(
        [str(LOCK_HOLDER), "/dev/hidraw1", "sh", "-c", f"touch {flag}; sleep 5"],
    )
    try:
        assert wait_for(flag.exists)
        with ostrid.open() as timer:
            with pytest.raises(ostrid.BusyError) as caught:
                timer.mode(3, 2000, 500)
            assert caught.value.status == 4
            assert "busy" in str(caught.value)
            assert emulator.writes() == []
            busy = timer.last_command()
            assert (busy.status, busy.transfers, busy.done) == (4, 3, 0)
            # The connection stays open: once the holder is done it sends.
            assert holder.wait() == 0
            timer.mode(3, 2000, 500)
            assert timer.last_command().received_whole and timer.info.usable
        assert len(emulator.writes()) == 3
    finally:
        if holder.poll() is None:
            holder.kill()
            holder.wait()


@needs_emulator
def test_a_node_this_user_may_not_open_is_no_access(emulator_factory):
    emulator_factory("--node-mode", "0600")
    # The package and the library from a folder the user "nobody" can read
    # (pytest's own are its owner's alone).
    copy = Path(tempfile.mkdtemp(prefix="ostrid-nobody-"))
    atexit.register(shutil.rmtree, copy, True)
    shutil.copytree(SOURCE / "ostrid", copy / "ostrid")
    shutil.copy2(LIBRARY, copy / "libOstridProgrammer.so.1")
    for folder in (copy, copy / "ostrid"):
        os.chmod(folder, 0o755)
    script = (
        "import ostrid, sys\n"
        "info = ostrid.timers()\n"
        "print('usable', [t.usable for t in info], [t.reason for t in info])\n"
        "try:\n"
        "    ostrid.open()\n"
        "except ostrid.NoAccessError as error:\n"
        "    print('status', error.status)\n"
        "    print('message', error)\n"
        "    print('remedy', error.remedy.splitlines()[0])\n"
        "    sys.exit(0)\n"
        "sys.exit(1)\n"
    )
    env = {"PATH": "/usr/bin:/bin", "PYTHONPATH": str(copy), "PYTHONDONTWRITEBYTECODE": "1",
           "OSTRID_LIBRARY": str(copy / "libOstridProgrammer.so.1"),
           # libudev's switch for the namespace's /sys (run_in_namespace.sh)
           "SYSTEMD_DEVICE_VERIFY_SYSFS": os.environ.get("SYSTEMD_DEVICE_VERIFY_SYSFS", "0")}
    result = subprocess.run(
        ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", sys.executable, "-c", script],
        capture_output=True, text=True, env=env, cwd=str(copy), timeout=60,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert "usable [False]" in result.stdout
    assert "status 3" in result.stdout
    # On Linux the message says how to get access: the udev rule.
    assert "\nremedy The udev rule " in result.stdout, result.stdout


@needs_emulator
def test_an_unplug_mid_program_is_disconnected(emulator_factory):
    emulator = emulator_factory("--unplug-at", "2")
    with ostrid.open() as timer:
        with pytest.raises(ostrid.DisconnectedError) as caught:
            timer.mode(3, 2000, 500)
        error = caught.value
        assert error.status == 5
        assert error.command is not None
        assert (error.command.transfers, error.command.done, error.command.failed_at) == (3, 1, 2)
        assert not error.command.received_whole
        assert error.command.loss == "request"
        # The connection is closed: nothing more is sent.
        with pytest.raises(ostrid.Error) as later:
            timer.relay(True)
        assert later.value.status == 8
        assert not timer.info.usable
    assert len(emulator.writes()) == 1


@needs_emulator
def test_a_closed_timer_refuses_commands(emulator):
    timer = ostrid.open()
    timer.close()
    timer.close()
    with pytest.raises(ostrid.Error) as caught:
        timer.relay(True)
    assert caught.value.status == 8
    assert emulator.writes() == []


@needs_emulator
def test_a_forked_child_sends_nothing_and_may_open_anew(emulator):
    timer = ostrid.open()
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child
        code = 1
        try:
            try:
                timer.relay(True)
            except ostrid.Error as error:
                if error.status == 10:
                    timer.close()
                    with ostrid.open() as own:
                        own.relay(False)
                    code = 0
        finally:
            os.write(write_end, bytes([code]))
            os._exit(code)
    os.close(write_end)
    _, status = os.waitpid(pid, 0)
    assert os.read(read_end, 1) == b"\0" and os.WEXITSTATUS(status) == 0
    os.close(read_end)
    # The parent's connection is untouched.
    timer.relay(True)
    timer.close()
    assert emulator.writes() == ["0A" + "00" * 63, "0B" + "00" * 63]


def test_error_classes_derive_from_error():
    for cls in (ostrid.NotFoundError, ostrid.AmbiguousError, ostrid.NoAccessError, ostrid.BusyError,
                ostrid.DisconnectedError):
        assert issubclass(cls, ostrid.Error)
    assert ostrid.Error(4, "x").status_text



def test_errors_pickle_whole():
    """As multiprocessing and concurrent.futures pass them between processes."""
    import pickle

    from ostrid import CommandReport, TimerInfo

    info = TimerInfo("OT-1", "1-2", "USB Relay Timer", "/dev/hidraw1", True, "")
    report = CommandReport(5, 3, 1, 2, "request", 5)
    for error in (ostrid.BusyError(4, "busy"), ostrid.AmbiguousError(2, "two", (info,)),
                  ostrid.DisconnectedError(5, "gone", report)):
        again = pickle.loads(pickle.dumps(error))
        assert type(again) is type(error) and again.status == error.status and str(again) == str(error)
        assert getattr(again, "timers", None) == getattr(error, "timers", None)
        assert getattr(again, "command", None) == getattr(error, "command", None)
