"""Bank switches under pressure, on the real program: banks of long files
load in the background while the pads keep playing the bank that is in,
Ctrl+Shift+F4 and the close request end the program at once during a switch
and during the splash, a storm of digits ends on the last one with memory
for two banks at most, and banks in which no file loads are no banks."""

import array
import math
import os
import signal
import statistics
import subprocess
import sys
import time
import unittest
import wave

import zumbo_e2e as e2e
import test_shell_common as shell

LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
# Each tone has a whole number of samples per period at its file's rate, so
# that a long file is one period repeated.
SHORT_A = 441.0     # bank 0's A, short, at 44100 Hz
HEAVY_RATE = 48000  # resampled on load: the slow path
HEAVY_TONES = {1: 600.0, 2: 400.0, 3: 480.0}
HEAVY_SECONDS = 60
# Long enough for a switch of several seconds on one core.
SLOW_SECONDS = 240
DECODED_BYTES_PER_SECOND = e2e.AUDIO_RATE * 2  # mono 16-bit at the output rate


def write_long_tone(path, freq, seconds, rate):
    """A mono sine of `freq` Hz, fast to write however long: one period repeated."""
    period = rate / freq
    assert period == int(period), "the tone needs a whole number of samples per period"
    one = array.array("h", (int(16383 * math.sin(2 * math.pi * i / period))
                            for i in range(int(period))))
    if sys.byteorder != "little":
        one.byteswap()
    block = one.tobytes() * max(1, int(rate // period))  # about a second
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        whole = int(seconds)
        for _ in range(whole):
            w.writeframes(block)
    return path


def write_heavy_bank(scratch, bank, seconds=HEAVY_SECONDS):
    """26 letters of `seconds` each (one file, hard-linked under every name)."""
    folder = scratch.bank_dir(bank)
    first = write_long_tone(os.path.join(folder, "A.wav"), HEAVY_TONES[bank], seconds, HEAVY_RATE)
    for letter in LETTERS[1:]:
        os.link(first, os.path.join(folder, letter + ".wav"))
    return 26 * seconds * DECODED_BYTES_PER_SECOND


def memory_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/{pid}/status")


def indicator_lit(app, bank):
    return shell.is_lit(shell.pixel(app, *shell.fill_point(shell.indicator_box(bank))))


def pin_to_one_core(pid):
    """Keeps every thread of `pid` on one core: a switch then takes seconds on
    any machine, and decoding competes with the window for that core."""
    cores = sorted(os.sched_getaffinity(0))
    core = cores[pid % len(cores)]
    for tid in os.listdir(f"/proc/{pid}/task"):
        os.sched_setaffinity(int(tid), {core})


class SwitchCase(e2e.ZumboTestCase):
    def assert_plays(self, app, freq, timeout=5.0):
        """A plays `freq`; returns the wall-clock seconds from the key to the sound."""
        mark = shell.wait_quiet(app, timeout=20)
        pressed = time.monotonic()
        app.key("a")
        app.audio.wait_for_tone(freq, after=mark, timeout=timeout)
        return time.monotonic() - pressed

    def wait_bank(self, app, bank, freq, timeout=60.0):
        """Waits until bank `bank` is in: its indicator alone lit and A playing `freq`."""
        e2e.wait_until(lambda: indicator_lit(app, bank) and not any(
            indicator_lit(app, b) for b in range(10) if b != bank), timeout, interval=0.1,
            what=f"bank {bank} to become active")
        self.assert_plays(app, freq)

    def quit_by_chord(self, app, window=None):
        """Ctrl+Shift+F4; returns the wall-clock seconds from the key (xdotool's
        start included) until the process has gone."""
        if window is not None:
            self.display.activate(window)
        started = time.monotonic()
        self.display.key_down("ctrl+shift+F4")  # no key delay: the chord at once
        status = app.wait_exit(10)
        elapsed = time.monotonic() - started
        self.display.key_up("ctrl+shift+F4")
        self.assertEqual(status, 0)
        return elapsed


class TestSwitchKeepsPlaying(SwitchCase):
    def test_letters_play_the_old_bank_while_a_long_bank_loads(self):
        self.scratch.write_tone_bank(0, {"A": SHORT_A})
        write_heavy_bank(self.scratch, 1, SLOW_SECONDS)
        app = self.start_zumbo()
        pin_to_one_core(app.proc.pid)
        idle = self.assert_plays(app, SHORT_A)

        started = time.monotonic()
        app.key("1")
        latencies = []
        # While bank 1 decodes, A is bank 0's A, and sounds at once.
        while not indicator_lit(app, 1) or indicator_lit(app, 0):
            latencies.append(self.assert_plays(app, SHORT_A))
            if len(latencies) >= 5:
                break
        switch = time.monotonic() - started
        self.assertTrue(indicator_lit(app, 0), "bank 1 landed before the test could play "
                        "during its switch; make the heavy bank longer")
        self.assertGreaterEqual(len(latencies), 3)
        # The key's way through xdotool, X and the capture's polling
        # included; a blocked window answered after the whole switch.
        self.assertLess(max(latencies), 0.5, f"letter latencies {latencies}")
        ordered = sorted(latencies)
        median = statistics.median(ordered)
        # Nearest rank: with a handful of presses the 99th percentile is the
        # slowest one; it parts from the maximum once the test presses more.
        p99 = ordered[min(len(ordered), math.ceil(0.99 * len(ordered))) - 1]
        print(f"letter latency during the switch: median {median * 1000:.0f} ms, "
              f"p99 {p99 * 1000:.0f} ms, max {ordered[-1] * 1000:.0f} ms over "
              f"{len(latencies)} presses, {switch:.2f} s into it (idle: {idle * 1000:.0f} ms)",
              file=sys.stderr)
        self.wait_bank(app, 1, HEAVY_TONES[1])

    def test_emergency_chord_during_a_switch(self):
        self.scratch.write_tone_bank(0, {"A": SHORT_A})
        write_heavy_bank(self.scratch, 1, SLOW_SECONDS)
        app = self.start_zumbo()
        pin_to_one_core(app.proc.pid)
        app.key("1")
        # Mid-decode: the target's indicator blinks once the switch is slow.
        e2e.wait_until(lambda: indicator_lit(app, 1), 10, interval=0.02,
                       what="indicator 1 to blink")
        self.assertTrue(indicator_lit(app, 0), "the switch is no longer under way")
        elapsed = self.quit_by_chord(app)
        self.assertLess(elapsed, 1.0)
        print(f"Ctrl+Shift+F4 during a switch: {elapsed * 1000:.0f} ms to exit", file=sys.stderr)

    def test_storm_of_digits_ends_on_the_last_with_memory_for_two_banks(self):
        self.scratch.write_tone_bank(0, {"A": SHORT_A})
        bank_bytes = write_heavy_bank(self.scratch, 1, HEAVY_SECONDS / 2)
        write_heavy_bank(self.scratch, 2, HEAVY_SECONDS / 2)
        write_heavy_bank(self.scratch, 3, HEAVY_SECONDS / 2)
        app = self.start_zumbo()
        pid = app.proc.pid
        base = memory_kib(pid, "VmRSS")

        # 200 presses in about 2 s, the last one 3.
        keys = [str(1 + (i * 7) % 3) for i in range(199)] + ["3"]
        started = time.monotonic()
        self.display.run([e2e.XDOTOOL, "key", "--delay", "10", *keys], timeout=60)
        typed = time.monotonic() - started
        self.wait_bank(app, 3, HEAVY_TONES[3])
        peak = memory_kib(pid, "VmHWM") - base
        print(f"storm of 200 digits in {typed:.1f} s: peak {peak / 1024:.0f} MiB over the start "
              f"({bank_bytes / 2**20:.0f} MiB a bank)", file=sys.stderr)
        self.assertLess(peak * 1024, 2.5 * bank_bytes)
        # The released banks go back to the system, from a timer.
        e2e.wait_until(lambda: memory_kib(pid, "VmRSS") - base < 1.3 * bank_bytes / 1024, 10,
                       interval=0.1, what="memory to come down to one bank")


class TestStalledSoundServer(SwitchCase):
    def test_switches_wait_memory_stays_and_the_chord_still_quits(self):
        self.scratch.write_tone_bank(0, {"A": SHORT_A})
        bank_bytes = write_heavy_bank(self.scratch, 1, 10)
        write_heavy_bank(self.scratch, 2, 10)
        # The output goes into a pipe whose reader stops reading: once the
        # pipe is full the audio thread hangs in its write, as it does on a
        # hung sound server.
        fifo = os.path.join(self.scratch.path, "output.fifo")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.DEVNULL)
        self.addCleanup(reader.wait)
        self.addCleanup(reader.kill)
        app = self.start_zumbo(env={"SDL_DISKAUDIOFILE": fifo})
        pid = app.proc.pid
        base = memory_kib(pid, "VmRSS")
        os.kill(reader.pid, signal.SIGSTOP)

        keys = ["1" if i % 2 == 0 else "2" for i in range(500)]
        self.display.run([e2e.XDOTOOL, "key", "--delay", "5", *keys], timeout=120)
        # Each switch would have to wait for the audio thread to let go of
        # the bank before: one lands (bank 0 goes dark for good), the rest
        # wait.
        e2e.wait_until(lambda: not indicator_lit(app, 0), 20, interval=0.1,
                       what="a switch to land")
        peak = memory_kib(pid, "VmHWM") - base
        print(f"500 digits with the output stalled: peak {peak / 1024:.0f} MiB over the start "
              f"({bank_bytes / 2**20:.0f} MiB a bank)", file=sys.stderr)
        self.assertLess(peak * 1024, 2.5 * bank_bytes)
        self.assertTrue(app.running())

        elapsed = self.quit_by_chord(app)
        print(f"Ctrl+Shift+F4 with the output stalled: {elapsed * 1000:.0f} ms to exit",
              file=sys.stderr)
        self.assertLess(elapsed, 1.0)


class TestSplashStaysLive(SwitchCase):
    def start_slow(self):
        write_heavy_bank(self.scratch, 1, SLOW_SECONDS)
        os.rename(self.scratch.bank_dir(1), self.scratch.bank_dir(0))
        app = e2e.Zumbo.run_expecting_exit(self.display, self.scratch)
        self.addCleanup(app.stop)
        splash = self.display.find_window("Loading...", timeout=20)
        self.assertEqual(self.display.window_ids(e2e.MAIN_WINDOW_TITLE), [])
        return app, splash

    def test_emergency_chord_during_the_splash(self):
        app, splash = self.start_slow()
        elapsed = self.quit_by_chord(app, window=splash)
        self.assertLess(elapsed, 1.0)
        print(f"Ctrl+Shift+F4 during the splash: {elapsed * 1000:.0f} ms to exit", file=sys.stderr)

    def test_closing_the_splash_is_the_close_request(self):
        app, splash = self.start_slow()
        started = time.monotonic()
        self.display.run(["wmctrl", "-i", "-c", hex(splash)])
        self.assertEqual(app.wait_exit(10), 0)
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertEqual(self.display.window_ids(e2e.MAIN_WINDOW_TITLE), [])


class TestBanksWhereNothingLoads(SwitchCase):
    def write_unloadable(self, bank):
        self.scratch.write_file(f"samples/{bank}/A.wav", b"")
        self.scratch.write_file(f"samples/{bank}/B.mp3", b"ID3\x03\x00")

    def test_bank_zero_where_nothing_loads_gets_the_message(self):
        self.write_unloadable(0)
        app = e2e.Zumbo.run_expecting_exit(self.display, self.scratch)
        self.addCleanup(app.stop)
        box = self.display.find_window("Critical error!", timeout=20)
        self.assertIn("Default soundbank (samples\\0\\) not found or empty.", app.log())
        self.assertEqual(self.display.window_ids(e2e.MAIN_WINDOW_TITLE), [])
        self.display.activate(box)
        self.display.key("Return")
        self.assertNotEqual(app.wait_exit(10), 0)

    def test_a_digit_or_the_switch_button_passes_such_a_bank_by(self):
        self.scratch.write_tone_bank(0, {"A": SHORT_A})
        self.write_unloadable(4)
        self.scratch.write_tone_bank(6, {"A": 630.0})
        app = self.start_zumbo()
        app.key("4")
        # Nothing to await but the absence of a change: bank 0 keeps playing
        # and stays lit over several presses.
        for _ in range(3):
            self.assert_plays(app, SHORT_A)
            self.assertTrue(indicator_lit(app, 0))
            self.assertFalse(indicator_lit(app, 4))
        # The switch button's search skips bank 4 (and the missing 1..3, 5).
        app.click_twips(*shell.centre(shell.SWITCH_BUTTON))
        self.wait_bank(app, 6, 630.0)


if __name__ == "__main__":
    unittest.main()
