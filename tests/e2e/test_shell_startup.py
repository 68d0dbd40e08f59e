"""Start-up on the real program: each failed check shows its message over
the splash and ends the program after OK; a good bank 0 starts it."""

import os
import shutil
import unittest

import zumbo_e2e as e2e
import test_shell_common as shell

SPLASH = "Loading..."


class TestStartupFailures(e2e.ZumboTestCase):
    def run_failing(self, title, text, env=None):
        app = e2e.Zumbo.run_expecting_exit(self.display, self.scratch, env=env)
        self.addCleanup(app.stop)
        box = self.display.find_window(title, timeout=20)
        # The message stands over the splash, which is still up.
        self.assertTrue(self.display.window_ids(SPLASH))
        self.assertEqual(self.display.window_ids(e2e.MAIN_WINDOW_TITLE), [])
        self.assertIn(text, app.log())
        # One OK button, the default: Return answers it.
        self.display.activate(box)
        self.display.key("Return")
        status = app.wait_exit(10)
        self.assertNotEqual(status, 0)
        return app

    def test_missing_or_empty_bank_zero_never_opens_the_audio_output(self):
        for layout in ("missing", "empty", "only other banks"):
            with self.subTest(layout=layout):
                if layout == "empty":
                    self.scratch.make_empty_bank(0)
                elif layout == "only other banks":
                    self.scratch.remove_bank(0)
                    self.scratch.write_tone_bank(1, {"A": 440.0})
                    # A file that is not a sample does not count either.
                    self.scratch.write_file("samples/0/readme.txt", b"not a sample")
                app = self.run_failing("Critical error!",
                                       "Default soundbank (samples\\0\\) not found or empty.")
                # SDL's disk driver writes its file only once the output opens.
                self.assertFalse(os.path.exists(app.audio.path))

    def test_audio_output_that_cannot_open(self):
        self.scratch.write_tone_bank(0, {"A": 440.0})
        self.run_failing("BASS error!", "Can't initialize digital sound system",
                         env={"SDL_AUDIODRIVER": "no-such-driver"})


class TestStartup(e2e.ZumboTestCase):
    def test_splash_is_drawn_and_topmost_while_bank_zero_loads(self):
        # Long files at another rate make loading take a good second.
        first = self.scratch.write_tone(os.path.join(self.scratch.bank_dir(0), "A.wav"), 440.0,
                                        seconds=60, rate=48000)
        for letter in "BCDEFGHIJKLMNOPQRSTUVWXYZ":
            shutil.copy(first, os.path.join(self.scratch.bank_dir(0), letter + ".wav"))
        app = e2e.Zumbo.run_expecting_exit(self.display, self.scratch)
        self.addCleanup(app.stop)
        splash = self.display.find_window(SPLASH, timeout=20)
        self.assertEqual(self.display.window_ids(e2e.MAIN_WINDOW_TITLE), [])
        props = self.display.run([e2e.XPROP, "-id", str(splash), "_NET_WM_STATE"])
        self.assertIn("_NET_WM_STATE_ABOVE", props)
        _, _, width, height = self.display.geometry(splash)
        self.assertEqual((width, height), (268, 86))
        # Drawn: the banner's artwork, and dark text on white below it.
        darkest, brightest = shell.gray_range(app, (120, 0, 3780, 855), window=splash)
        self.assertLess(darkest, 128)
        self.assertGreater(brightest, darkest + 100)
        darkest, brightest = shell.gray_range(app, (90, 930, 3855, 315), window=splash)
        self.assertLess(darkest, 64)
        self.assertEqual(brightest, 255)
        app.wait_ready(60)
        self.assertEqual(self.display.window_ids(SPLASH), [])

    def test_one_sample_in_bank_zero_is_enough(self):
        self.scratch.write_tone_bank(0, {"Q": 523.25})
        app = self.start_zumbo()
        # The splash is gone, the window keeps its designed client area.
        self.assertEqual(self.display.window_ids(SPLASH), [])
        _, _, width, height = app.geometry()
        self.assertEqual((width, height), (569, 274))
        # Indicator 0 is lit and 1 is not.
        self.assertTrue(shell.is_lit(shell.pixel(app, *shell.fill_point(shell.indicator_box(0)))))
        self.assertTrue(shell.is_normal(shell.pixel(app, *shell.fill_point(shell.indicator_box(1)))))
        mark = shell.wait_quiet(app)
        app.key("q")
        app.audio.wait_for_tone(523.25, after=mark)

    def test_version_and_description(self):
        self.scratch.copy_program()
        out = self.display.run([self.scratch.program, "--version"])
        self.assertRegex(out, r"^Zumbo 1\.00\s*$")
        helptext = self.display.run([self.scratch.program, "--help"])
        self.assertIn("Zumbo is a simple drum machine.", helptext)


if __name__ == "__main__":
    unittest.main()
