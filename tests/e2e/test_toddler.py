"""Toddler mode in the real program, under openbox: the lock holds for real."""

from __future__ import annotations

import os
import unittest

import zumbo_e2e as e2e
import test_shell_common as shell
import test_toddler_common as common
from test_toddler_common import BACKDROP_TITLE, MWM_FUNC_CLOSE, SCREEN_H, SCREEN_W

A = 440.0
BANNER = (120 + 3780 / 2, 120 + 855 / 2)  # the middle of Image1, twips
ABOUT_BOX = (7200, 180, 1320, 270)        # lblAbout, twips
TIP_TITLE = "Tip!"
SPLASH_TITLE = "Loading..."



def banner_px() -> tuple[float, float]:
    """BANNER in pixels of the client area."""
    return BANNER[0] / e2e.TWIPS_PER_PIXEL, BANNER[1] / e2e.TWIPS_PER_PIXEL

class ToddlerModeTest(e2e.ZumboTestCase):
    def start(self) -> e2e.Zumbo:
        self.scratch.write_tone_bank(0, {"A": A})
        app = self.start_zumbo()
        # The window is active before start-up ends; the splash goes last,
        # after FormReady.
        e2e.wait_until(lambda: not self.display.window_ids(SPLASH_TITLE, visible=False), 10,
                       what="the splash to go")
        return app

    def plays(self, app: e2e.Zumbo) -> None:
        mark = shell.wait_quiet(app)
        app.key("a")
        app.audio.wait_for_tone(A, after=mark)

    def enter(self, app: e2e.Zumbo) -> None:
        app.double_click_twips(*BANNER)
        self.display.find_window(BACKDROP_TITLE)
        self.wait_front(app)

    def wait_front(self, app: e2e.Zumbo) -> None:
        # Shown again on the backdrop, the window has a new id.
        app.refresh_window()
        self.display.wait_active(app.window)

    def about_shown(self, app: e2e.Zumbo) -> bool:
        shot = app.screenshot(os.path.join(self.scratch.path, "about.png"))
        x, y, w, h = (int(v / e2e.TWIPS_PER_PIXEL) for v in ABOUT_BOX)
        return common.darkest(shot, x, y, w, h) < 0.9  # its grey text

    def test_start_up_leaves_the_mode_off_without_a_tip(self):
        app = self.start()
        self.display.wm_barrier()
        self.assertFalse(self.display.window_ids(TIP_TITLE))
        self.assertFalse(self.display.window_ids(BACKDROP_TITLE, visible=False))
        self.assertNotIn("_NET_WM_STATE_ABOVE", common.wm_state(self.display, app.window))
        self.assertIn("_NET_WM_ACTION_MAXIMIZE_VERT",
                      common.allowed_actions(self.display, app.window))
        # The sizing frame is gone: the client area keeps its designed size.
        self.display.run([e2e.XDOTOOL, "windowsize", str(app.window), "900", "700"])
        self.display.wm_barrier()
        self.assertEqual(app.geometry()[2:], (569, 274))
        self.assertTrue(self.about_shown(app))

    def test_double_click_blackens_the_screen_with_the_window_on_top_at_its_place(self):
        app = self.start()
        place = app.geometry()

        self.enter(app)

        backdrop = self.display.find_window(BACKDROP_TITLE)
        self.assertEqual(self.display.geometry(backdrop), (0, 0, SCREEN_W, SCREEN_H))
        self.assertEqual(app.geometry(), place)
        with self.subTest("the screen as read back"):
            self.skip_under(('mutter',), "the screen read back under mutter's compositing is not black where the backdrop covers it")
            shot = self.display.screenshot(os.path.join(self.scratch.path, "toddler.png"))
            x, y, w, h = place
            for px, py in ((1, 1), (SCREEN_W - 2, SCREEN_H - 2), (x - 30, y + h // 2),
                           (x + w // 2, y + h + 30)):
                self.assertEqual(common.screen_pixel(shot, px, py), (0, 0, 0), (px, py))
            # The window itself is drawn over it: the white band behind the banner.
            self.assertEqual(common.screen_pixel(shot, x + w - 150, y + 10), (255, 255, 255))
        self.assertIn("_NET_WM_STATE_ABOVE", common.wm_state(self.display, app.window))
        self.assertTrue(common.override_redirect(self.display, backdrop))
        self.assertNotIn("MAXIMIZE", common.allowed_actions(self.display, app.window))
        self.assertEqual(common.motif_functions(self.display, app.window) & MWM_FUNC_CLOSE, 0)
        self.assertFalse(self.about_shown(app))
        self.plays(app)

    def test_the_window_stays_in_place_in_front_and_open(self):
        app = self.start()
        self.enter(app)
        place = app.geometry()

        self.display.run([e2e.XDOTOOL, "windowmove", str(app.window), "10", "10"])
        e2e.wait_until(lambda: app.geometry() == place, 5, what="the window back at its place")

        other = self.display.spawn(["/usr/bin/xmessage", "-title", "another program", "hi"])
        other_wid = self.display.find_window("another program")
        self.display.run([e2e.XDOTOOL, "windowactivate", str(other_wid)], check=False)
        self.display.wait_active(app.window)
        self.assertIsNone(other.poll())

        # WM_DELETE_WINDOW through the window manager, and Alt+F4: refused.
        self.display.run([common.WMCTRL, "-i", "-c", str(app.window)])
        app.key("alt+F4")
        self.display.wm_barrier()
        self.assertTrue(app.running())
        self.plays(app)

        # Maximising is not on offer while the mode is on.
        common.maximise(self.display, app.window)
        self.display.wm_barrier()
        self.assertFalse(self.display.window_ids(TIP_TITLE))
        self.assertEqual(app.geometry(), place)
        self.assertTrue(self.display.window_ids(BACKDROP_TITLE))

    def test_maximising_shows_the_tip_and_then_enters_the_mode(self):
        app = self.start()
        place = app.geometry()

        common.maximise(self.display, app.window)
        tip = self.display.find_window(TIP_TITLE)
        self.display.wait_active(tip)
        self.assertFalse(self.display.window_ids(BACKDROP_TITLE, visible=False))
        self.display.screenshot(os.path.join(self.scratch.path, "tip.png"))
        self.display.key("Return")

        self.display.find_window(BACKDROP_TITLE)
        self.wait_front(app)
        self.assertEqual(app.geometry(), place)
        self.assertIn("_NET_WM_STATE_ABOVE", common.wm_state(self.display, app.window))
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED", common.wm_state(self.display, app.window))

    def test_a_second_double_click_restores_the_normal_state(self):
        app = self.start()
        place = app.geometry()
        normal_actions = common.allowed_actions(self.display, app.window)
        normal_hints = common.published_hints(self.display, app.window)
        self.enter(app)

        common.quiet_before_exit(self.display, app.window, *banner_px())
        app.double_click_twips(*BANNER)

        e2e.wait_until(lambda: not self.display.window_ids(BACKDROP_TITLE, visible=False), 5,
                       what="the backdrop to be destroyed")
        app.refresh_window()
        self.assertEqual(app.geometry(), place)
        self.assertNotIn("_NET_WM_STATE_ABOVE", common.wm_state(self.display, app.window))
        self.assertIn("not found", common.prop(self.display, app.window, "WM_TRANSIENT_FOR"))
        # What the program publishes is back as it was, and so is the window
        # manager's list of allowed actions where it republishes the list.
        self.assertEqual(common.published_hints(self.display, app.window), normal_hints)
        if common.republishes_allowed_actions(self.display):
            self.assertEqual(common.allowed_actions(self.display, app.window), normal_actions)
        self.assertEqual(common.motif_functions(self.display, app.window) & MWM_FUNC_CLOSE,
                         MWM_FUNC_CLOSE)
        e2e.wait_until(lambda: self.about_shown(app), 5, what="lblAbout to show again")
        # No longer pinned: it moves and stays moved.
        self.display.run([e2e.XDOTOOL, "windowmove", "--sync", str(app.window), "40", "50"])
        self.display.wm_barrier()
        self.assertNotEqual(app.geometry()[:2], place[:2])
        # And the window manager's close ends the program again.
        self.display.run([common.WMCTRL, "-i", "-c", str(app.window)])
        self.assertEqual(app.wait_exit(10), 0)

    def test_entering_again_pins_the_new_position_on_a_fresh_backdrop(self):
        app = self.start()
        self.enter(app)
        first_backdrop = self.display.find_window(BACKDROP_TITLE)
        common.quiet_before_exit(self.display, app.window, *banner_px())
        app.double_click_twips(*BANNER)
        e2e.wait_until(lambda: not self.display.window_ids(BACKDROP_TITLE, visible=False), 5,
                       what="the backdrop to be destroyed")
        app.refresh_window()
        self.display.run([e2e.XDOTOOL, "windowmove", "--sync", str(app.window), "100", "120"])
        self.display.wm_barrier()
        moved = app.geometry()

        # Back in the normal state, the maximise path leads to the mode again.
        common.maximise(self.display, app.window)
        self.display.wait_active(self.display.find_window(TIP_TITLE))
        self.display.key("Return")
        self.display.find_window(BACKDROP_TITLE)
        self.wait_front(app)

        self.assertNotEqual(self.display.find_window(BACKDROP_TITLE), first_backdrop)
        self.display.run([e2e.XDOTOOL, "windowmove", str(app.window), "500", "500"])
        e2e.wait_until(lambda: app.geometry() == moved, 5, what="the window back at its new place")

    def test_emergency_chord_ends_the_program_from_toddler_mode(self):
        app = self.start()
        self.enter(app)
        self.plays(app)
        app.key("ctrl+shift+F4")
        self.assertEqual(app.wait_exit(10), 0)


if __name__ == "__main__":
    unittest.main()
