"""Toddler mode holds the session back while it is on: logind's blocking
inhibitor for the power, suspend and hibernate keys and the lid switch (system
bus), and the screensaver's idle inhibit (session bus, or the desktop portal
where there is no screensaver). Both buses are private to the test, with
python3-dbusmock's services on them. Where the buses or the services are
missing or fail, one line on stderr says so and the lock works all the same."""

from __future__ import annotations

import os
import re
import signal
import socket
import subprocess
import sys
import time
import unittest

import zumbo_e2e as e2e
import test_shell_common as shell
from test_toddler_common import BACKDROP_TITLE

# Debian's python3-dbusmock package pulls in dbus-x11, whose bus autolaunch
# the suite must not have: scripts/setup unpacks the module alone here.
DBUSMOCK_PATH = "/opt/zumbo-tests/python3-dbusmock/usr/lib/python3/dist-packages"
sys.path.append(DBUSMOCK_PATH)

import dbus  # noqa: E402

try:
    import dbusmock  # noqa: E402
except ImportError:
    dbusmock = None

A = 440.0
# Points on the banner, Image1 (120..3900 x 120..975 twips), used in turn:
# `xdotool mousemove --sync` waits long for a pointer that is already there.
BANNER_POINTS = [(1500, 500), (2000, 550), (2500, 600)]

LOGIND = ("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager")
SCREENSAVER = ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
               "org.freedesktop.ScreenSaver")
PORTAL = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
          "org.freedesktop.portal.Inhibit")
PORTAL_REQUEST = "/org/freedesktop/portal/desktop/request/1_7/zumbo"
MOCK_IFACE = "org.freedesktop.DBus.Mock"

WHAT = "handle-power-key:handle-suspend-key:handle-hibernate-key:handle-lid-switch"
WHO, WHY = "Zumbo", "Toddler mode is on"
COOKIE = 4711
IDLE = 8  # the portal's flag for idle inhibition

WARNING = re.compile(r"^zumbo: in toddler mode, .*$", re.M)
POWER_ACTIVE = "the power, suspend and hibernate keys and the lid switch stay active"
SCREEN_BLANKS = "the screen may blank"


class Bus:
    """A private dbus-daemon, and a client connection of the test's own to it."""

    def __init__(self, test: unittest.TestCase):
        self.proc = e2e._spawn(["/usr/bin/dbus-daemon", "--session", "--nofork",
                                "--print-address=1"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        test.addCleanup(e2e._kill, self.proc)
        self.address = self.proc.stdout.readline().decode().strip()
        self.proc.stdout.close()
        if not self.address:
            raise RuntimeError("dbus-daemon printed no address")
        self.conn = dbus.bus.BusConnection(self.address)
        test.addCleanup(self.conn.close)


class InhibitTestCase(e2e.ZumboTestCase):
    def setUp(self):
        if dbusmock is None:
            self.skipTest(f"python3-dbusmock is not unpacked in {DBUSMOCK_PATH} (scripts/setup)")
        super().setUp()
        self.scratch.write_tone_bank(0, {"A": A})
        self.system = Bus(self)
        self.session = Bus(self)

    # -- mock services

    def mock(self, bus: Bus, args, name: str):
        env = dict(os.environ, PYTHONPATH=DBUSMOCK_PATH, DBUS_SYSTEM_BUS_ADDRESS=self.system.address,
                   DBUS_SESSION_BUS_ADDRESS=self.session.address)
        flag = "--system" if bus is self.system else "--session"
        log = open(os.path.join(self.scratch.path, f"mock-{name}.log"), "wb")
        self.addCleanup(log.close)
        proc = e2e._spawn(["/usr/bin/python3", "-m", "dbusmock", flag, *args], env=env,
                          stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(e2e._kill, proc)
        e2e.wait_until(lambda: proc.poll() is not None or bus.conn.name_has_owner(name), 10,
                       what=f"the mock {name} on its bus")
        self.assertIsNone(proc.poll(), f"the mock {name} ended")

    def mock_logind(self):
        self.mock(self.system, ["--template", "logind"], LOGIND[0])

    def mock_object(self, bus: Bus, service, methods):
        """A bare mock service whose main object has `methods`: (name, in, out, code)."""
        name, path, iface = service
        self.mock(bus, [name, path, iface], name)
        mock = dbus.Interface(bus.conn.get_object(name, path), MOCK_IFACE)
        mock.AddMethods(iface, methods)
        return mock

    def mock_screensaver(self, inhibit_code=f"ret = dbus.UInt32({COOKIE})"):
        return self.mock_object(self.session, SCREENSAVER, [
            ("Inhibit", "ss", "u", inhibit_code),
            ("UnInhibit", "u", "", ""),
        ])

    def inhibitors(self):
        logind = self.system.conn.get_object(LOGIND[0], LOGIND[1])
        return [tuple(str(v) for v in entry[:4])
                for entry in dbus.Interface(logind, LOGIND[2]).ListInhibitors()]

    @staticmethod
    def calls(mock, method):
        return [tuple(arg for arg in args) for _, args in mock.GetMethodCalls(method)]

    # -- the program

    def start(self, env) -> e2e.Zumbo:
        app = self.start_zumbo(env=env)
        e2e.wait_until(lambda: not self.display.window_ids("Loading...", visible=False), 10,
                       what="the splash to go")
        return app

    def bus_env(self):
        return {"DBUS_SYSTEM_BUS_ADDRESS": self.system.address,
                "DBUS_SESSION_BUS_ADDRESS": self.session.address}

    def double_click_banner(self, app: e2e.Zumbo) -> None:
        self.clicks = getattr(self, "clicks", 0) + 1
        app.double_click_twips(*BANNER_POINTS[self.clicks % len(BANNER_POINTS)])

    def enter(self, app: e2e.Zumbo) -> None:
        self.double_click_banner(app)
        self.display.find_window(BACKDROP_TITLE)
        # Shown again on the backdrop, the window has a new id.
        app.refresh_window()
        self.display.wait_active(app.window)

    def leave(self, app: e2e.Zumbo) -> None:
        # A double-click may count only after a quiet moment: try again after one.
        for attempt in range(3):
            self.double_click_banner(app)
            try:
                e2e.wait_until(lambda: not self.display.window_ids(BACKDROP_TITLE), 3,
                               what="the backdrop to go")
                return
            except TimeoutError:
                if attempt == 2:
                    raise
            finally:
                app.refresh_window()

    def plays(self, app: e2e.Zumbo) -> None:
        mark = shell.wait_quiet(app)
        app.key("a")
        app.audio.wait_for_tone(A, after=mark)

    def warnings(self, app: e2e.Zumbo) -> list[str]:
        return WARNING.findall(app.log())


class TestInhibitors(InhibitTestCase):
    def test_entry_takes_the_inhibitors_and_leave_gives_them_back(self):
        self.mock_logind()
        screensaver = self.mock_screensaver()
        app = self.start(self.bus_env())
        self.assertEqual(self.inhibitors(), [])
        self.assertEqual(self.calls(screensaver, "Inhibit"), [])

        for cycle in (1, 2):
            with self.subTest(cycle=cycle):
                self.enter(app)
                e2e.wait_until(self.inhibitors, 5, what="logind's inhibitor")
                self.assertEqual(self.inhibitors(), [(WHAT, WHO, WHY, "block")])
                e2e.wait_until(lambda: len(self.calls(screensaver, "Inhibit")) == cycle, 5,
                               what="the screensaver's Inhibit")
                self.assertEqual(self.calls(screensaver, "Inhibit")[-1], (WHO, WHY))
                self.plays(app)

                self.leave(app)
                # The descriptor closed: logind's inhibitor is gone.
                e2e.wait_until(lambda: self.inhibitors() == [], 5,
                               what="logind's inhibitor to go")
                e2e.wait_until(lambda: len(self.calls(screensaver, "UnInhibit")) == cycle, 5,
                               what="the screensaver's UnInhibit")
                self.assertEqual(self.calls(screensaver, "UnInhibit")[-1], (COOKIE,))
        self.assertEqual(len(self.calls(screensaver, "Inhibit")), 2)
        self.assertEqual(self.warnings(app), [])

    def test_the_portal_inhibits_idle_where_there_is_no_screensaver(self):
        self.mock_logind()
        portal = self.mock_object(self.session, PORTAL, [
            ("Inhibit", "sua{sv}", "o", f"ret = dbus.ObjectPath('{PORTAL_REQUEST}')"),
        ])
        portal.AddObject(PORTAL_REQUEST, "org.freedesktop.portal.Request", {},
                         [("Close", "", "", "")])
        request = dbus.Interface(self.session.conn.get_object(PORTAL[0], PORTAL_REQUEST),
                                 MOCK_IFACE)
        app = self.start(self.bus_env())

        self.enter(app)
        e2e.wait_until(lambda: self.calls(portal, "Inhibit"), 5, what="the portal's Inhibit")
        window, flags, options = self.calls(portal, "Inhibit")[0]
        self.assertEqual((window, flags, dict(options)), ("", IDLE, {"reason": WHY}))
        self.assertEqual(self.calls(request, "Close"), [])
        e2e.wait_until(self.inhibitors, 5, what="logind's inhibitor")

        self.leave(app)
        e2e.wait_until(lambda: self.calls(request, "Close"), 5, what="the request to close")
        e2e.wait_until(lambda: self.inhibitors() == [], 5, what="logind's inhibitor to go")
        self.assertEqual(len(self.calls(portal, "Inhibit")), 1)
        self.assertEqual(self.warnings(app), [])

    def test_an_answer_that_comes_after_leave_is_given_back(self):
        self.mock_logind()
        # Answers seconds late: the mode is left before the cookie arrives.
        screensaver = self.mock_screensaver(f"import time; time.sleep(4); ret = dbus.UInt32({COOKIE})")
        app = self.start(self.bus_env())

        self.enter(app)
        self.leave(app)
        e2e.wait_until(lambda: self.calls(screensaver, "UnInhibit"), 10,
                       what="the late cookie to be given back")
        self.assertEqual(self.calls(screensaver, "UnInhibit"), [(COOKIE,)])
        self.assertEqual(len(self.calls(screensaver, "Inhibit")), 1)
        e2e.wait_until(lambda: self.inhibitors() == [], 5, what="logind's inhibitor to go")
        self.assertEqual(self.warnings(app), [])

    def test_a_system_bus_that_never_answers_holds_nothing_up(self):
        # It takes connections and never says a word. (With a session bus,
        # SDL's own start-up would wait for it too, before any window.)
        hung = socket.socket(socket.AF_UNIX)
        self.addCleanup(hung.close)
        path = os.path.join(self.scratch.path, "hung-system-bus")
        hung.bind(path)
        hung.listen(8)
        app = self.start({"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + path,
                          "DBUS_SESSION_BUS_ADDRESS": ""})

        self.enter(app)
        self.plays(app)
        self.assertEqual(e2e.wait_until(lambda: self.warnings(app), 15, what="the warning"), [
            f"zumbo: in toddler mode, {POWER_ACTIVE} (the system bus does not answer); "
            f"{SCREEN_BLANKS} (no session bus)"])
        self.leave(app)
        self.plays(app)
        self.enter(app)
        self.plays(app)
        self.leave(app)
        self.assertEqual(len(self.warnings(app)), 1)

    def test_a_bus_that_goes_silent_holds_up_neither_the_other_bus_nor_its_line(self):
        # Either bus stops answering after start-up (its daemon stopped, the
        # connection still open): the other bus's inhibitor still goes out at
        # once, and the line names the silent bus.
        cases = [("system", f"{POWER_ACTIVE} (the system bus does not answer)"),
                 ("session", f"{SCREEN_BLANKS} (the session bus does not answer)")]
        for silent, line in cases:
            with self.subTest(silent=silent):
                if silent == "session":
                    self.system = Bus(self)
                    self.session = Bus(self)
                self.mock_logind()
                screensaver = self.mock_screensaver()
                app = self.start(self.bus_env())
                self.enter(app)
                e2e.wait_until(self.inhibitors, 5, what="logind's inhibitor")
                e2e.wait_until(lambda: self.calls(screensaver, "Inhibit"), 5,
                               what="the screensaver's Inhibit")
                self.leave(app)
                e2e.wait_until(lambda: self.inhibitors() == [], 5, what="logind's inhibitor to go")

                stopped = (self.system if silent == "system" else self.session).proc
                os.kill(stopped.pid, signal.SIGSTOP)
                self.addCleanup(os.kill, stopped.pid, signal.SIGCONT)
                entered = time.time()
                self.enter(app)
                if silent == "system":
                    e2e.wait_until(lambda: len(self.calls(screensaver, "Inhibit")) == 2, 5,
                                   what="the screensaver's Inhibit")
                else:
                    e2e.wait_until(self.inhibitors, 5, what="logind's inhibitor")
                delay = time.time() - entered
                self.assertLess(delay, 1.0, f"the {silent} bus held up the other one")
                self.plays(app)
                self.assertEqual(e2e.wait_until(lambda: self.warnings(app), 15,
                                                what="the warning"),
                                 [f"zumbo: in toddler mode, {line}"])
                app.key("ctrl+shift+F4")
                app.wait_exit(10)

    def test_no_bus_at_all_gives_one_line_and_the_lock_still_works(self):
        # Whatever bus the display's window manager has, the program gets none.
        app = self.start({"DBUS_SYSTEM_BUS_ADDRESS":
                          "unix:path=" + os.path.join(self.scratch.path, "no-system-bus"),
                          "DBUS_SESSION_BUS_ADDRESS": ""})
        for _ in range(2):
            self.enter(app)
            self.plays(app)
            self.leave(app)
        self.plays(app)
        self.assertEqual(self.warnings(app), [
            f"zumbo: in toddler mode, {POWER_ACTIVE} (no system bus); "
            f"{SCREEN_BLANKS} (no session bus)"])

    def test_a_refusing_logind_and_a_hung_screensaver_hold_nothing_up(self):
        self.mock_object(self.system, LOGIND, [
            ("Inhibit", "ssss", "h",
             "raise dbus.exceptions.DBusException('Not for you', "
             "name='org.freedesktop.DBus.Error.AccessDenied')"),
        ])
        # Answers long after the program's own timeout.
        self.mock_screensaver("import time; time.sleep(20); ret = dbus.UInt32(1)")
        app = self.start(self.bus_env())

        self.enter(app)
        self.plays(app)
        line = e2e.wait_until(lambda: self.warnings(app), 15, what="the warning")
        self.assertEqual(line, [
            f"zumbo: in toddler mode, {POWER_ACTIVE} (logind: Not for you); "
            f"{SCREEN_BLANKS} (screensaver: no answer in 5 s; portal: no such service)"])
        self.leave(app)
        self.enter(app)
        self.plays(app)
        self.leave(app)
        self.assertEqual(len(self.warnings(app)), 1)


class TestAccessibility(InhibitTestCase):
    def test_a_real_session_bus_still_serves_accessibility(self):
        # The program starts no bus of its own, but uses the session's: Qt's
        # accessibility bridge asks it where the accessibility bus is.
        a11y = self.mock_object(self.session, ("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus"),
                                [("GetAddress", "", "s", "ret = 'unix:path=/nonexistent'")])
        # A screen reader is on: the bridge then wants the accessibility bus.
        a11y.AddProperties("org.a11y.Status", {"IsEnabled": True, "ScreenReaderEnabled": True})
        self.start({"DBUS_SESSION_BUS_ADDRESS": self.session.address})
        e2e.wait_until(lambda: self.calls(a11y, "GetAddress"), 10,
                       what="the accessibility bridge to ask the session bus")


if __name__ == "__main__":
    unittest.main()
