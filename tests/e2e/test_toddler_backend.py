"""The toddler lock's window-system layer under a real window manager.

Drives tests/toddler/ToddlerProbe.cpp (ZUMBO_TODDLER_PROBE): a stand-in main
window on the real X11 layer and the real controller, without the rest of the
program, so a fault here points at the layer rather than at the shell.
"""

from __future__ import annotations

import os
import queue
import subprocess
import threading
import unittest

import zumbo_e2e as e2e
from test_toddler_common import (BACKDROP_TITLE, MWM_FUNC_CLOSE, SCREEN_H, SCREEN_W, maximise,
                                 motif_functions, screen_pixel)
import test_toddler_common as common

TITLE = "Toddler probe"
BANNER_PX = (50, 30)  # inside the probe's banner strip


class Probe:
    """The running probe and the lines it prints."""

    def __init__(self, display: e2e.XDisplay):
        path = os.environ.get("ZUMBO_TODDLER_PROBE", "")
        if not os.path.isfile(path):
            raise unittest.SkipTest("ZUMBO_TODDLER_PROBE does not name the built probe")
        self.display = display
        self.proc = display.spawn([path], env={"QT_QPA_PLATFORM": "xcb"},
                                  stdout=subprocess.PIPE, text=True)
        self.lines: list[str] = []
        self._queue: queue.Queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("ready", timeout=20)
        self.window = display.find_window(TITLE)
        display.wait_active(self.window)

    def _read(self):
        for line in self.proc.stdout:
            self._queue.put(line.strip())
        self._queue.put(None)

    def _drain(self):
        while True:
            try:
                line = self._queue.get_nowait()
            except queue.Empty:
                return
            self.lines.append("<exit>" if line is None else line)

    def expect(self, line: str, timeout: float = 5.0) -> None:
        """Waits for `line` among the lines printed since the last expect."""
        start = len(self.lines)

        def seen():
            self._drain()
            return line in self.lines[start:]

        e2e.wait_until(seen, timeout, what=f"the probe to print {line!r} (got {self.lines!r})")

    def printed(self) -> list[str]:
        self._drain()
        return list(self.lines)

    def refresh_window(self) -> int:
        # Re-shown with another stays-on-top state, the window gets a new id.
        self.window = self.display.find_window(TITLE)
        return self.window


class ToddlerBackendTest(e2e.ZumboTestCase):
    needs_zumbo = False

    def start_probe(self) -> Probe:
        probe = Probe(self.display)
        self.addCleanup(probe.proc.stdout.close)
        self.addCleanup(lambda: e2e._kill(probe.proc))
        return probe

    def prop(self, wid: int, name: str) -> str:
        return common.prop(self.display, wid, name)

    def wm_state(self, wid: int) -> str:
        return common.wm_state(self.display, wid)

    def allowed(self, wid: int) -> str:
        return common.allowed_actions(self.display, wid)

    def enter(self, probe: Probe) -> int:
        self.display.click_px(probe.window, *BANNER_PX, double=True)
        probe.expect("kidmode 1")
        wid = probe.refresh_window()
        self.display.wait_active(wid)
        return wid

    def backdrop(self) -> int:
        return self.display.find_window(BACKDROP_TITLE)

    # -- tests

    def test_startup_leaves_the_window_maximisable_but_not_resizable(self):
        probe = self.start_probe()
        wid = probe.window
        # Start-up's own maximise and restore reached the rule before it was armed.
        self.assertNotIn("tip", probe.printed())
        self.assertIn("_NET_WM_ACTION_MAXIMIZE_VERT", self.allowed(wid))
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED", self.wm_state(wid))
        before = self.display.geometry(wid)
        self.assertEqual(before[2:], (569, 274))

        # Drag the bottom-right corner outwards: the size stays.
        x, y, w, h = before
        self.display.run([e2e.XDOTOOL, "mousemove", "--sync", str(x + w + 1), str(y + h + 3),
                          "mousedown", "1", "mousemove", "--sync", str(x + w + 200),
                          str(y + h + 150), "mouseup", "1"])
        # And ask for a bigger size directly.
        self.display.run([e2e.XDOTOOL, "windowsize", str(wid), "900", "600"])
        self.display.wm_barrier()
        self.assertEqual(self.display.geometry(wid)[2:], (569, 274))
        self.assertNotIn("tip", probe.printed())

    def test_toggle_locks_the_window_and_a_second_toggle_undoes_everything(self):
        probe = self.start_probe()
        place = self.display.geometry(probe.window)
        normal_allowed = self.allowed(probe.window)
        normal_hints = common.published_hints(self.display, probe.window)

        wid = self.enter(probe)
        backdrop = self.backdrop()
        self.assertEqual(self.display.geometry(backdrop), (0, 0, SCREEN_W, SCREEN_H))
        self.assertEqual(self.display.geometry(wid), place)
        self.assertIn("_NET_WM_STATE_ABOVE", self.wm_state(wid))
        self.assertTrue(common.override_redirect(self.display, backdrop))
        # Not a transient of the backdrop: the window manager does not
        # manage an override-redirect window, and weston's shell crashes on
        # a transient of one.
        self.assertIn("not found", self.prop(wid, "WM_TRANSIENT_FOR"))
        self.assertNotIn("MAXIMIZE", self.allowed(wid))
        self.assertEqual(motif_functions(self.display, wid) & MWM_FUNC_CLOSE, 0)
        # The screen is black around the window, which is drawn on top.
        with self.subTest("the screen as read back"):
            self.skip_under(('mutter',), "the screen read back under mutter's compositing is not black where the backdrop covers it")
            shot = self.display.screenshot(os.path.join(self.scratch.path, "toddler.png"))
            for px, py in ((2, 2), (SCREEN_W - 3, SCREEN_H - 3), (place[0] - 20, place[1] + 40)):
                self.assertEqual(screen_pixel(shot, px, py), (0, 0, 0), (px, py))
            self.assertEqual(screen_pixel(shot, place[0] + 400, place[1] + 200),
                             (255, 255, 255))

        common.quiet_before_exit(self.display, wid, *BANNER_PX)
        self.display.click_px(wid, *BANNER_PX, double=True)
        probe.expect("kidmode 0")
        e2e.wait_until(lambda: not self.display.window_ids(BACKDROP_TITLE, visible=False), 5,
                       what="the backdrop to be destroyed")
        wid = probe.refresh_window()
        self.assertEqual(self.display.geometry(wid), place)
        self.assertNotIn("_NET_WM_STATE_ABOVE", self.wm_state(wid))
        self.assertIn("not found", self.prop(wid, "WM_TRANSIENT_FOR"))
        self.assertEqual(common.published_hints(self.display, wid), normal_hints)
        if common.republishes_allowed_actions(self.display):
            self.assertEqual(self.allowed(wid), normal_allowed)
        self.assertEqual(motif_functions(self.display, wid) & MWM_FUNC_CLOSE, MWM_FUNC_CLOSE)
        # The window manager lets it maximise again: the tip comes.
        maximise(self.display, wid)
        probe.expect("tip")

    def test_the_lock_holds_against_moving_other_clients_and_closing(self):
        probe = self.start_probe()
        wid = self.enter(probe)
        place = self.display.geometry(wid)

        # Moved away, it comes back.
        self.display.run([e2e.XDOTOOL, "windowmove", str(wid), "20", "30"])
        e2e.wait_until(lambda: self.display.geometry(wid) == place, 5,
                       what="the window back at its place")

        # Another client takes the focus; the foreground comes back.
        other = self.display.spawn(["/usr/bin/xmessage", "-title", "other client", "hello"])
        other_wid = self.display.find_window("other client")
        self.display.run([e2e.XDOTOOL, "windowactivate", str(other_wid)], check=False)
        self.display.wait_active(wid)
        self.assertIsNone(other.poll())

        # Closing through the window manager is refused. A manager that
        # follows the Motif hints (no close function) refuses it itself;
        # openbox forwards it, and the layer refuses it.
        self.display.run(["/usr/bin/wmctrl", "-i", "-c", str(wid)])
        if self.display.wm == "openbox":
            probe.expect("close requested")
        self.display.key("alt+F4")
        self.display.wm_barrier()
        self.assertIsNone(probe.proc.poll())
        self.assertNotIn("closing", probe.printed())
        # The layer refused it before the window's own handler saw it.
        self.assertNotIn("close refused", probe.printed())

        # Neither maximising nor minimising through the window manager gets in.
        maximise(self.display, wid)
        self.display.wm_barrier()
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED", self.wm_state(wid))
        self.assertNotIn("tip", probe.printed())
        self.assertEqual(self.display.geometry(wid), place)

        # Once the mode is off the window closes as usual.
        common.quiet_before_exit(self.display, wid, *BANNER_PX)
        self.display.click_px(wid, *BANNER_PX, double=True)
        probe.expect("kidmode 0")
        self.display.run(["/usr/bin/wmctrl", "-i", "-c", str(probe.refresh_window())])
        probe.expect("closing")

    def test_the_lock_holds_against_the_window_managers_own_ways_out(self):
        probe = self.start_probe()
        wid = self.enter(probe)
        place = self.display.geometry(wid)
        x, y, w, _ = place
        title_y = y - 10
        ways_out = {
            # openbox draws an iconify button whatever the window's hints say
            "iconify button": ["mousemove", str(x + w - 42), str(title_y), "click", "1"],
            "minimise request": ["windowminimize", str(wid)],
            "next desktop": ["key", "ctrl+alt+Right"],
            "show the desktop": ["key", "super+d"],
            "click on the backdrop": ["mousemove", "5", "5", "click", "1"],
            "switch windows": ["key", "alt+Tab"],
            "drag the title bar": ["mousemove", str(x + 5), str(title_y), "mousedown", "1",
                                   "mousemove", "--sync", "600", "600", "mouseup", "1"],
            "double-click the title bar": ["mousemove", str(x + w - 80), str(title_y), "click",
                                           "--repeat", "2", "--delay", "80", "1"],
        }
        for name, args in ways_out.items():
            with self.subTest(name):
                self.display.run([e2e.XDOTOOL, *args])
                e2e.wait_until(lambda: self.display.active_window() == wid
                               and self.display.geometry(wid) == place, 5,
                               what=f"the locked window back in front after {name}")
                self.assertTrue(self.display.window_ids(BACKDROP_TITLE))
        self.assertNotIn("tip", probe.printed())
        self.assertNotIn("kidmode 0", probe.printed())

    def test_maximising_shows_the_tip_then_enters_the_mode(self):
        probe = self.start_probe()
        place = self.display.geometry(probe.window)
        maximise(self.display, probe.window)
        probe.expect("tip")
        tip = self.display.find_window("Tip!")
        self.display.wait_active(tip)
        self.display.key("Return")
        probe.expect("kidmode 1")
        wid = probe.refresh_window()
        self.display.wait_active(wid)
        self.assertEqual(self.display.geometry(wid), place)
        self.assertTrue(self.display.window_ids(BACKDROP_TITLE))


if __name__ == "__main__":
    unittest.main()
