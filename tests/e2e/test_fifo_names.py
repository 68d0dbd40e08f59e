"""FIFOs under the names a sound library probes for resource forks change
nothing: the program opens its bank files and bank folders and nothing else.

libsndfile, when it cannot name a file's format from its first bytes (junk,
and bare MP3 streams too), looks for a Mac resource fork with a blocking
open: "._NAME", ".AppleDouble/NAME", "NAME/..namedfork/rsrc", and for a
stream without a name "._" and ".AppleDouble/" in the working directory. A
FIFO there would hang loading for good. Here FIFOs named "._", ".AppleDouble"
and "rsrc" sit next to the program, in its working directory (another
folder) and inside the bank, with junk files beside good ones. The program
must start, play its good letters, and its trace (strace -f -y) must show no
open of any of those names, and under the banks folder only bank folders
and the bank files themselves.
"""

import os
import random
import re
import unittest

import zumbo_e2e as e2e
from test_hostile_banks import tone, write
from test_nowrites import calls

import make_seeds  # noqa: E402  (on the path through test_hostile_banks)

PROBED = ("._", ".AppleDouble", "rsrc")
GOOD = {"K": 523.0, "M": 659.0, "N": 698.0}  # WAV, bare MP3, Ogg Vorbis


def lay_bank(folder):
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)  # noqa: E731
    write(p("K.wav"), make_seeds.wav_bytes(1, 16, 1, tone(GOOD["K"])))
    make_seeds.encode(p("M.mp3"), make_seeds.SF_FORMAT_MP3, 1, tone(GOOD["M"]))
    make_seeds.encode(p("N.ogg"), make_seeds.SF_FORMAT_OGG_VORBIS, 1, tone(GOOD["N"]))
    rnd = random.Random(20261218)
    noise = bytes(rnd.getrandbits(8) for _ in range(16 * 1024))
    write(p("B.wav"), noise)                                      # random bytes
    write(p("C.mp3"), b"Not a sound, just words in a file.\n" * 40)  # text
    write(p("D.ogg"), b"\xff\xfb\x90\xc4" + noise)                # an MPEG frame sync, then junk
    write(p("E.mp3"), b"ID3\x03\x00\x00\x00\x00\x00\x14" + bytes(20) + noise)  # ID3, then junk
    for name in PROBED + ("._K.wav", "._B.wav"):
        os.mkfifo(p(name))
    return [p(n) for n in ("K.wav", "M.mp3", "N.ogg", "B.wav", "C.mp3", "D.ogg", "E.mp3")]


class TestFifoNames(e2e.ZumboTestCase):
    def setUp(self):
        super().setUp()
        self.scratch.copy_program()
        self.bank_files = set(lay_bank(self.scratch.bank_dir(0)))
        self.cwd = os.path.join(self.scratch.root, "elsewhere")
        os.makedirs(self.cwd)
        for folder in (self.scratch.path, self.cwd):
            for name in PROBED:
                os.mkfifo(os.path.join(folder, name))
        # Outside the program folder; kept with the scratch folder on failure.
        self.trace_dir = os.path.join(self.scratch.root, "trace")
        os.makedirs(self.trace_dir)
        self.trace_log = os.path.join(self.trace_dir, "trace.log")
        wrapper = os.path.join(self.trace_dir, "zumbo-elsewhere")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    f"cd '{self.cwd}' || exit 1\n"
                    f"exec /usr/bin/strace -f -qq -y -o '{self.trace_log}' "
                    f"-e trace=open,openat,openat2,creat '{self.scratch.program}' \"$@\"\n")
        os.chmod(wrapper, 0o755)
        self.scratch.program = wrapper

    def opened_paths(self):
        """Every path the program tried to open: what an open gave (strace -y
        names the file behind a descriptor), or for a failed one the path
        asked for, resolved against the folder it was relative to."""
        paths = []
        for line, call, args, result in calls(self.trace_log):
            m = re.match(r'(?:(?:AT_FDCWD|\d+)<(?P<dir>[^>]*)>,\s*)?"(?P<path>(?:[^"\\]|\\.)*)"',
                         args)
            if not m:
                continue
            got = re.match(r'\d+<(?P<path>[^>]*)>', result)
            path = got.group("path") if got else m.group("path")
            if not path.startswith("/"):
                path = os.path.join(m.group("dir") or self.cwd, path)
            paths.append((os.path.normpath(path), line))
        return paths

    def test_probe_names_are_never_opened(self):
        # The hang guard: a probe of any FIFO would keep the splash up for good.
        app = self.start_zumbo(timeout=15)
        for letter, freq in GOOD.items():
            with self.subTest(letter=letter):
                mark = app.audio.frames()
                app.key(letter.lower())
                app.audio.wait_for_tone(freq, after=mark, timeout=5)
        app.key("ctrl+shift+F4")
        code = app.wait_exit(10)
        self.assertGreaterEqual(code, 0, f"ended by signal {-code}:\n{app.log()}")

        opened = self.opened_paths()
        self.assertTrue(any(p in self.bank_files for p, _ in opened),
                        "the trace shows no bank file opened")
        probed = [line for p, line in opened
                  if any(part in PROBED or part.startswith("._") or part == "..namedfork"
                         for part in p.split("/"))]
        self.assertEqual(probed, [], "opens of probe names:\n" + "\n".join(probed))
        banks = os.path.join(self.scratch.path, "samples")
        folders = {banks} | {os.path.join(banks, str(n)) for n in range(10)}
        stray = [line for p, line in opened
                 if (p == banks or p.startswith(banks + "/"))
                 and p not in folders and p not in self.bank_files]
        self.assertEqual(stray, [], "opens under the banks folder that are no bank file:\n"
                         + "\n".join(stray))


if __name__ == "__main__":
    unittest.main()
