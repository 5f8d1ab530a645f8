#!/usr/bin/env python3
"""ostrid_example.py: lists the timers, programs the one present as an
on-delay timer (mode 1), then a repeating sequence of two steps, and reads
its memory back.

    python3 ostrid_example.py [t1 in milliseconds]      (default 2000)"""
import sys
from datetime import timedelta

import ostrid

print("timers:", *ostrid.timers(), sep="\n  ")
t1 = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
try:
    with ostrid.open() as timer:
        timer.mode(1, t1=t1)
        print(f"mode 1 programmed: on delay, t1 = {t1} ms")
        timer.sequence([("On", timedelta(seconds=1)), ("Off", 2500)], repeat=True)
        print("mode 10 programmed: On 1 s, Off 2.5 s, repeat")
        print("memory:", timer.read().hex())
except (ostrid.Error, ValueError, TypeError) as error:
    sys.exit(f"ostrid_example.py: {error}")
