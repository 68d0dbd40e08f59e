"""Whatever a parent copies into a bank folder, the real program keeps going.

Bank 0 (and bank 5, with other tones) holds, among good files, things that
are no sample at all: a FIFO, links to /dev/zero and /dev/urandom, a
directory, an empty file, files cut short, random bytes, a header that
claims 2^31 frames, and a WAV with a sample rate of 1 Hz; plus files that
are good but unusual (24-bit WAVEX, an Ogg named .wav) and letters whose
.wav is bad but whose .ogg or .mp3 is good. The program folder itself has a
name that is not ASCII.

The program must start at once, play every good letter (its tone is found
in the captured sound), keep every bad letter silent, switch banks, never
crash or hang, and keep its memory bounded.
"""

import math
import os
import random
import shutil
import struct
import sys
import tempfile
import unittest

import zumbo_e2e as e2e
import test_shell_common as shell

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz"))
import make_seeds  # noqa: E402  (the fuzz corpus writer: WAV variants, Ogg, MP3)

RATE = e2e.AUDIO_RATE

# A loaded Qt program with two small banks needs well under this; a sample
# sized from what a hostile header claims needs gigabytes.
MEMORY_BOUND_KB = 256 * 1024

# Letters whose files cannot be loaded at all.
BAD = "ABCDEFGHIJ"
# Good letters and their tone (Hz) in bank 0 and in bank 5.
GOOD = {
    "K": (523.0, 330.0),   # 24-bit WAVEX
    "L": (587.0, 349.0),   # Ogg Vorbis named .wav
    "M": (659.0, 392.0),   # 16-bit WAV
    "N": (698.0, 440.0),   # Ogg Vorbis
    "O": (784.0, 494.0),   # MP3
    "R": (880.0, 1047.0),  # random bytes as R.wav, the tone in R.ogg
    "S": (988.0, 1175.0),  # a FIFO as S.wav, the tone in S.mp3
}
# Loads or not, but is never pressed: only its memory matters.
ODD = "P"


def tone(freq, seconds=0.4, channels=1):
    frames = int(seconds * RATE)
    fade = int(0.005 * RATE)
    out = []
    for i in range(frames):
        env = min(1.0, i / fade, (frames - 1 - i) / fade)
        for _ in range(channels):
            out.append(0.5 * env * math.sin(2 * math.pi * freq * i / RATE))
    return out


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def cut(data, keep):
    return data[:keep]


def huge_claim_wav():
    """A 16-bit mono WAV header claiming (2^31 - 1) frames, followed by eight silent ones."""
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, 2 * RATE, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", 0xFFFFFFFE) + bytes(16)
    return b"RIFF" + struct.pack("<I", 0xFFFFFFF0) + body


def lay_hostile_bank(folder, bank_tones):
    """Writes the hostile set into `folder`; bank_tones maps good letters to Hz."""
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)  # noqa: E731
    good_wav = make_seeds.wav_bytes(1, 16, 2, tone(440.0, 0.05, 2))
    with tempfile.TemporaryDirectory() as tmp:
        make_seeds.encode(os.path.join(tmp, "t.ogg"), make_seeds.SF_FORMAT_OGG_VORBIS, 1,
                          tone(440.0, 0.2))
        make_seeds.encode(os.path.join(tmp, "t.mp3"), make_seeds.SF_FORMAT_MP3, 1, tone(440.0, 0.2))
        with open(os.path.join(tmp, "t.ogg"), "rb") as f:
            good_ogg = f.read()
        with open(os.path.join(tmp, "t.mp3"), "rb") as f:
            good_mp3 = f.read()

    os.mkfifo(p("A.wav"))
    os.symlink("/dev/zero", p("B.wav"))
    os.symlink("/dev/urandom", p("C.ogg"))
    os.mkdir(p("D.wav"))
    write(p("E.wav"), b"")
    write(p("F.wav"), cut(good_wav, 30))    # inside the fmt chunk
    write(p("G.ogg"), cut(good_ogg, 100))   # inside the first Ogg page
    write(p("H.mp3"), cut(good_mp3, 100))   # inside the first MPEG frame
    rnd = random.Random(20261218)
    # Random bytes that do not start like an MPEG frame or an ID3 tag.
    noise = bytes([0x00]) + bytes(rnd.getrandbits(8) for _ in range(64 * 1024))
    write(p("I.mp3"), noise)
    write(p("J.wav"), huge_claim_wav())
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz",
                           "regressions", "wav_rate_1hz.wav"), "rb") as f:
        write(p(ODD + ".wav"), f.read())

    def tone_of(letter, channels=1):
        return tone(bank_tones[letter], channels=channels)

    write(p("K.wav"), make_seeds.wav_bytes(1, 24, 2, tone_of("K", 2), extensible=True))
    make_seeds.encode(p("L.wav"), make_seeds.SF_FORMAT_OGG_VORBIS, 1, tone_of("L"))
    write(p("M.wav"), make_seeds.wav_bytes(1, 16, 1, tone_of("M")))
    make_seeds.encode(p("N.ogg"), make_seeds.SF_FORMAT_OGG_VORBIS, 2, tone_of("N", 2))
    make_seeds.encode(p("O.mp3"), make_seeds.SF_FORMAT_MP3, 1, tone_of("O"))
    write(p("R.wav"), noise[:4096])
    make_seeds.encode(p("R.ogg"), make_seeds.SF_FORMAT_OGG_VORBIS, 1, tone_of("R"))
    os.mkfifo(p("S.wav"))
    make_seeds.encode(p("S.mp3"), make_seeds.SF_FORMAT_MP3, 1, tone_of("S"))


def peak_memory_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


class TestHostileBanks(e2e.ZumboTestCase):
    def setUp(self):
        self.addCleanup(self._remove_outer)  # the last cleanup to run
        super().setUp()
        # The program folder, and with it every bank path, is not ASCII.
        self._outer = self.scratch.path
        self.scratch.path = os.path.join(self._outer, "Schlagzeug für Kinder · 鼓 🥁")
        os.makedirs(self.scratch.path)
        self.scratch.program = os.path.join(self.scratch.path, "zumbo")
        lay_hostile_bank(self.scratch.bank_dir(0), {k: v[0] for k, v in GOOD.items()})
        lay_hostile_bank(self.scratch.bank_dir(5), {k: v[1] for k, v in GOOD.items()})

    def _remove_outer(self):
        outer = getattr(self, "_outer", None)
        if outer and not self.scratch.keep:
            shutil.rmtree(outer, ignore_errors=True)

    def assert_plays(self, app, letter, freq):
        mark = app.audio.wait_for_silence()
        app.key(letter.lower())
        app.audio.wait_for_tone(freq, after=mark, timeout=5)
        self.assertTrue(app.running())

    def assert_bad_letters_silent(self, app, sentinel, freq):
        """Presses every bad letter, then a good one: all before it must be silence."""
        mark = app.audio.wait_for_silence()
        app.key(*[c.lower() for c in BAD], sentinel.lower())
        onset = app.audio.wait_for_tone(freq, after=mark, timeout=5)
        # The sentinel's own fade-in starts a few ms before its detected onset.
        before = app.audio.read(mark, int((onset - 0.015) * RATE))
        # The bad keys went in over about 300 ms before the sentinel.
        self.assertGreater(len(before), int(0.2 * RATE))
        self.assertLess(e2e.peak(before), 1e-3, "a letter with no loadable file made a sound")
        self.assertTrue(app.running())

    def test_starts_plays_good_letters_and_keeps_bad_ones_silent(self):
        # The hostile bank 0 must not slow start-up: no file may block or be
        # read for long (hang guard, also on a loaded machine).
        app = self.start_zumbo(timeout=3)

        for letter, (freq, _) in GOOD.items():
            with self.subTest(bank=0, letter=letter):
                self.assert_plays(app, letter, freq)
        self.assert_bad_letters_silent(app, "M", GOOD["M"][0])

        shell.switch_bank(app, 5, timeout=30)
        for letter, (_, freq) in GOOD.items():
            with self.subTest(bank=5, letter=letter):
                self.assert_plays(app, letter, freq)
        self.assert_bad_letters_silent(app, "M", GOOD["M"][1])

        shell.switch_bank(app, 0, timeout=30)
        self.assert_plays(app, "K", GOOD["K"][0])

        self.assertLess(peak_memory_kb(app.proc.pid), MEMORY_BOUND_KB,
                        "peak resident memory with two hostile banks loaded")
        app.key("ctrl+shift+F4")
        code = app.wait_exit(5)
        self.assertGreaterEqual(code, 0, f"ended by signal {-code}:\n{app.log()}")


if __name__ == "__main__":
    unittest.main()
