"""Toddler mode on Wayland desktops, headless: the program runs on XWayland,
and says so where the compositor does not honour its keyboard grab.

- GNOME's compositor (mutter) honours it unless one of its refusal rules
  (org.gnome.mutter.wayland xwayland-grab-access-rules) matches the window:
  the "not locked" box comes up with the rule only. Its unblockable
  Super+Escape lets the shortcuts through until the grab is taken again:
  the lock takes it again at once, and Alt+Tab right after does nothing.
- weston honours no XWayland grab: the box comes up.
- cage, the kiosk compositor, has no shortcuts of its own: the session entry
  the package installs comes up with the backdrop and no box, and the chord
  ends it, cage with it. cage refuses root, so as root it runs as `nobody`.

The settings are GLib's keyfile backend in a private config folder, which
both mutter and the program read."""

from __future__ import annotations

import configparser
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

import zumbo_e2e as e2e
from mutter_input import (KEY_ESC, KEY_LEFTALT, KEY_LEFTMETA, KEY_LEFTSHIFT, KEY_TAB,
                          ActiveWindowLog, RemoteKeyboard)
from test_toddler_common import BACKDROP_TITLE

NOT_LOCKED = "Toddler mode is not locked"
MAIN = e2e.MAIN_WINDOW_TITLE
SESSION_ENTRY = os.path.join(os.path.dirname(__file__), "..", "..", "resources",
                             "zumbo-toddler-kiosk.desktop")
# cage refuses root: as root, the test runs it as a user with no rights.
NORMAL_USER = "nobody" if os.geteuid() == 0 else None


def have(program: str) -> bool:
    return shutil.which(program) is not None


def have_module(name: str) -> bool:
    import importlib.util
    return importlib.util.find_spec(name) is not None


class Compositor(e2e.XDisplay):
    """A headless Wayland compositor with XWayland, seen as an X display.

    It runs `command` as its one client, which records the environment the
    compositor gives it (DISPLAY, WAYLAND_DISPLAY, XAUTHORITY) and then runs
    the rest of the command line. X clients of the test run as `user`, who
    owns the XWayland server."""

    def __init__(self, args, client, env=None, user: str | None = None, timeout: float = 20.0):
        self.wm = "wayland"
        self._procs = []
        self._home = tempfile.mkdtemp(prefix="zumbo-wl-")
        self.user = user
        self.name = None
        self.wm_process = None
        try:
            self._start(args, client, env or {}, timeout)
        except BaseException:
            self.close()
            raise

    def _start(self, args, client, extra, timeout):
        runtime = os.path.join(self._home, "run")
        os.makedirs(runtime, mode=0o700)
        os.chmod(self._home, 0o755)
        self.log_path = os.path.join(self._home, "compositor.log")
        envs = os.path.join(self._home, "client-env")
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                             "SESSION_MANAGER")}
        base.update({"HOME": self._home, "XDG_RUNTIME_DIR": runtime,
                     "XDG_CONFIG_HOME": os.path.join(self._home, "config"),
                     "XDG_CACHE_HOME": os.path.join(self._home, "cache"),
                     "XDG_DATA_HOME": os.path.join(self._home, "data"),
                     "GSETTINGS_BACKEND": "keyfile", "NO_AT_BRIDGE": "1"})
        base.update(extra)
        self.base_env = base
        recorder = os.path.join(self._home, "record-env")
        with open(recorder, "w") as f:
            f.write(f"#!/bin/sh\nenv > '{envs}.new' && mv '{envs}.new' '{envs}'\nexec \"$@\"\n")
        os.chmod(recorder, 0o755)
        if self.user:
            subprocess.run(["/usr/bin/chown", "-R", f"{self.user}:", self._home], check=True)
            args = self.as_user(args)
        log = open(self.log_path, "wb")
        self.compositor = e2e._spawn([*args, recorder, *client] if client else args, env=base,
                                     stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self._procs.append(self.compositor)
        if not client:
            self._from_log(args, timeout)
            return

        def recorded():
            if self.compositor.poll() is not None:
                raise RuntimeError(f"{args[0]} ended ({self.compositor.returncode}):\n"
                                   + self.compositor_log())
            return os.path.exists(envs)

        e2e.wait_until(recorded, timeout, what=f"{os.path.basename(args[0])}'s first client")
        with open(envs) as f:
            given = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.env = dict(base)
        for var in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
            if var in given:
                self.env[var] = given[var]
        self.name = self.env.get("DISPLAY")

    def _from_log(self, args, timeout):
        """For a compositor that runs no client of its own (weston): its
        socket is named on its command line, and it logs XWayland's display."""
        socket = next(a.split("=", 1)[1] for a in args if a.startswith("--socket="))

        def listening():
            if self.compositor.poll() is not None:
                raise RuntimeError(f"{args[0]} ended:\n" + self.compositor_log())
            m = re.search(r"xserver listening on display (:\d+)", self.compositor_log())
            return m.group(1) if m else None

        self.name = e2e.wait_until(listening, timeout, what="XWayland's display")
        self.env = dict(self.base_env, DISPLAY=self.name, WAYLAND_DISPLAY=socket)

    def as_user(self, args):
        if not self.user:
            return list(args)
        return ["/usr/bin/setpriv", f"--reuid={self.user}", f"--regid={self.user_group()}",
                "--clear-groups", *args]

    def user_group(self) -> str:
        import grp
        import pwd
        return grp.getgrgid(pwd.getpwnam(self.user).pw_gid).gr_name

    def run(self, args, check: bool = True, timeout: float = 30.0, input: str | None = None) -> str:
        return super().run(self.as_user(args), check=check, timeout=timeout, input=input)

    def compositor_log(self) -> str:
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")[-4000:]
        except FileNotFoundError:
            return ""


class WaylandTestCase(unittest.TestCase):
    def setUp(self):
        self.scratch = e2e.Scratch()
        self.addCleanup(self.scratch.close)
        self.scratch.write_tone_bank(0, {"A": 440.0})
        self.scratch.copy_program()

    def compositor(self, *args, **kw) -> Compositor:
        display = Compositor(*args, **kw)
        self.addCleanup(display.close)
        return display

    def start(self, display: Compositor, extra_env=None) -> e2e.Zumbo:
        env = {"WAYLAND_DISPLAY": display.env["WAYLAND_DISPLAY"], "SDL_AUDIODRIVER": "dummy"}
        env.update(extra_env or {})
        app = e2e.Zumbo.start(display, self.scratch, env=env, args=["--toddler"], wait=False)
        self.addCleanup(app.stop)
        return app

    def entered(self, display: Compositor, app: e2e.Zumbo) -> None:
        def up():
            if app.proc.poll() is not None:
                raise RuntimeError(f"zumbo ended ({app.proc.returncode}):\n{app.log()}\n"
                                   + display.compositor_log())
            return display.window_ids(BACKDROP_TITLE) and display.window_ids(MAIN)
        e2e.wait_until(up, 20, what="toddler mode on")

    def no_box(self, display: Compositor) -> None:
        # The box would follow the grab at once; a second is ample.
        with self.assertRaises(TimeoutError):
            e2e.wait_until(lambda: display.window_ids(NOT_LOCKED), 1.0, what="the box")

    def box(self, display: Compositor, app: e2e.Zumbo) -> None:
        def shown():
            if app.proc.poll() is not None:
                raise RuntimeError(f"zumbo ended ({app.proc.returncode}):\n{app.log()}\n"
                                   + display.compositor_log())
            return display.window_ids(NOT_LOCKED)
        e2e.wait_until(shown, 20, what="the 'not locked' box")

    def box_read_then_chord(self, display: Compositor, app: e2e.Zumbo) -> None:
        """The box comes up; once the parent has read it, the mode goes on as
        far as it can, and the chord still ends the program."""
        self.box(display, app)
        display.key("Return")
        self.entered(display, app)
        display.key("ctrl+shift+F4")
        self.assertEqual(app.wait_exit(10), 0)


@unittest.skipUnless(have("mutter") and have("Xwayland") and have("dbus-run-session"),
                     "needs mutter, Xwayland and dbus-run-session")
class TestMutter(WaylandTestCase):
    def mutter(self, rules=None) -> Compositor:
        config = tempfile.mkdtemp(prefix="zumbo-mutter-config-")
        self.addCleanup(shutil.rmtree, config, True)
        if rules is not None:
            os.makedirs(os.path.join(config, "glib-2.0", "settings"))
            with open(os.path.join(config, "glib-2.0", "settings", "keyfile"), "w") as f:
                f.write("[org/gnome/mutter/wayland]\n"
                        f"xwayland-grab-access-rules={rules!r}\n")
        return self.compositor(
            ["/usr/bin/dbus-run-session", "--", "/usr/bin/mutter", "--wayland", "--headless",
             "--virtual-monitor", "1280x800", "--wayland-display=zumbo-wl", "--"],
            ["/bin/sleep", "600"],
            # The program's data folders hold no schemas (see Zumbo.start).
            env={"XDG_CONFIG_HOME": config, "GSETTINGS_SCHEMA_DIR": "/usr/share/glib-2.0/schemas"})

    def test_without_a_refusal_rule_the_lock_is_held_and_nothing_is_said(self):
        # GNOME's own list allows a few programs by name; that is no refusal.
        display = self.mutter(rules=["Xephyr", "!vncviewer"])
        app = self.start(display)
        self.entered(display, app)
        self.no_box(display)
        display.key("ctrl+shift+F4")
        self.assertEqual(app.wait_exit(10), 0)

    @unittest.skipUnless(have_module("dbus"), "needs python3-dbus to type into mutter")
    def test_alt_tab_soon_after_super_escape_switches_nothing(self):
        display = self.mutter(rules=["Xephyr", "!vncviewer"])
        keyboard = RemoteKeyboard(display.env["DBUS_SESSION_BUS_ADDRESS"])
        self.addCleanup(keyboard.close)
        active = ActiveWindowLog(display)
        self.addCleanup(active.close)
        others = []
        for title in ("zumbo-test-one", "zumbo-test-two"):
            display.spawn(["/usr/bin/xmessage", "-title", title, title])
            others.append(display.find_window(title))
        app = self.start(display)
        self.entered(display, app)
        main = display.window_ids(MAIN)[0]
        # The first key of a new remote session brings the compositor's keymap
        # to XWayland afresh; a Shift tap takes that first.
        keyboard.chord(KEY_LEFTSHIFT)

        def plain_alt_tab_is_held():
            e2e.wait_until(lambda: active.current() == main, 10, what="the main window active")
            start = time.monotonic()
            keyboard.chord(KEY_LEFTALT, KEY_TAB)
            time.sleep(0.5)  # a switch would show within milliseconds of the Tab
            return not [wid for _, wid in active.since(start) if wid in others]

        # The remote session's first keys bring XWayland the compositor's
        # keymap, and a shortcut on them gets through (the README says so):
        # Super+Escape is timed only once a plain Alt+Tab is held.
        e2e.wait_until(plain_alt_tab_is_held, 15, what="Alt+Tab to be held by the lock")
        for attempt in range(5):
            e2e.wait_until(lambda: active.current() == main, 10, what="the main window active")
            start = time.monotonic()
            keyboard.chord(KEY_LEFTMETA, KEY_ESC)
            # The delay under test, not a wait for a state. A lock that waits
            # for its periodic check lets Alt+Tab through at every delay up to
            # 100 ms; this one takes the grab back within about 20 ms
            # (bench/toddler/wayland_restore.py measures it at 30 ms), and
            # 100 ms leaves a loaded machine room to do so.
            time.sleep(0.1)
            keyboard.chord(KEY_LEFTALT, KEY_TAB)
            # A switch would show within milliseconds of the Tab.
            time.sleep(0.5)
            switched = [wid for _, wid in active.since(start) if wid in others]
            self.assertEqual(switched, [], f"Alt+Tab switched on try {attempt + 1}")

        display.key("ctrl+shift+F4")
        self.assertEqual(app.wait_exit(10), 0)
        # Without the lock the same keys do switch: they reach the compositor.
        was = e2e.wait_until(lambda: active.current() in others and active.current(), 10,
                             what="another window active with the program gone")
        keyboard.chord(KEY_LEFTALT, KEY_TAB)
        e2e.wait_until(lambda: active.current() in others and active.current() != was, 5,
                       what="Alt+Tab to switch with the program gone")

    def test_a_refusal_rule_for_the_program_brings_the_box(self):
        display = self.mutter(rules=["!Zumbo"])
        app = self.start(display)
        self.box_read_then_chord(display, app)


@unittest.skipUnless(have("weston") and have("Xwayland"), "needs weston and Xwayland")
class TestWeston(WaylandTestCase):
    def weston(self) -> Compositor:
        return self.compositor(
            ["/usr/bin/weston", "--backend=headless-backend.so", "--xwayland",
             "--socket=zumbo-wl", "--width=1280", "--height=800", "--idle-time=0"], None)

    # weston 10's shell crashes on a window whose WM_TRANSIENT_FOR names an
    # override-redirect one (XWayland goes with it): the lock must never
    # make the main window a transient of its backdrop.
    def test_the_box_says_weston_lets_its_shortcuts_through(self):
        display = self.weston()
        app = self.start(display)
        self.box_read_then_chord(display, app)


@unittest.skipUnless(have("cage") and have("Xwayland") and have("setpriv"),
                     "needs cage, Xwayland and setpriv")
class TestKioskSession(WaylandTestCase):
    def test_the_kiosk_session_comes_up_locked_and_the_chord_ends_it(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(SESSION_ENTRY, encoding="utf-8")
        command = shlex.split(entry["Desktop Entry"]["Exec"])
        self.assertEqual(command[:2], ["cage", "--"])
        self.assertEqual(os.path.basename(command[2]), "zumbo")
        # The session's own command line, with this build's program.
        os.chmod(self.scratch.root, 0o755)
        subprocess.run(["/usr/bin/chmod", "-R", "a+rX", self.scratch.root], check=True)
        program = [self.scratch.program, *command[3:]]
        display = self.compositor(
            ["/usr/bin/cage", "--"], program, user=NORMAL_USER,
            env={"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                 "WLR_RENDERER": "pixman", "SDL_AUDIODRIVER": "dummy",
                 "XDG_DATA_DIRS": os.path.join(self.scratch.root, "no-data-dirs")})

        def up():
            if display.compositor.poll() is not None:
                raise RuntimeError("cage ended:\n" + display.compositor_log())
            return display.window_ids(BACKDROP_TITLE) and display.window_ids(MAIN)
        e2e.wait_until(up, 20, what="toddler mode on under cage")
        self.no_box(display)
        # The backdrop covers the whole output (the root window's size).
        backdrop = display.window_ids(BACKDROP_TITLE)[0]
        root = display.run([e2e.XWININFO, "-root"])
        width = int(root.split("Width: ")[1].split()[0])
        height = int(root.split("Height: ")[1].split()[0])
        self.assertEqual(display.geometry(backdrop), (0, 0, width, height))

        # cage ends with the program, and the X connection with it.
        display.run([e2e.XDOTOOL, "key", "ctrl+shift+F4"], check=False)
        e2e.wait_until(lambda: display.compositor.poll() is not None, 10,
                       what="cage to end with the program")
        self.assertEqual(display.compositor.returncode, 0, display.compositor_log())


if __name__ == "__main__":
    unittest.main()
