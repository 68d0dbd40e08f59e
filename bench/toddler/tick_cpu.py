#!/usr/bin/env python3
"""What toddler mode's 10 ms lock tick costs: the program's CPU time, as a
share of one core, while it sits idle in toddler mode, against the same idle
time in the normal mode, in Xvfb under the window manager ZUMBO_E2E_WM names
(openbox by default).

    ZUMBO_BIN=build/bin/zumbo python3 bench/toddler/tick_cpu.py [seconds]

Prints one line per mode and the difference, the tick's own cost.
"""

from __future__ import annotations

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))

import zumbo_e2e as e2e  # noqa: E402

BANNER = (120 + 3780 / 2, 120 + 855 / 2)


def cpu_seconds(pid: int) -> float:
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def share(pid: int, seconds: float) -> float:
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def main() -> None:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 20.0
    display = e2e.XDisplay()
    scratch = e2e.Scratch()
    app = None
    try:
        scratch.write_tone_bank(0, {"A": 440.0})
        app = e2e.Zumbo.start(display, scratch)
        e2e.wait_until(lambda: not display.window_ids("Loading...", visible=False), 10,
                       what="the splash to go")
        time.sleep(1.0)
        normal = share(app.proc.pid, seconds)
        app.double_click_twips(*BANNER)
        display.find_window("Kid Mode!")
        time.sleep(1.0)
        toddler = share(app.proc.pid, seconds)
        print(f"window manager {display.wm}, {seconds:g} s each")
        print(f"normal mode, idle:  {normal * 100:.2f} % of one core")
        print(f"toddler mode, idle: {toddler * 100:.2f} % of one core")
        print(f"the lock tick:      {(toddler - normal) * 100:.2f} % of one core")
    finally:
        if app:
            app.stop()
        display.close()
        scratch.close()


if __name__ == "__main__":
    main()
