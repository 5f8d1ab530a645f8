"""ostrid.monitor(): the emulated timer arriving (the emulator starts) and
leaving (it stops), as an iterator with a timeout and through fileno() in a
selector and in asyncio."""

from __future__ import annotations

import asyncio
import selectors

import pytest

from conftest import needs_emulator

import ostrid
from ostrid import _library

needs_monitor = pytest.mark.skipif(not _library.HAS_MONITOR, reason="the library has no ostrid_monitor_* yet")


@needs_emulator
@needs_monitor
def test_arrivals_and_departures_as_an_iterator(emulator_factory):
    with ostrid.monitor(timeout=5) as watch:
        assert watch.next_event(0) is None
        emulator = emulator_factory()
        arrived = watch.next_event(10)
        assert arrived == ostrid.TimerEvent("arrived", "OT-000001", "1-2", arrived.path)
        emulator.stop()
        events = list(watch)  # ends 5 s after the last event
        assert [(e.kind, e.serial) for e in events] == [("left", "OT-000001")]


@needs_emulator
@needs_monitor
def test_the_timers_present_at_the_start_are_known(emulator):
    with ostrid.monitor() as watch:
        assert watch.next_event(0.5) is None


@needs_emulator
@needs_monitor
def test_a_selector_and_asyncio_wait_on_fileno(emulator_factory):
    with ostrid.monitor() as watch:
        selector = selectors.DefaultSelector()
        selector.register(watch, selectors.EVENT_READ)
        emulator = emulator_factory()
        arrived = None
        # A change that was no timer's gives no event: wait again.
        while arrived is None and selector.select(timeout=10):
            arrived = watch.next_event(0)
        selector.close()
        assert arrived is not None and arrived.kind == "arrived"

        async def departure() -> ostrid.TimerEvent:
            loop = asyncio.get_running_loop()
            got: asyncio.Future = loop.create_future()

            def readable() -> None:
                event = watch.next_event(0)
                if event and not got.done():
                    got.set_result(event)

            loop.add_reader(watch.fileno(), readable)
            try:
                await loop.run_in_executor(None, emulator.stop)
                return await asyncio.wait_for(got, 10)
            finally:
                loop.remove_reader(watch.fileno())

        left = asyncio.run(departure())
        assert (left.kind, left.serial) == ("left", "OT-000001")
