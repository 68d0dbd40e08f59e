"""Playing the real program: letters and pad clicks play their own tone and
light their pad; digits and indicator clicks switch only to banks that hold
samples; the switch button cycles through those banks."""

import unittest

import zumbo_e2e as e2e
import test_shell_common as shell

# Distinct tones, far enough apart for the detector.
TONES = {"A": 440.0, "S": 554.37, "K": 659.25, "Q": 880.0, "P": 987.77, "Z": 1174.66}


class TestPlay(e2e.ZumboTestCase):
    def test_each_letter_plays_its_own_tone_and_no_other(self):
        self.scratch.write_tone_bank(0, TONES)
        app = self.start_zumbo()
        for letter, freq in TONES.items():
            with self.subTest(letter=letter):
                mark = shell.wait_quiet(app)
                # Shift does not matter for letters.
                app.key(letter.upper() if letter == "Z" else letter.lower())
                onset = app.audio.wait_for_tone(freq, after=mark)
                end = int((onset + 0.3) * shell.RATE)
                app.audio.wait_frames(end)
                for other, other_freq in TONES.items():
                    if other != letter:
                        self.assertFalse(shell.tone_present(app, other_freq, mark, end),
                                         f"{other}'s tone sounded for {letter}")

    def test_a_held_letter_repeats_and_keeps_its_pad_lit(self):
        self.scratch.write_tone_bank(0, {"K": 659.25}, seconds=0.03)
        app = self.start_zumbo()
        point = shell.fill_point(shell.pad_box("K"))
        self.assertTrue(shell.is_normal(shell.pixel(app, *point)))
        mark = shell.wait_quiet(app)
        self.display.key_down("k")
        try:
            # The keyboard's auto-repeat triggers the pad again and again,
            # each trigger arming the 100 ms highlight anew.
            e2e.wait_until(lambda: len(e2e.tone_onsets(app.audio.read(mark), 659.25,
                                                       shell.RATE)) >= 3,
                           5, interval=0.05, what="three repeats of K")
            shell.wait_pixel(app, point, shell.is_lit, "K's pad to light")
        finally:
            self.display.key_up("k")
        # About 100 ms after the last trigger the pad goes dark again.
        shell.wait_pixel(app, point, shell.is_normal, "K's pad to go dark")
        self.assertTrue(shell.is_normal(shell.pixel(app, *shell.fill_point(shell.pad_box("A")))))

    def test_clicking_a_pad_plays_it(self):
        self.scratch.write_tone_bank(0, {"A": 440.0, "P": 987.77})
        app = self.start_zumbo()
        for letter, freq in (("P", 987.77), ("A", 440.0)):
            with self.subTest(letter=letter):
                mark = shell.wait_quiet(app)
                app.click_twips(*shell.centre(shell.pad_box(letter)))
                app.audio.wait_for_tone(freq, after=mark)

    def assert_bank(self, app, bank, freq):
        """Bank `bank` is active: only its indicator is lit and A plays `freq`.
        The indicators come first, since a switch loads in the background."""
        e2e.wait_until(lambda: shell.lit_indicators(app) == {bank}, 10, interval=0.05,
                       what=f"indicator {bank} alone to be lit")
        mark = shell.wait_quiet(app)
        app.key("a")
        app.audio.wait_for_tone(freq, after=mark)

    def test_digits_switch_only_to_banks_with_samples(self):
        self.scratch.write_tone_bank(0, {"A": 440.0})
        self.scratch.write_tone_bank(1, {"A": 660.0})
        self.scratch.make_empty_bank(2)
        self.scratch.write_tone_bank(4, {"B": 523.25})   # no A: A goes silent
        app = self.start_zumbo()
        self.assert_bank(app, 0, 440.0)
        app.key("1")
        self.assert_bank(app, 1, 660.0)
        for empty in ("2", "3", "KP_0"):  # empty, missing, the keypad's 0
            with self.subTest(key=empty):
                app.key(empty)
                self.assert_bank(app, 1, 660.0)
        # A click on an indicator is its digit.
        app.click_twips(*shell.centre(shell.indicator_box(0)))
        self.assert_bank(app, 0, 440.0)
        shell.switch_bank(app, 4)
        mark = shell.wait_quiet(app)
        app.key("a", "b")
        onset = app.audio.wait_for_tone(523.25, after=mark)
        before = app.audio.read(mark, int((onset - 0.015) * shell.RATE))
        self.assertLess(e2e.peak(before), 1e-3, "bank 4 has no A, yet A sounded")

    def test_switch_button_cycles_through_banks_with_samples(self):
        self.scratch.write_tone_bank(0, {"A": 440.0})
        self.scratch.write_tone_bank(3, {"A": 550.0})
        self.scratch.write_tone_bank(7, {"A": 660.0})
        self.scratch.make_empty_bank(5)
        app = self.start_zumbo()
        for bank, freq in ((3, 550.0), (7, 660.0), (0, 440.0), (3, 550.0)):
            with self.subTest(bank=bank):
                app.click_twips(*shell.centre(shell.SWITCH_BUTTON))
                self.assert_bank(app, bank, freq)


if __name__ == "__main__":
    unittest.main()
