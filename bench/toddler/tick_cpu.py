#!/usr/bin/env python3
"""What toddler mode's lock costs at rest: the program's CPU time, as a share
of one core, and its wakeups a second (context switches of all its threads,
voluntary and not), while it sits idle in toddler mode, against the same idle
time in the normal mode, in Xvfb under the window manager ZUMBO_E2E_WM names
(openbox by default). The X server's own CPU share is given beside it.

    ZUMBO_BIN=build/bin/zumbo python3 bench/toddler/tick_cpu.py [seconds] [--pipewire]

With --pipewire the program plays through a private PipeWire stack (as on a
desktop, resting after its idle time) instead of SDL's dummy driver.

Prints one line per mode, with the busiest threads, and the difference: the
lock's own cost. Everything is read from /proc.
"""

from __future__ import annotations

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))

import pipewire_stack as pw  # noqa: E402
import zumbo_e2e as e2e  # noqa: E402

BANNER = (120 + 3780 / 2, 120 + 855 / 2)


def cpu_seconds(pid: int) -> float:
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def switches(pid: int) -> dict[str, int]:
    """Context switches so far, by thread (name/tid)."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except FileNotFoundError:
            continue
        out[f"{status['Name'].strip()}/{tid}"] = (int(status["voluntary_ctxt_switches"]) +
                                                  int(status["nonvoluntary_ctxt_switches"]))
    return out


class Sample:
    def __init__(self, pid: int, server: int | None, seconds: float):
        start_cpu, start_switches, start = cpu_seconds(pid), switches(pid), time.monotonic()
        server_cpu = cpu_seconds(server) if server else 0.0
        time.sleep(seconds)
        elapsed = time.monotonic() - start
        self.cpu = (cpu_seconds(pid) - start_cpu) / elapsed
        self.server = (cpu_seconds(server) - server_cpu) / elapsed if server else 0.0
        end_switches = switches(pid)
        self.threads = {name: (end_switches[name] - start_switches.get(name, 0)) / elapsed
                        for name in end_switches}
        self.wakeups = sum(self.threads.values())

    def line(self, label: str) -> str:
        busiest = sorted(self.threads.items(), key=lambda kv: -kv[1])[:3]
        return (f"{label}: {self.cpu * 100:.2f} % of one core, {self.wakeups:.0f} wakeups/s "
                f"(X server {self.server * 100:.2f} %; busiest threads: " +
                ", ".join(f"{name} {rate:.0f}/s" for name, rate in busiest) + ")")


def main() -> None:
    args = [a for a in sys.argv[1:] if a != "--pipewire"]
    seconds = float(args[0]) if args else 20.0
    stack = pw.PipeWireStack() if "--pipewire" in sys.argv[1:] else None
    display = e2e.XDisplay()
    scratch = e2e.Scratch()
    app = None
    try:
        scratch.write_tone_bank(0, {"A": 440.0})
        env = None
        if stack:
            # PipeWire's own route, resting after a short idle time.
            env = stack.client_env()
            env.update({"SDL_AUDIODRIVER": "", "ZUMBO_AUDIO_IDLE_MS": "1000"})
        app = e2e.Zumbo.start(display, scratch, env=env)
        e2e.wait_until(lambda: not display.window_ids("Loading...", visible=False), 10,
                       what="the splash to go")
        server = next(p.pid for p in display._procs if str(p.args[0]).endswith("Xvfb"))
        time.sleep(2.0 if stack else 1.0)  # past the idle time: the output rests
        normal = Sample(app.proc.pid, server, seconds)
        app.double_click_twips(*BANNER)
        display.find_window("Kid Mode!")
        time.sleep(1.0)
        toddler = Sample(app.proc.pid, server, seconds)
        print(f"window manager {display.wm}, {seconds:g} s each, "
              f"{'a private PipeWire' if stack else 'the dummy driver'}")
        print(normal.line("normal mode, idle "))
        print(toddler.line("toddler mode, idle"))
        print(f"the lock's own cost: {(toddler.cpu - normal.cpu) * 100:.2f} % of one core, "
              f"{toddler.wakeups - normal.wakeups:.0f} wakeups/s, X server "
              f"{(toddler.server - normal.server) * 100:.2f} %")
    finally:
        if app:
            app.stop()
        display.close()
        scratch.close()
        if stack:
            stack.close()


if __name__ == "__main__":
    main()
