#!/usr/bin/env python3
"""How soon the lock shuts GNOME's shortcuts out again after Super+Escape, on
Wayland: mutter headless with XWayland, the program in toddler mode, a second
X client to switch to. Each try types Super+Escape into the compositor (its
unblockable "restore shortcuts" key), waits N ms, types Alt+Tab, and counts
the try as acted when the compositor made any other window active.

    ZUMBO_BIN=build/bin/zumbo /usr/bin/python3 bench/toddler/wayland_restore.py [tries] [N ms...]

Defaults: 20 tries at N = 0, 30, 100, 300 and 1000 ms. Prints, for each N,
how many tries Alt+Tab acted, and how long the other window held the focus
when it did; then the same with Super still held: Super down, Escape, N ms,
Tab (Super+Tab, GNOME's other application switcher). Between tries the lock
is left alone for ZUMBO_BENCH_SETTLE_S seconds (1.2 by default: more than one
period of the lock's safety check). Last, what the program costs (CPU, as a
share of one core, and wakeups a second, from /proc) idle in toddler mode
and while a Super key is held down.
"""

from __future__ import annotations

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))

import tick_cpu  # noqa: E402
import zumbo_e2e as e2e  # noqa: E402
from mutter_input import (KEY_ESC, KEY_LEFTALT, KEY_LEFTMETA, KEY_LEFTSHIFT, KEY_TAB,  # noqa: E402
                          ActiveWindowLog, RemoteKeyboard)
from test_toddler_wayland import Compositor  # noqa: E402
from test_toddler_common import BACKDROP_TITLE  # noqa: E402

# How long after Alt+Tab a switch would show: the compositor acts on the
# Tab press, well within this.
WATCH_S = 0.5


def mutter() -> tuple[Compositor, str]:
    config = tempfile.mkdtemp(prefix="zumbo-mutter-config-")
    display = Compositor(
        ["/usr/bin/dbus-run-session", "--", "/usr/bin/mutter", "--wayland", "--headless",
         "--virtual-monitor", "1280x800", "--wayland-display=zumbo-wl-bench", "--"],
        ["/bin/sleep", "3600"],
        env={"XDG_CONFIG_HOME": config, "GSETTINGS_SCHEMA_DIR": "/usr/share/glib-2.0/schemas"})
    return display, config


def one_try(keyboard: RemoteKeyboard, active: ActiveWindowLog, main: int, delay_s: float,
            settle_s: float, hold_super: bool = False) -> float | None:
    """Seconds another window held the focus, or None when Alt+Tab did nothing."""
    e2e.wait_until(lambda: active.current() == main, 10, what="the main window active again")
    time.sleep(settle_s)
    start = time.monotonic()
    if hold_super:
        keyboard.key(KEY_LEFTMETA, True)
        keyboard.chord(KEY_ESC)
        time.sleep(delay_s)
        keyboard.chord(KEY_TAB)
        keyboard.key(KEY_LEFTMETA, False)
    else:
        keyboard.chord(KEY_LEFTMETA, KEY_ESC)
        time.sleep(delay_s)
        keyboard.chord(KEY_LEFTALT, KEY_TAB)
    time.sleep(WATCH_S)
    changes = active.since(start)
    away = next((t for t, wid in changes if wid not in (main, 0)), None)
    if away is None:
        return None
    back = next((t for t, wid in changes if t > away and wid == main), time.monotonic())
    return back - away


def summary(label: str, held: list[float | None]) -> str:
    acted = [h for h in held if h is not None]
    line = f"{label} acted in {len(acted)} of {len(held)} tries"
    if acted:
        line += (f" (the other window held the focus {min(acted) * 1000:.0f}-"
                 f"{max(acted) * 1000:.0f} ms)")
    return line


def cost(label: str, pid: int, seconds: float = 5.0) -> str:
    return tick_cpu.Sample(pid, None, seconds).line(label)


def main() -> None:
    tries = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    delays = [int(a) for a in sys.argv[2:]] or [0, 30, 100, 300, 1000]
    settle_s = float(os.environ.get("ZUMBO_BENCH_SETTLE_S", "1.2"))
    display, config = mutter()
    scratch = e2e.Scratch()
    app = keyboard = active = None
    try:
        scratch.write_tone_bank(0, {"A": 440.0})
        scratch.copy_program()
        keyboard = RemoteKeyboard(display.env["DBUS_SESSION_BUS_ADDRESS"])
        active = ActiveWindowLog(display)
        display.spawn(["/usr/bin/xmessage", "-title", "zumbo-bench-other", "another program"])
        display.find_window("zumbo-bench-other")
        app = e2e.Zumbo.start(display, scratch, args=["--toddler"], wait=False,
                              env={"WAYLAND_DISPLAY": display.env["WAYLAND_DISPLAY"],
                                   "SDL_AUDIODRIVER": "dummy"})
        e2e.wait_until(lambda: display.window_ids(BACKDROP_TITLE)
                       and display.window_ids(e2e.MAIN_WINDOW_TITLE), 20, what="toddler mode on")
        main_window = display.window_ids(e2e.MAIN_WINDOW_TITLE)[0]
        # The first key of a new remote session brings the compositor's keymap
        # to XWayland afresh; a Shift tap comes first here, unless
        # ZUMBO_BENCH_NO_PRIME asks for Alt+Tab to be that first key.
        if not os.environ.get("ZUMBO_BENCH_NO_PRIME"):
            keyboard.chord(KEY_LEFTSHIFT)
        # Alt+Tab alone: the lock holds (else nothing below means anything).
        if one_try_plain(keyboard, active, main_window, settle_s):
            print("Alt+Tab acts without Super+Escape: the lock does not hold here")
        for hold_super, shortcut in ((False, "Alt+Tab"), (True, "Super held, Tab")):
            for delay in delays:
                held = [one_try(keyboard, active, main_window, delay / 1000, settle_s, hold_super)
                        for _ in range(tries)]
                print(summary(f"N = {delay:4d} ms: {shortcut}", held), flush=True)
        e2e.wait_until(lambda: active.current() == main_window, 10, what="the main window active")
        time.sleep(settle_s)
        print(cost("idle in toddler mode", app.proc.pid), flush=True)
        keyboard.key(KEY_LEFTMETA, True)
        try:
            print(cost("a Super key held down", app.proc.pid), flush=True)
        finally:
            keyboard.key(KEY_LEFTMETA, False)
    finally:
        for thing in (active, keyboard, app):
            if thing is not None:
                (thing.stop if thing is app else thing.close)()
        display.close()
        scratch.close()
        shutil.rmtree(config, True)


def one_try_plain(keyboard: RemoteKeyboard, active: ActiveWindowLog, main: int,
                  settle_s: float) -> bool:
    e2e.wait_until(lambda: active.current() == main, 10, what="the main window active")
    time.sleep(settle_s)
    start = time.monotonic()
    keyboard.chord(KEY_LEFTALT, KEY_TAB)
    time.sleep(WATCH_S)
    return any(wid not in (main, 0) for _, wid in active.since(start))


if __name__ == "__main__":
    main()
