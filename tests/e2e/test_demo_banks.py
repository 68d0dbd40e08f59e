"""The demo banks as the program plays them: bank 0 is there from start-up,
and the digit keys bring in the marimba bank and the Ogg and MP3 bank,
whose 22050 Hz and 48000 Hz files must come out at their true pitch."""

import unittest

import zumbo_e2e as e2e
import test_shell_common as shell

SEMITONE = 2 ** (1 / 12)


class TestDemoBanksPlay(e2e.ZumboTestCase):
    def setUp(self):
        super().setUp()
        self.scratch.copy_demo_banks()
        self.app = self.start_zumbo()

    def press(self, key):
        """Presses key once the previous sound has died away; returns the capture's frame then."""
        mark = self.app.audio.wait_for_silence(timeout=10)
        self.app.key(key)
        return mark

    def assert_pitch(self, key, hz, hold=0.0):
        """Presses key and checks that its note sounds at hz, not a semitone off.

        `hold` skips that many seconds after the onset, for sounds whose
        steady note comes after a lead-in.
        """
        mark = self.press(key)
        start = self.app.audio.wait_for_sound(after=mark, timeout=5)
        first = int((start + hold) * e2e.AUDIO_RATE)
        self.app.audio.wait_frames(first + 4410, timeout=5)
        window = self.app.audio.read(first, first + 4410)  # 100 ms
        at = e2e.goertzel(window, hz)
        self.assertGreater(at, 0.02, f"{key!r}: no {hz:g} Hz note")
        for step in (1 / SEMITONE, SEMITONE):
            self.assertGreater(at, 3 * e2e.goertzel(window, hz * step),
                               f"{key!r} does not sound at {hz:g} Hz")

    def test_bank0_plays_from_the_start(self):
        for key in ("a", "g", "q", "z"):
            with self.subTest(key=key):
                mark = self.press(key)
                self.app.audio.wait_for_sound(after=mark, timeout=5)

    def test_marimba_bank_is_in_tune(self):
        shell.switch_bank(self.app, 1)
        # The middle row starts on middle C; the bottom row an octave lower.
        for key, hz in (("a", 261.63), ("g", 440.0), ("z", 130.81), ("p", 1760.0)):
            with self.subTest(key=key):
                self.assert_pitch(key, hz)

    def test_ogg_and_mp3_at_both_rates(self):
        shell.switch_bank(self.app, 2)
        cases = [
            ("i", 2093.0, 0.0),   # I.ogg, 22050 Hz: a glassy C7 bell
            ("h", 330.0, 0.02),   # H.ogg, 48000 Hz: a toy horn's low square
            ("y", 783.99, 0.62),  # Y.mp3, 22050 Hz: the fanfare's last G
            ("x", 1046.5, 0.32),  # X.mp3, 48000 Hz: the run's top C
        ]
        for key, hz, hold in cases:
            with self.subTest(key=key):
                self.assert_pitch(key, hz, hold)


if __name__ == "__main__":
    unittest.main()
