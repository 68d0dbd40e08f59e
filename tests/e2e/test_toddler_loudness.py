"""How loud toddler mode plays, as captured from the program's output: a
bank with one hot pad and one quiet one among pads of a common level plays
both as their files are outside the mode, and within 3 LU of each other and
under the ceiling in it, however many keys a child smashes at once."""

from __future__ import annotations

import string
import unittest

import zumbo_e2e as e2e
import test_shell_common as shell
from test_toddler_common import BACKDROP_TITLE

BANNER = (120 + 3780 / 2, 120 + 855 / 2)  # the middle of Image1, twips
RATE = e2e.AUDIO_RATE

HOT = ("A", 440.0, 0.95)  # about 10 dB above the others
QUIET = ("B", 660.0, 0.18)  # about 4 dB below them: raised, within the 6 dB allowed
COMMON = 0.3
# Tones close enough in pitch that K-weighting tells them apart by under
# 0.3 dB: the difference of their RMS levels is their difference in LU.
OTHERS = {letter: 500.0 + 10.0 * i for i, letter in enumerate(string.ascii_uppercase[2:])}
# Every letter three times, as fast as the X server takes them: 78 voices,
# whose sum would be far above full scale.
SMASH = [letter for _ in range(3) for letter in string.ascii_lowercase]


def ceiling_of(db: float) -> float:
    return 10.0 ** (db / 20.0)


class ToddlerLoudnessTest(e2e.ZumboTestCase):
    def write_bank(self) -> None:
        for letter, freq, amp in (HOT, QUIET):
            self.scratch.write_tone_bank(0, {letter: freq}, amplitude=amp)
        self.scratch.write_tone_bank(0, OTHERS, amplitude=COMMON)

    def play_alone(self, app: e2e.Zumbo, letter: str, freq: float) -> tuple[float, float]:
        """Plays one pad alone: its level (RMS over its tone, dBFS) and its peak."""
        mark = shell.wait_quiet(app)
        app.key(letter.lower())
        onset = app.audio.wait_for_tone(freq, after=mark)
        start = int(onset * RATE) + int(0.02 * RATE)  # past the fade in
        end = start + int(0.3 * RATE)
        app.audio.wait_frames(end + int(0.1 * RATE))
        left, right = app.audio.read_stereo(mark)
        return e2e.dbfs(e2e.rms(app.audio.read(start, end))), max(e2e.peak(left), e2e.peak(right))

    def smash_peak(self, app: e2e.Zumbo) -> float:
        mark = shell.wait_quiet(app)
        self.display.run([e2e.XDOTOOL, "key", "--delay", "1", *SMASH])
        app.audio.wait_for_sound(after=mark)
        end = shell.wait_quiet(app)
        left, right = app.audio.read_stereo(mark, end)
        return max(e2e.peak(left), e2e.peak(right))

    def enter_toddler_mode(self, app: e2e.Zumbo) -> None:
        app.double_click_twips(*BANNER)
        self.display.find_window(BACKDROP_TITLE)
        app.refresh_window()

    def test_pads_match_and_stay_under_the_ceiling_in_toddler_mode_only(self):
        self.write_bank()
        app = self.start_zumbo()

        # Outside the mode, as the files are.
        hot_db, hot_peak = self.play_alone(app, HOT[0], HOT[1])
        quiet_db, quiet_peak = self.play_alone(app, QUIET[0], QUIET[1])
        self.assertAlmostEqual(hot_peak, HOT[2], delta=0.01)
        self.assertAlmostEqual(quiet_peak, QUIET[2], delta=0.01)
        self.assertGreater(hot_db - quiet_db, 14.0)

        self.enter_toddler_mode(app)
        ceiling = ceiling_of(-12.0)
        hot_db, hot_peak = self.play_alone(app, HOT[0], HOT[1])
        quiet_db, quiet_peak = self.play_alone(app, QUIET[0], QUIET[1])
        self.assertLessEqual(abs(hot_db - quiet_db), 3.0,
                             f"hot {hot_db:.1f} dBFS, quiet {quiet_db:.1f} dBFS")
        self.assertLessEqual(max(hot_peak, quiet_peak), ceiling)
        smash = self.smash_peak(app)
        self.assertLessEqual(smash, ceiling)
        # Everything toddler mode played, from its first frame.
        self.assertGreater(smash, ceiling * 0.9, "the smash reaches the limiter")

    def test_the_ceiling_from_the_environment_holds_from_the_first_press(self):
        self.write_bank()
        app = self.start_zumbo(env={"ZUMBO_TODDLER_CEILING_DB": "-24"}, args=["--toddler"])
        self.display.find_window(BACKDROP_TITLE, timeout=10)
        app.refresh_window()
        ceiling = ceiling_of(-24.0)
        smash = self.smash_peak(app)
        self.assertLessEqual(smash, ceiling)
        self.assertGreater(smash, ceiling * 0.9)
        left, right = app.audio.read_stereo()
        self.assertLessEqual(max(e2e.peak(left), e2e.peak(right)), ceiling,
                             "nothing in the whole capture goes above the ceiling")


if __name__ == "__main__":
    unittest.main()
