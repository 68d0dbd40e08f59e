"""The end-to-end fixture itself: X server, window manager, input, capture, teardown.

Needs no Zumbo binary: plain X clients (xev, xmessage) stand in for it.
"""

import array
import math
import os
import struct
import tempfile
import unittest
import wave

import zumbo_e2e as e2e


def _alive(pid):
    """True while pid runs (a zombie waiting for its reaper counts as gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", head[16:24])


class TestXFixture(e2e.ZumboTestCase):
    needs_zumbo = False

    def start_xev(self):
        log_path = os.path.join(self.scratch.path, "xev.log")
        log = open(log_path, "w")
        self.addCleanup(log.close)
        self.display.spawn(["/usr/bin/xev", "-geometry", "300x200+100+100"], stdout=log)
        wid = self.display.find_window("Event Tester")
        self.display.wait_active(wid)

        def events():
            with open(log_path) as f:
                return f.read()

        return wid, events

    def test_the_chosen_window_manager_is_running(self):
        self.assertEqual(self.display.wm, e2e.window_manager())
        self.assertEqual(self.display.wm_name(), e2e.WINDOW_MANAGERS[self.display.wm]["name"])
        # A manager with a bus of its own has it in the clients' environment.
        bus = self.display.env.get("DBUS_SESSION_BUS_ADDRESS", "")
        if e2e.WINDOW_MANAGERS[self.display.wm].get("bus"):
            self.assertIn(self.display._home, bus)
        else:
            self.assertEqual(bus, "")

    def test_keys_reach_the_active_window(self):
        wid, events = self.start_xev()
        self.assertEqual(self.display.active_window(), wid)
        self.display.key("z", "ctrl+shift+F4")
        log = e2e.wait_until(lambda: "keysym 0xffc1, F4" in events() and events(), 5,
                             what="xev to report F4")
        self.assertIn("keysym 0x7a, z", log)
        # The chord arrives with both modifiers held (state Shift|Control).
        f4 = log[log.index("keysym 0xffc1, F4") - 200:log.index("keysym 0xffc1, F4")]
        self.assertIn("state 0x5", f4)

    def test_clicks_land_at_their_twips(self):
        wid, events = self.start_xev()
        # 150 twips = 10 px across, 1500 twips = 100 px down, in the client area.
        self.display.click_twips(wid, 150, 1500)
        log = e2e.wait_until(lambda: "ButtonRelease" in events() and events(), 5,
                             what="xev to report the click")
        press = log[log.index("ButtonPress"):]
        self.assertIn(f"window {wid:#x}", press.splitlines()[0])
        self.assertIn("(10,100)", press)
        self.assertIn("button 1", press)

    def test_message_box_found_by_title_and_answered(self):
        box = self.display.spawn(["/usr/bin/xmessage", "-title", "Critical error!",
                                  "-buttons", "OK:3", "-default", "OK", "Something went wrong."])
        wid = self.display.find_window("Critical error!")
        self.assertEqual(self.display.window_title(wid), "Critical error!")
        # A partial title does not match: titles are compared whole.
        self.assertEqual(self.display.window_ids("Critical"), [])
        self.display.wait_active(wid)
        self.display.key("Return")
        e2e.wait_until(lambda: box.poll() is not None, 5, what="xmessage to close")
        self.assertEqual(box.returncode, 3)
        self.assertEqual(self.display.window_ids("Critical error!"), [])

    def test_screenshots(self):
        wid, _ = self.start_xev()
        root = self.display.screenshot(os.path.join(self.scratch.path, "root.png"))
        self.assertEqual(png_size(root), (1280, 1024))
        one = self.display.screenshot(os.path.join(self.scratch.path, "xev.png"), wid)
        _, _, width, height = self.display.geometry(wid)
        self.assertEqual(png_size(one), (width, height))


class TestTeardown(unittest.TestCase):
    def test_close_ends_the_server_and_its_clients(self):
        display = e2e.XDisplay()
        try:
            client = display.spawn(["/usr/bin/xmessage", "-title", "Bye", "bye"])
            display.find_window("Bye")
            daemons = list(display._procs)
            # With what they started: a bus's activated services, a manager's helpers.
            helpers = [pid for p in daemons for pid in e2e._session_members(p.pid)]
        finally:
            display.close()
        self.assertIsNotNone(client.poll())
        for proc in daemons:
            self.assertIsNotNone(proc.poll(), proc.args)
        for pid in helpers:
            self.assertFalse(_alive(pid), f"process {pid} outlived the display")
        self.assertFalse(os.path.exists(display._home))

    def test_an_unknown_window_manager_is_refused(self):
        with self.assertRaises(ValueError):
            e2e.XDisplay(wm="no-such-manager")

    def test_scratch_subfolder(self):
        scratch = e2e.Scratch(keep=False, subfolder="Trommeln für Kinder")
        self.assertEqual(os.path.basename(scratch.path), "Trommeln für Kinder")
        self.assertTrue(os.path.isdir(scratch.path))
        scratch.make_empty_bank(0)
        self.assertEqual(scratch.bank_dir(0), os.path.join(scratch.path, "samples", "0"))
        scratch.close()
        self.assertFalse(os.path.exists(scratch.root))

    def test_scratch_is_removed_unless_kept(self):
        gone = e2e.Scratch(keep=False)
        gone.write_tone_bank(0, {"A": 440})
        gone.close()
        self.assertFalse(os.path.exists(gone.path))
        kept = e2e.Scratch(keep=True)
        kept.close()
        self.assertTrue(os.path.isdir(kept.path))
        os.rmdir(kept.path)


class TestBanksAndSound(unittest.TestCase):
    def setUp(self):
        self.scratch = e2e.Scratch()
        self.addCleanup(self.scratch.close)

    def test_tone_bank_files(self):
        folder = self.scratch.write_tone_bank(3, {"a": 440.0, "Q": 1000.0}, seconds=0.25,
                                              rate=22050, channels=2)
        self.assertEqual(sorted(os.listdir(folder)), ["A.wav", "Q.wav"])
        with wave.open(os.path.join(folder, "Q.wav")) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (2, 2, 22050))
            self.assertEqual(w.getnframes(), int(0.25 * 22050))
            samples = array.array("h", w.readframes(w.getnframes()))
        left = [s / 32768 for s in samples[0::2]]
        self.assertEqual(samples[0], 0)  # faded in: no click
        self.assertAlmostEqual(e2e.goertzel(left, 1000.0, 22050), 0.5, delta=0.03)
        self.assertLess(e2e.goertzel(left, 440.0, 22050), 0.02)

    def test_empty_and_missing_banks(self):
        self.scratch.write_tone_bank(1, {"B": 500})
        self.scratch.make_empty_bank(1)
        self.assertEqual(os.listdir(self.scratch.bank_dir(1)), [])
        self.scratch.remove_bank(1)
        self.assertFalse(os.path.exists(self.scratch.bank_dir(1)))

    def write_capture(self, parts):
        """A disk-driver capture: float32 stereo; parts are (seconds, freq or None)."""
        data = array.array("f")
        for seconds, freq in parts:
            for i in range(int(seconds * e2e.AUDIO_RATE)):
                v = 0.0 if freq is None else 0.4 * math.sin(2 * math.pi * freq * i / e2e.AUDIO_RATE)
                data.extend((v, v))
        path = os.path.join(self.scratch.path, "capture.raw")
        with open(path, "wb") as f:
            f.write(data.tobytes())
        return e2e.AudioCapture(path)

    def test_tone_onsets_in_a_capture(self):
        cap = self.write_capture([(0.25, None), (0.2, 440.0), (0.1, None), (0.2, 880.0),
                                  (0.15, None), (0.1, 440.0)])
        self.assertEqual(cap.frames(), int(1.0 * e2e.AUDIO_RATE))
        mono = cap.read()
        on440 = e2e.tone_onsets(mono, 440.0)
        self.assertEqual(len(on440), 2)
        self.assertAlmostEqual(on440[0], 0.25, delta=0.002)
        self.assertAlmostEqual(on440[1], 0.9, delta=0.002)
        on880 = e2e.tone_onsets(mono, 880.0)
        self.assertEqual(len(on880), 1)
        self.assertAlmostEqual(on880[0], 0.55, delta=0.002)
        self.assertEqual(e2e.tone_onsets(mono, 1234.0), [])
        # Searching after a frame mark finds only later tones, in capture time.
        t = cap.wait_for_tone(440.0, after=int(0.5 * e2e.AUDIO_RATE), timeout=1)
        self.assertAlmostEqual(t, 0.9, delta=0.002)
        with self.assertRaises(TimeoutError):
            cap.wait_for_tone(1234.0, timeout=0.2)
        self.assertAlmostEqual(cap.wait_for_sound(), 0.25, delta=0.001)

    def test_levels(self):
        sine = [0.5 * math.sin(2 * math.pi * i / 100) for i in range(10000)]
        self.assertAlmostEqual(e2e.peak(sine), 0.5, places=3)
        self.assertAlmostEqual(e2e.rms(sine), 0.5 / math.sqrt(2), places=3)
        self.assertAlmostEqual(e2e.dbfs(0.5), -6.02, places=2)
        self.assertEqual(e2e.rms([]), 0.0)


if __name__ == "__main__":
    unittest.main()
