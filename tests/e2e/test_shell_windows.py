"""The ways out of the real program, the help panel and the About dialog."""

import os
import re
import stat
import unittest

import zumbo_e2e as e2e
import test_shell_common as shell

ABOUT = "About..."
A = 440.0
S = 554.37


def frame_extents(display, wid):
    """(left, right, top, bottom) of the window manager's frame (EWMH)."""
    out = display.run([e2e.XPROP, "-id", str(wid), "_NET_FRAME_EXTENTS"])
    return tuple(int(v) for v in re.findall(r"\d+", out.split("=", 1)[1]))


class TestEnding(e2e.ZumboTestCase):
    def start(self):
        self.scratch.write_tone_bank(0, {"A": A, "S": S})
        app = self.start_zumbo()
        shell.wait_started(app)
        return app

    def play(self, app, letter, freq):
        mark = shell.wait_quiet(app)
        app.key(letter)
        return app.audio.wait_for_tone(freq, after=mark)

    def assert_ended_with_its_sound_kept(self, app):
        self.assertEqual(app.wait_exit(10), 0)
        # Closing the output completed the capture: the last tone is in it.
        self.assertTrue(shell.tone_present(app, A, 0, None))

    def test_emergency_chord_ends_it_and_other_f4_chords_do_not(self):
        app = self.start()
        self.play(app, "a", A)
        chords = ["ctrl+F4", "shift+F4", "ctrl+alt+shift+F4", "F4"]
        if self.display.wm == "xfwm4":
            chords.remove("ctrl+F4")  # xfwm4's own: it goes to workspace 4
        for chord in chords:
            with self.subTest(chord=chord):
                app.key(chord)
                # Keys are handled in order: S sounding proves the chord
                # went by without ending the program.
                self.play(app, "s", S)
                self.assertTrue(app.running())
        app.key("ctrl+shift+F4")
        self.assert_ended_with_its_sound_kept(app)

    def test_emergency_chord_works_over_the_help_panel_and_the_about_dialog(self):
        for over in ("help panel", "About dialog"):
            with self.subTest(over=over):
                app = self.start()
                self.play(app, "a", A)
                if over == "help panel":
                    app.click_twips(*shell.HELP_LABEL)
                    shell.wait_pixel(app, shell.fill_point(shell.pad_box("W")), shell.is_white,
                                     "the help panel to cover pad W")
                else:
                    app.click_twips(*shell.ABOUT_LABEL)
                    self.display.wait_active(self.display.find_window(ABOUT))
                app.key("ctrl+shift+F4")
                self.assert_ended_with_its_sound_kept(app)
                app.stop()

    def test_close_request_ends_it_at_once(self):
        for how in ("close button", "wmctrl", "alt+F4"):
            with self.subTest(how=how):
                if how == "close button":
                    # A limit of the test, not of the program: it guesses
                    # the button's place from the frame extents, which fits
                    # openbox's and xfwm4's default themes only. The close the
                    # button sends (WM_DELETE_WINDOW) is the wmctrl case.
                    self.skip_under(('mutter', 'kwin_x11'),
                                    "the test's estimate of where the title bar's close "
                                    "button stands misses it under this theme")
                app = self.start()
                try:
                    self.play(app, "a", A)
                    if how == "close button":
                        # The rightmost button of the title bar, in the middle
                        # of the title bar's height from the frame's right edge.
                        _, _, width, _ = app.geometry()
                        _, right, top, _ = frame_extents(self.display, app.window)
                        self.display.click_px(app.window, width + right - top // 2, -(top // 2))
                    elif how == "wmctrl":
                        # A close request from outside: WM_DELETE_WINDOW.
                        self.display.run([e2e.WMCTRL, "-i", "-c", hex(app.window)])
                    else:
                        app.key("alt+F4")
                    self.assert_ended_with_its_sound_kept(app)
                finally:
                    # Gone before the next start, which finds its window by title.
                    app.stop()


class TestWindowState(e2e.ZumboTestCase):
    def test_start_up_shows_no_tip_and_a_later_maximise_does(self):
        self.scratch.write_tone_bank(0, {"A": A})
        app = self.start_zumbo()
        # Whatever the window manager still had to say about start-up's own
        # maximise and restore has been handled once a key has played.
        mark = shell.wait_quiet(app)
        app.key("a")
        app.audio.wait_for_tone(A, after=mark)
        self.assertEqual(self.display.window_ids("Tip!"), [])
        self.assertEqual(app.geometry()[2:], (569, 274))
        about_label = (7200, 180, 1320, 270)
        self.assertLess(shell.gray_range(app, about_label)[0], 230)
        # The window stays maximisable without its sizing frame: maximising
        # it is how the tip and toddler mode are reached.
        self.display.run([e2e.WMCTRL, "-i", "-r", hex(app.window), "-b",
                          "add,maximized_vert,maximized_horz"])
        tip = self.display.find_window("Tip!")
        self.display.activate(tip)
        self.display.key("Return")
        # Toddler mode: "About Zumbo..." is hidden.
        app.refresh_window()
        e2e.wait_until(lambda: shell.gray_range(app, about_label) == (255, 255), 5,
                       interval=0.05, what="the About label to hide")
        self.assertEqual(app.geometry()[2:], (569, 274))
        app.key("ctrl+shift+F4")
        self.assertEqual(app.wait_exit(10), 0)


class TestHelpAndAbout(e2e.ZumboTestCase):
    def setUp(self):
        super().setUp()
        self.scratch.write_tone_bank(0, {"A": A})
        self.scratch.write_tone_bank(1, {"A": S})

    def start(self, **kw):
        app = self.start_zumbo(**kw)
        shell.wait_started(app)
        return app

    def test_help_shows_the_panel_okie_hides_it_and_keys_keep_working(self):
        app = self.start()
        covered = shell.fill_point(shell.pad_box("W"))
        self.assertTrue(shell.is_normal(shell.pixel(app, *covered)))
        for _ in range(2):  # "Help" again keeps it shown
            app.click_twips(*shell.HELP_LABEL)
            shell.wait_pixel(app, covered, shell.is_white, "the help panel to cover pad W")
        # Pad Q's left edge stays out of the panel.
        self.assertTrue(shell.is_normal(shell.pixel(app, 180 + 60, 1620 + 540)))
        mark = shell.wait_quiet(app)
        app.key("a")
        app.audio.wait_for_tone(A, after=mark)
        app.key("1")
        mark = shell.wait_quiet(app)
        app.key("a")
        app.audio.wait_for_tone(S, after=mark)
        app.click_twips(*shell.HELP_OKIE)
        shell.wait_pixel(app, covered, shell.is_normal, "the help panel to go")

    def fake_browser(self):
        """An xdg-open that notes what it was asked to open."""
        folder = os.path.join(self.scratch.path, "fake-bin")
        os.makedirs(folder, exist_ok=True)
        note = os.path.join(self.scratch.path, "opened.txt")
        script = os.path.join(folder, "xdg-open")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{note}"\n')
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
        return {"PATH": folder + os.pathsep + os.environ.get("PATH", "")}, note

    def test_about_opens_modally_and_okie_closes_it(self):
        env, note = self.fake_browser()
        app = self.start(env=env)
        for round in range(2):  # built afresh each time
            with self.subTest(round=round):
                app.click_twips(*shell.ABOUT_LABEL)
                about = self.display.find_window(ABOUT)
                self.display.wait_active(about)
                props = self.display.run([e2e.XPROP, "-id", str(about)])
                self.assertIn(f"WM_TRANSIENT_FOR(WINDOW): window id # {app.window:#x}", props)
                self.assertIn("_NET_WM_STATE_MODAL", props)
                # Centred on the main window.
                mx, my, mw, mh = app.geometry()
                ax, ay, aw, ah = self.display.geometry(about)
                self.assertEqual((aw, ah), (280, 176))
                self.assertLessEqual(abs((ax + aw / 2) - (mx + mw / 2)), 2)
                # The mascot is there, left of the texts.
                self.assertNotEqual(shell.pixel(app, 645, 1710, window=about), (255, 255, 255))
                # The window manager's close leaves it open; keys do not reach
                # the main window behind it. Past the barrier the manager has
                # sent the close on; the dialog still stands a while after.
                self.display.run([e2e.WMCTRL, "-i", "-c", hex(about)])
                self.display.wm_barrier()
                mark = shell.wait_quiet(app)
                self.display.key("a", "Escape")
                with self.assertRaises(TimeoutError):
                    e2e.wait_until(lambda: not self.display.window_ids(ABOUT), 1,
                                   what="the About dialog to close")
                self.display.click_twips(about, *shell.ABOUT_OKIE)
                e2e.wait_until(lambda: not self.display.window_ids(ABOUT), 5,
                               what="the About dialog to close")
                self.assertLess(e2e.peak(app.audio.read(mark)), 1e-3)
                self.assertTrue(app.running())
        # The main window takes keys again.
        mark = shell.wait_quiet(app)
        app.key("a")
        app.audio.wait_for_tone(A, after=mark)

    def test_the_link_opens_the_forum_thread(self):
        env, note = self.fake_browser()
        app = self.start(env=env)
        app.click_twips(*shell.ABOUT_LABEL)
        about = self.display.find_window(ABOUT)
        self.display.wait_active(about)
        self.display.click_twips(about, *shell.ABOUT_LINK)
        def asked():
            if not os.path.exists(note):
                return None
            with open(note) as f:
                return f.read()

        opened = e2e.wait_until(asked, 10, what="the browser to be asked")
        expected = os.environ.get("ZUMBO_FORUM_URL")
        if expected:
            self.assertEqual(opened.strip(), expected)
        else:
            self.assertRegex(opened.strip(), r"^https?://\S+$")
        # The dialog stays open.
        self.assertTrue(self.display.window_ids(ABOUT))
        self.display.click_twips(about, *shell.ABOUT_OKIE)
        e2e.wait_until(lambda: not self.display.window_ids(ABOUT), 5,
                       what="the About dialog to close")

    def test_the_browser_does_not_wear_the_programs_sound_names(self):
        """The variables that name the program's own sound streams stay out
        of the browser's environment; one the user set is passed on as is."""
        names = ("PULSE_PROP", "PIPEWIRE_PROPS", "PIPEWIRE_ALSA")
        for users in ((), ("PIPEWIRE_PROPS",)):
            with self.subTest(set_by_user=users):
                env, note = self.fake_browser()
                environ = note + ".env"
                script = env["PATH"].split(os.pathsep)[0] + "/xdg-open"
                with open(script, "w") as f:
                    f.write(f'#!/bin/sh\nenv -0 > "{environ}.part"\n'
                            f'mv "{environ}.part" "{environ}"\n')
                for name in users:
                    env[name] = "{ media.name = \"the user's own\" }"
                if os.path.exists(environ):
                    os.remove(environ)
                app = self.start(env=env)
                app.click_twips(*shell.ABOUT_LABEL)
                about = self.display.find_window(ABOUT)
                self.display.wait_active(about)
                self.display.click_twips(about, *shell.ABOUT_LINK)
                e2e.wait_until(lambda: os.path.exists(environ), 10,
                               what="the browser to be started")
                with open(environ, "rb") as f:
                    child = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
                self.assertEqual(child.get(b"PATH"), env["PATH"].encode())
                for name in names:
                    if name in users:
                        self.assertEqual(child.get(name.encode()), env[name].encode(), name)
                    else:
                        self.assertNotIn(name.encode(), child, name)
                self.display.click_twips(about, *shell.ABOUT_OKIE)
                e2e.wait_until(lambda: not self.display.window_ids(ABOUT), 5,
                               what="the About dialog to close")
                app.stop()


if __name__ == "__main__":
    unittest.main()
