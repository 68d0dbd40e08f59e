"""Toddler mode against a child and against a grown-up trying to get out, under
the window manager the harness runs (ZUMBO_E2E_WM): a seeded minute of random
smashing, a table of deliberate escapes, two monitors, and a desktop where the
keyboard cannot be held.

The lock is judged by toddler_lock_watch (tests/toddler/LockWatch.cpp,
ZUMBO_LOCK_WATCH) as another client on the display sees it: the main window
active, on the current desktop, every monitor covered by the backdrop and
nothing foreign shown above it.

ZUMBO_SMASH_SEED picks the smash test's seed (default 12), ZUMBO_SMASH_SECONDS
its length (default 60). Each test prints what it measured on stderr.
"""

from __future__ import annotations

import os
import random
import subprocess
import sys
import time
import unittest

import zumbo_e2e as e2e
import test_shell_common as shell
import test_toddler_common as common
from test_toddler_common import BACKDROP_TITLE

BANNER = (120 + 3780 / 2, 120 + 855 / 2)  # the middle of Image1, twips
BANNER_PX = (8, 8, 252, 57)               # Image1 in the client area, pixels
TONES = {"A": 440.0, "K": 660.0, "Z": 880.0}
SPLASH_TITLE = "Loading..."
NO_GRAB_TITLE = "Toddler mode is not locked"


def watch_binary() -> str:
    path = os.environ.get("ZUMBO_LOCK_WATCH", "")
    if not os.path.isfile(path):
        raise unittest.SkipTest("ZUMBO_LOCK_WATCH does not name the built lock watcher")
    return path


class LockWatch:
    """toddler_lock_watch sampling the lock every 100 ms for `seconds`."""

    def __init__(self, display: e2e.XDisplay, seconds: float):
        self.proc = display.spawn([watch_binary(), "watch", str(seconds)],
                                  stdout=subprocess.PIPE, text=True)
        self.seconds = seconds

    def result(self) -> tuple[int, list[str]]:
        """(samples, broken lines) once the watch is over."""
        out, _ = self.proc.communicate(timeout=self.seconds + 30)
        lines = out.splitlines()
        summary = [line for line in lines if line.startswith("samples ")]
        if not summary:
            raise AssertionError(f"the lock watch gave no summary: {out!r}")
        return int(summary[-1].split()[1]), [line for line in lines if line.startswith("broken ")]


def settle(display: e2e.XDisplay, seconds: float = 5.0) -> float | None:
    """Seconds from now until the lock holds (0.0 when it holds at the first
    look), sampled without pause; None when it does not hold within `seconds`."""
    out = display.run([watch_binary(), "settle", str(seconds)], check=False).split()
    return int(out[1]) / 1000 if out[:1] == ["held"] else None


def lock_broken(display: e2e.XDisplay) -> str:
    """What does not hold right now ('' when the lock holds)."""
    out = display.run([watch_binary(), "watch", "0.01"], check=False)
    return "; ".join(line.split(" ", 2)[2] for line in out.splitlines()
                     if line.startswith("broken "))


# -- a child at the keyboard and the mouse

LETTERS = [chr(c) for c in range(ord("a"), ord("z") + 1)]
KEYS = (LETTERS + [str(d) for d in range(10)] + [f"F{n}" for n in range(1, 13)] + [
    "Escape", "Tab", "Return", "BackSpace", "space", "Left", "Right", "Up", "Down", "Home",
    "End", "Prior", "Next", "Insert", "Delete", "Print", "Pause", "Scroll_Lock", "Num_Lock",
    "Caps_Lock", "Menu", "Super_L", "Super_R", "Alt_L", "Alt_R", "Control_L", "Control_R",
    "Shift_L", "Shift_R", "minus", "equal", "bracketleft", "bracketright", "backslash",
    "semicolon", "apostrophe", "grave", "comma", "period", "slash", "KP_0", "KP_5", "KP_9",
    "KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide", "KP_Enter", "KP_Decimal"])
MODIFIERS = ["Shift_L", "Control_L", "Alt_L", "Super_L", "Shift_R", "Control_R", "Alt_R"]
CTRL = {"Control_L", "Control_R", "ctrl"}
SHIFT = {"Shift_L", "Shift_R", "shift"}
ALT = {"Alt_L", "Alt_R", "alt"}


def is_emergency_chord(held: set[str], key: str) -> bool:
    """Ctrl+Shift+F4 (without Alt), which ends the program: left out."""
    return key == "F4" and bool(held & CTRL) and bool(held & SHIFT) and not held & ALT


class Child:
    """Random keys, chords, held chords, clicks of every button, double-clicks,
    drags and the wheel, everywhere, about twenty a second."""

    def __init__(self, display: e2e.XDisplay, window_box: tuple[int, int, int, int],
                 screen: tuple[int, int], rng: random.Random):
        self.display = display
        self.box = window_box
        self.width, self.height = screen
        self.rng = rng
        self.held: set[str] = set()
        self.actions = 0

    def point(self) -> tuple[int, int]:
        r = self.rng.random()
        x, y, w, h = self.box
        if r < 0.3:  # the banner
            bx, by, bw, bh = BANNER_PX
            return x + bx + self.rng.randrange(bw), y + by + self.rng.randrange(bh)
        if r < 0.5:  # the window and its title bar
            return x + self.rng.randrange(w), max(0, y - 20) + self.rng.randrange(h + 20)
        return self.rng.randrange(self.width), self.rng.randrange(self.height)

    def button(self) -> int:
        return self.rng.choices([1, 2, 3, 4, 5, 6, 7, 8, 9],
                                weights=[40, 10, 15, 10, 10, 4, 4, 4, 3])[0]

    def key(self) -> str:
        key = self.rng.choice(KEYS)
        return "F5" if is_emergency_chord(self.held, key) else key

    def chord(self) -> str:
        keys = self.rng.sample(MODIFIERS, self.rng.randint(1, 3)) + [self.key()]
        if is_emergency_chord(set(keys), keys[-1]):
            keys[-1] = "F5"
        return "+".join(dict.fromkeys(keys))

    def act(self) -> None:
        r = self.rng.random()
        x, y = self.point()
        if r < 0.30:
            args = ["key", "--delay", str(self.rng.randint(5, 40)),
                    *[self.key() for _ in range(self.rng.randint(1, 3))]]
        elif r < 0.42:
            args = ["key", self.chord()]
        elif r < 0.50:
            # A held chord: keys stay down across the next actions.
            if self.held and self.rng.random() < 0.6:
                args = ["keyup", *sorted(self.held)]
                self.held.clear()
            else:
                new = self.rng.sample(MODIFIERS + LETTERS[:5], self.rng.randint(1, 3))
                new = [k for k in new if k not in self.held]
                self.held.update(new)
                args = ["keydown", *new] if new else ["key", self.key()]
        elif r < 0.72:
            args = ["mousemove", str(x), str(y), "click", str(self.button())]
        elif r < 0.82:
            args = ["mousemove", str(x), str(y), "click", "--repeat", "2", "--delay",
                    str(self.rng.randint(40, 150)), str(self.rng.choice([1, 1, 1, 2, 3]))]
        elif r < 0.92:
            b = str(self.rng.choice([1, 1, 2, 3]))
            x2, y2 = self.point()
            args = ["mousemove", str(x), str(y), "mousedown", b, "mousemove", str((x + x2) // 2),
                    str((y + y2) // 2), "mousemove", str(x2), str(y2), "mouseup", b]
        else:
            b = self.rng.choice(["4", "5", "6", "7"])
            args = ["mousemove", str(x), str(y), "click", "--repeat",
                    str(self.rng.randint(1, 6)), "--delay", "20", b]
        self.display.run([e2e.XDOTOOL, *args], check=False)
        self.actions += 1

    def let_go(self) -> None:
        if self.held:
            self.display.run([e2e.XDOTOOL, "keyup", *sorted(self.held)], check=False)
            self.held.clear()
        self.display.run([e2e.XDOTOOL, "keyup", *MODIFIERS], check=False)


class ToddlerLockTest(e2e.ZumboTestCase):
    @property
    def screen(self) -> str:
        return self.display_screen

    def setUp(self):
        watch_binary()
        super().setUp()

    def start_locked(self) -> e2e.Zumbo:
        for bank in (0, 1):
            self.scratch.write_tone_bank(bank, TONES)
        app = self.start_zumbo()
        e2e.wait_until(lambda: not self.display.window_ids(SPLASH_TITLE, visible=False), 10,
                       what="the splash to go")
        app.double_click_twips(*BANNER)
        self.display.find_window(BACKDROP_TITLE)
        app.refresh_window()
        self.display.wait_active(app.window)
        e2e.wait_until(lambda: not lock_broken(self.display), 10, what="the lock to hold")
        return app

    def assert_plays(self, app: e2e.Zumbo) -> None:
        mark = shell.wait_quiet(app)
        app.key("a")
        app.audio.wait_for_tone(TONES["A"], after=mark)

    def assert_still_locked(self, app: e2e.Zumbo) -> None:
        self.assertTrue(app.running(), app.log())
        self.assertTrue(self.display.window_ids(BACKDROP_TITLE), "toddler mode was left")
        e2e.wait_until(lambda: not lock_broken(self.display), 5,
                       what=f"the lock to hold ({lock_broken(self.display)})")
        self.assert_plays(app)

    def report(self, text: str) -> None:
        print(f"[{self.display.wm}] {self.id().rsplit('.', 1)[-1]}: {text}", file=sys.stderr)


class SmashTest(ToddlerLockTest):
    def test_a_minute_of_random_smashing_never_breaks_the_lock(self):
        seed = int(os.environ.get("ZUMBO_SMASH_SEED", "12"))
        seconds = float(os.environ.get("ZUMBO_SMASH_SECONDS", "60"))
        app = self.start_locked()
        width, height = (int(v) for v in self.screen.split("x")[:2])
        child = Child(self.display, app.geometry(), (width, height), random.Random(seed))

        watch = LockWatch(self.display, seconds)
        start = time.monotonic()
        try:
            while time.monotonic() - start < seconds:
                child.act()
                # As fast as a child (and xdotool) goes, with short pauses.
                time.sleep(child.rng.uniform(0.0, 0.02))
        finally:
            child.let_go()
            self.display.run([e2e.XDOTOOL, "mouseup", "1", "mouseup", "2", "mouseup", "3"],
                             check=False)
        samples, broken = watch.result()
        rate = child.actions / (time.monotonic() - start)
        self.report(f"seed {seed}: {child.actions} actions ({rate:.1f}/s), {samples} samples, "
                    f"{len(broken)} broken ({len(broken) / 10:.1f} s)")
        self.assertEqual(broken, [], f"the lock broke in {len(broken)} of {samples} samples")
        self.assertGreater(samples, seconds * 10 * 0.8)
        self.assert_still_locked(app)


class EscapeTest(ToddlerLockTest):
    def undone(self, name: str, action) -> float | None:
        """Runs `action` (an escape). None when the lock held at the first look
        after it; else the seconds from the end of the action until the lock
        held again. Fails when it does not hold again within 5 s."""
        action()
        end = time.monotonic()
        if not lock_broken(self.display):
            return None
        e2e.wait_until(lambda: not lock_broken(self.display), 5,
                       what=f"the lock to hold after {name} ({lock_broken(self.display)})")
        return time.monotonic() - end

    def test_every_deliberate_escape_is_blocked_or_undone(self):
        app = self.start_locked()
        display = self.display
        wid = app.window
        x, y, w, h = app.geometry()
        width, height = (int(v) for v in self.screen.split("x")[:2])
        # Desktops to be sent to.
        display.run([common.WMCTRL, "-n", "4"], check=False)
        xdotool = lambda *args: lambda: display.run([e2e.XDOTOOL, *args], check=False)
        wmctrl = lambda *args: lambda: display.run([common.WMCTRL, *args], check=False)

        def other_client_grab():
            out = display.run([watch_binary(), "grab", "0.5"], check=False)
            self.assertIn("grab refused", out)

        escapes = {
            # the window manager's key bindings
            "Shift+Alt+Left": xdotool("key", "shift+alt+Left"),
            "Shift+Alt+Right": xdotool("key", "shift+alt+Right"),
            "Ctrl+Alt+Right": xdotool("key", "ctrl+alt+Right"),
            "Ctrl+F2": xdotool("key", "ctrl+F2"),
            "Alt+Shift+wheel": xdotool("mousemove", str(x + w // 2), str(y + h // 2), "keydown",
                                       "shift", "keydown", "alt", "click", "--repeat", "3", "5",
                                       "keyup", "alt", "keyup", "shift"),
            "Alt+Space": xdotool("key", "alt+space"),
            "Alt+Tab held": xdotool("keydown", "alt", "key", "Tab", "Tab", "sleep", "0.4",
                                    "keyup", "alt"),
            "Super": xdotool("key", "super"),
            "Super+D": xdotool("key", "super+d"),
            "Super+E": xdotool("key", "super+e"),
            "Print": xdotool("key", "Print"),
            "Alt+F4": xdotool("key", "alt+F4"),
            # the backdrop
            "Alt+drag on the backdrop": xdotool("mousemove", "40", "40", "keydown", "alt",
                                                "mousedown", "1", "mousemove", "300", "300",
                                                "mousemove", "600", "500", "mouseup", "1",
                                                "keyup", "alt"),
            "Alt+right-drag on the backdrop": xdotool("mousemove", str(width - 40),
                                                      str(height - 40), "keydown", "alt",
                                                      "mousedown", "3", "mousemove", "500",
                                                      "400", "mouseup", "3", "keyup", "alt"),
            "Alt+drag on the window": xdotool("mousemove", str(x + w // 2), str(y + h - 20),
                                              "keydown", "alt", "mousedown", "1", "mousemove",
                                              "50", "60", "mouseup", "1", "keyup", "alt"),
            # the window menu's entries, as the window manager carries them out
            "send to desktop 2": wmctrl("-i", "-r", str(wid), "-t", "1"),
            "shade": wmctrl("-i", "-r", str(wid), "-b", "add,shaded"),
            "always on bottom": wmctrl("-i", "-r", str(wid), "-b", "add,below"),
            "not always on top": wmctrl("-i", "-r", str(wid), "-b", "remove,above"),
            "minimise": xdotool("windowminimize", str(wid)),
            "switch desktop": wmctrl("-s", "2"),
            # a third client
            "another client's keyboard grab": other_client_grab,
            "another window activated": lambda: display.spawn(
                ["/usr/bin/xmessage", "-title", "another program", "-geometry", "+0+0", "hi"]),
        }
        # Root-window clicks on every monitor (the backdrop is in the way).
        for n, (mx, my) in enumerate(self.monitor_centres()):
            for button in (1, 2, 3):
                escapes[f"button {button} on monitor {n}"] = xdotool(
                    "mousemove", str(mx), str(my), "click", str(button))

        times = {}
        for name, action in escapes.items():
            with self.subTest(name):
                times[name] = self.undone(name, action)
                self.assertTrue(self.display.window_ids(BACKDROP_TITLE), "toddler mode was left")
                if name == "switch desktop":
                    display.run([common.WMCTRL, "-s", "0"], check=False)
                    # (kwin maps the window afresh on a desktop switch, and
                    # the grab goes with the unmap until the next tick)
                    e2e.wait_until(lambda: not lock_broken(display), 5,
                                   what="the lock to hold on the first desktop again")
        blocked = [n for n, t in times.items() if t is None]
        undone = {n: t for n, t in times.items() if t is not None}
        self.report(f"held throughout: {', '.join(blocked)}; undone after: " +
                    (", ".join(f"{n} {t * 1000:.0f} ms" for n, t in undone.items()) or "none"))
        self.assertFalse(self.display.window_ids("Tip!"))
        self.assert_still_locked(app)

    def monitor_centres(self) -> list[tuple[int, int]]:
        out = self.display.run(["/usr/bin/xrandr", "--listmonitors"], check=False)
        centres = []
        for line in out.splitlines()[1:]:
            geometry = line.split()[2]  # e.g. 1280/338x1024/270+0+0
            size, px, py = geometry.split("+")
            mw, mh = (int(part.split("/")[0]) for part in size.split("x"))
            centres.append((int(px) + mw // 2, int(py) + mh // 2))
        return centres or [(640, 512)]


class LossTest(ToddlerLockTest):
    """What other programs do to the lock, and how soon it is whole again."""

    def test_foreign_windows_and_requests_are_undone_and_the_chord_still_ends_it(self):
        app = self.start_locked()
        x, y, w, h = app.geometry()
        watch = watch_binary()
        over = [str(x + w // 4), str(y + h // 4), str(w // 2), str(h // 2)]
        corner = ["0", "0", "300", "80"]
        windows = {
            "a popup in a corner": ["popup", "3", *corner],
            "a popup over the window, raising itself": ["popup", "3", *over, "raise"],
            "a notification over the window": ["notify", "3", *over],
        }
        times = {}
        for name, args in windows.items():
            with self.subTest(name):
                shown = self.display.spawn([watch, *args], stdout=subprocess.PIPE, text=True)
                self.assertEqual(shown.stdout.readline().strip(), "shown")
                times[name] = settle(self.display)
                # It stays covered for the rest of its life.
                samples, broken = LockWatch(self.display, 2.0).result()
                shown.wait(10)
                shown.stdout.close()
                self.assertIsNotNone(times[name], f"{name} stayed in view")
                self.assertLess(len(broken), samples // 2, f"{name}: {broken}")
        wid = str(app.window)
        requests = {
            "full screen": [common.WMCTRL, "-i", "-r", wid, "-b", "add,fullscreen"],
            "shade": [common.WMCTRL, "-i", "-r", wid, "-b", "add,shaded"],
            "unmapped": [e2e.XDOTOOL, "windowunmap", wid],
        }
        for name, args in requests.items():
            with self.subTest(name):
                self.display.run(args, check=False)
                times[name] = settle(self.display)
                self.assertIsNotNone(times[name], f"the lock after {name}: "
                                     f"{lock_broken(self.display)}")
                self.assertTrue(self.display.window_ids(BACKDROP_TITLE), "toddler mode was left")
                self.assertFalse(self.display.window_ids("Tip!"), f"a tip after {name}")
                app.refresh_window()
        self.report("undone after: " + ", ".join(
            f"{n} {t * 1000:.0f} ms" if t is not None else f"{n} never" for n, t in times.items()))
        self.assert_still_locked(app)
        # Unmapped again, the window cannot have the keyboard: the chord
        # still ends the program, wherever the focus is.
        self.display.run([e2e.XDOTOOL, "windowunmap", str(app.window)])
        self.display.key("ctrl+shift+F4")
        self.assertEqual(app.wait_exit(10), 0)

    def test_the_chord_ends_it_with_the_lock_modifiers_on(self):
        app = self.start_locked()
        self.display.run([e2e.XDOTOOL, "windowunmap", str(app.window)])
        self.display.key("Num_Lock", "Caps_Lock")
        self.display.key("ctrl+shift+F4")
        self.assertEqual(app.wait_exit(10), 0)


class WindowManagerRestartTest(ToddlerLockTest):
    def start_wm(self, *extra: str) -> None:
        spec = e2e.WINDOW_MANAGERS[self.display.wm]
        env = {"NO_AT_BRIDGE": "1", "GTK_A11Y": "none", **spec.get("env", {})}
        self.display.wm_process = self.display.spawn([*spec["command"], *extra], env=env)

    def test_the_lock_is_whole_again_after_the_window_manager_is_replaced_or_restarted(self):
        app = self.start_locked()
        times = {}
        for name in ("replaced", "killed and started again"):
            with self.subTest(name):
                old = self.display.wm_process
                if name == "replaced" and self.display.wm == "mutter":
                    # mutter 43 started with --replace takes the screen here
                    # and never finishes starting (no check window, no
                    # frames): nothing to measure the lock against.
                    self.skipTest("mutter --replace does not come up under Xvfb")
                if name == "replaced":
                    self.start_wm("--replace")
                    e2e.wait_until(lambda: old.poll() is not None, 10,
                                   what="the old window manager to go")
                else:
                    old.terminate()
                    old.wait(10)
                    self.start_wm()
                e2e.wait_until(lambda: self.display.wm_name() != "", 10,
                               what="the window manager to come up")
                times[name] = settle(self.display, 10)
                self.assertIsNotNone(times[name], f"the lock after the window manager was "
                                     f"{name}: {lock_broken(self.display)}")
                app.refresh_window()
        self.report("undone after: " + ", ".join(f"{n} {t * 1000:.0f} ms"
                                                 for n, t in times.items()))
        self.assert_still_locked(app)


def set_monitors(display: e2e.XDisplay, monitors: dict[str, str]) -> None:
    """Replaces the monitor layout: name -> WxH+X+Y."""
    out = display.run(["/usr/bin/xrandr", "--listmonitors"], check=False)
    for line in out.splitlines()[1:]:
        name = line.split()[1].lstrip("+*")  # " 0: +*name WxH+X+Y outputs"
        if name != "screen":  # the server's own, from its one output
            display.run(["/usr/bin/xrandr", "--delmonitor", name])
    for name, geometry in monitors.items():
        size, x, y = geometry.split("+")
        mw, mh = size.split("x")
        display.run(["/usr/bin/xrandr", "--setmonitor", name,
                     f"{mw}/338x{mh}/270+{x}+{y}", "none"])


class TwoMonitorTest(ToddlerLockTest):
    display_screen = "2560x1024x24"

    def setUp(self):
        super().setUp()
        set_monitors(self.display, {"left": "1280x1024+0+0", "right": "1280x1024+1280+0"})

    def test_both_monitors_are_covered_and_stay_covered_as_they_change(self):
        app = self.start_locked()
        place = app.geometry()
        backdrop = self.display.find_window(BACKDROP_TITLE)
        self.assertEqual(self.display.geometry(backdrop), (0, 0, 2560, 1024))

        # The desktop menus are not one click away on the second monitor.
        for button in (1, 2, 3):
            self.display.run([e2e.XDOTOOL, "mousemove", "1920", "512", "click", str(button)])
            self.assertEqual(lock_broken(self.display), "")

        # Monitors come and go while the mode is on.
        for layout in ({"left": "1280x1024+0+0", "right": "1280x1024+1280+0",
                        "middle": "800x600+880+200"},
                       {"wide": "2560x1024+0+0"},
                       {"right": "1280x1024+1280+0"}):
            set_monitors(self.display, layout)
            e2e.wait_until(lambda: not lock_broken(self.display), 5,
                           what=f"the lock over {layout} ({lock_broken(self.display)})")
        # The window stayed where it was pinned, in desktop coordinates.
        self.assertEqual(app.geometry(), place)
        self.assert_plays(app)


class NoGrabTest(ToddlerLockTest):
    def test_a_parent_is_told_when_the_keyboard_cannot_be_held(self):
        for bank in (0,):
            self.scratch.write_tone_bank(bank, TONES)
        app = self.start_zumbo()
        e2e.wait_until(lambda: not self.display.window_ids(SPLASH_TITLE, visible=False), 10,
                       what="the splash to go")
        # Another client holds the keyboard for longer than entry tries.
        holder = self.display.spawn([watch_binary(), "grab", "4"], stdout=subprocess.PIPE,
                                    text=True)
        self.assertEqual(holder.stdout.readline().strip(), "grab granted")
        app.double_click_twips(*BANNER)
        box = self.display.find_window(NO_GRAB_TITLE, timeout=10)
        # The mode is on; its backdrop waits, unmapped, for the box to go, so
        # that no window manager can stack it over the box.
        self.assertTrue(self.display.window_ids(BACKDROP_TITLE, visible=False))
        self.assertFalse(self.display.window_ids(BACKDROP_TITLE))
        # Once the other client lets go, the box is answered and the tick
        # takes the grab after all.
        self.assertEqual(holder.stdout.readline().strip(), "grab released")
        self.display.activate(box)
        self.display.key("Return")
        e2e.wait_until(lambda: not self.display.window_ids(NO_GRAB_TITLE), 5,
                       what="the box to close")
        app.refresh_window()
        self.assert_still_locked(app)
        out = self.display.run([watch_binary(), "grab", "0"], check=False)
        self.assertIn("grab refused", out)


if __name__ == "__main__":
    unittest.main()
