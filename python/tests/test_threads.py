"""Four threads on two timers: two share one Timer, two have a connection
each to the other timer; no program is split by another's reports."""

from __future__ import annotations

import threading
from typing import Dict, List, Tuple

from conftest import hexes, needs_emulator

import ostrid

PROGRAMS = 12


def programs_of(thread: int) -> List[Tuple[int, int, int]]:
    # Each thread's own times, so that every program tells whose it is.
    return [(3, 1000 * (thread + 1) + i, 100 + i) for i in range(PROGRAMS)]


def whole_programs(writes: List[str], known: Dict[str, Tuple[int, int, List[str]]]) -> List[Tuple[int, int]]:
    """Each program's thread and number, from the reports in threes: a
    prologue, then that program's report 1 and report 2. (A prologue carries
    what the connection's last program left in its bytes, so only its
    first byte is compared.)"""
    assert len(writes) % 3 == 0
    found = []
    for at in range(0, len(writes), 3):
        prologue, first, second = writes[at : at + 3]
        assert first in known, f"report {at + 2} is no program's report 1: the program is split"
        thread, number, reports = known[first]
        assert prologue[:2] == "01" and second == reports[2], f"the program at report {at + 1} is split"
        found.append((thread, number))
    return found


@needs_emulator
def test_four_threads_on_two_timers_split_no_program(emulator_factory):
    # A slow write widens the window another thread's report could slip into.
    emulator = emulator_factory("--second-timer", "OT-000002", "--write-delay-us", "2000")
    shared = ostrid.open(serial="OT-000001")
    errors: List[BaseException] = []
    start = threading.Barrier(4)

    def run(thread: int) -> None:
        try:
            own = ostrid.open(serial="OT-000002") if thread >= 2 else None
            timer = own or shared
            start.wait()
            for n, t1, t2 in programs_of(thread):
                timer.mode(n, t1, t2)
            if own:
                own.close()
        except BaseException as error:  # noqa: BLE001
            errors.append(error)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    shared.close()
    assert not errors, errors

    known = {}
    for thread in range(4):
        for i, program in enumerate(programs_of(thread)):
            reports = hexes(ostrid.encode_mode(*program))
            known[reports[1]] = (thread, i, reports)
    first = whole_programs(emulator.writes(), known)
    second = whole_programs(emulator.writes(second=True), known)
    # Every program reached its own timer once, in each thread's order.
    for timer_programs, threads_there in ((first, (0, 1)), (second, (2, 3))):
        for thread in threads_there:
            assert [i for t, i in timer_programs if t == thread] == list(range(PROGRAMS))
        assert {t for t, _ in timer_programs} == set(threads_there)
