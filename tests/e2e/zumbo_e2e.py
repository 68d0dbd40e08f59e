"""End-to-end test fixture: the real Zumbo in a real X server.

Every end-to-end test builds on this module (Python 3 standard library only).
It is the facade of its parts, which tests need not import themselves:
e2e_base (constants, processes, waiting), e2e_wm (the window managers),
e2e_display (the X server and driving it), e2e_capture (the captured sound);
the sound server of the PipeWire tests is pipewire_stack.
A test starts its own X server (Xvfb, 1280x1024x24, on a free display) with
a window manager (openbox, or the one ZUMBO_E2E_WM names: mutter, kwin_x11,
xfwm4; those three get a private session bus), copies the built program into a scratch folder
with scratch sound banks beside it, runs it with SDL's disk audio driver so
that everything it plays lands in a file, drives it with xdotool and reads
back the sound and the screen.

Quick start::

    import unittest
    import zumbo_e2e as e2e

    class TestPlays(e2e.ZumboTestCase):
        def test_a_plays_its_tone(self):
            self.scratch.write_tone_bank(0, {"A": 440.0})
            app = self.start_zumbo()          # waits until its window is active
            mark = app.audio.frames()
            app.key("a")
            t = app.audio.wait_for_tone(440.0, after=mark, timeout=5)
            self.assertLess(t - mark / e2e.AUDIO_RATE, 0.25)

Run with ``ZUMBO_BIN=/path/to/zumbo python3 -m unittest -v test_x``; CTest
sets ZUMBO_BIN (and ZUMBO_DEMO_BANKS) itself.  ZUMBO_E2E_KEEP=1 keeps the
scratch folders (their paths are printed) for a look after a run.

API
---

``ZumboTestCase`` (unittest.TestCase)
    setUp gives ``self.display`` (a running ``XDisplay``) and ``self.scratch``
    (a ``Scratch``, in a folder named ``scratch_subfolder`` if the class
    sets it); both are torn down by addCleanup, also when the test
    fails or errors.  ``self.start_zumbo(**kw)`` = ``Zumbo.start(...)`` with
    cleanup registered.  Skips the test when ZUMBO_BIN is not set, unless the
    class sets ``needs_zumbo = False``.  ``self.skip_under(wms, reason)``
    skips it under the window managers named (a known fault still open).  On failure, a screenshot of the root
    window is saved as ``failure-<test>.png`` in the scratch folder, which is
    then kept.

``XDisplay(wm=None)`` - Xvfb + a window manager (``wm``, else ZUMBO_E2E_WM,
    else openbox; ``WINDOW_MANAGERS`` lists them).  Returns once the manager
    has managed and focused a probe window.
    ``.name`` (":N"), ``.wm`` (its key), ``.wm_name()`` (as it calls
    itself), ``.env`` (environment for X clients,
    with DBUS_SESSION_BUS_ADDRESS when the manager has a bus),
    ``.run(args)`` (run an X client to completion, returns stdout),
    ``.spawn(args, **popen_kw)`` (start a client; killed at close),
    ``.wm_barrier()`` (returns once the manager has handled every request sent
    before it),
    ``.find_window(title, timeout, visible=True)`` -> window id (int)
    (the title is matched whole, e.g. a message box's "Critical error!"),
    ``.window_ids(title)`` -> list of ids now, ``.window_title(wid)``,
    ``.active_window()`` -> id or None, ``.wait_active(wid, timeout)``,
    ``.geometry(wid)`` -> (x, y, width, height) of the client area on screen,
    ``.key(*keysyms, window=None)``, ``.key_down(k)``, ``.key_up(k)``,
    ``.type_text(s)``, ``.click_twips(wid, x, y, button=1, double=False)``,
    ``.click_px(wid, x, y, ...)``, ``.move_twips(wid, x, y)``,
    ``.screenshot(path, window=None)`` -> path (PNG via /usr/bin/import),
    ``.close()``.

``Scratch(keep=None, subfolder=None)`` - a temporary program folder.
    ``.path`` (the folder; ``subfolder`` names it, below a temporary root),
    ``.program`` (path of the copied program),
    ``.copy_program(src)``, ``.bank_dir(n)``,
    ``.copy_demo_banks(src=None, banks=None)``,
    ``.write_tone_bank(n, {letter: freq_hz}, seconds=0.4, rate=44100,
    channels=1, amplitude=0.5, ext=".wav")``, ``.write_tone(path, freq, ...)``,
    ``.write_file(relpath, data)``, ``.make_empty_bank(n)``,
    ``.remove_bank(n)``, ``.close()``.

``package_path()`` -> the built .deb (ZUMBO_DEB; skips when missing, unless
    ZUMBO_REQUIRE_PACKAGE is set); ``unpack_package(root)`` unpacks it into a
    scratch root and returns the path of its ``usr/bin/zumbo``.

``Zumbo.start(display, scratch, env=None, args=(), wait=True, timeout=20)``
    Starts ``scratch.program`` with SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE at
    the scratch root, no rest (ZUMBO_AUDIO_IDLE_MS an hour), QT_QPA_PLATFORM=xcb, DISPLAY and XDG_DATA_DIRS naming
    an empty folder (no banks of the machine's own); with ``wait`` it
    returns once the main window ("Zumbo -  A simple drum machine!") is
    mapped and active.  ``.window`` (id), ``.proc``, ``.audio``
    (``AudioCapture``), ``.key(...)``, ``.click_twips(x, y)``,
    ``.double_click_twips(x, y)``, ``.screenshot(path)``,
    ``.wait_exit(timeout)`` -> return code, ``.running()``, ``.stop()``.
    ``Zumbo.run_expecting_exit(...)`` is ``start(wait=False)``.

``AudioCapture(path)`` - what the program played (float32 stereo 44100 Hz).
    ``.frames()`` -> frames written so far, ``.read(start=0, end=None)`` ->
    mono samples (array of float, the mean of left and right),
    ``.read_stereo(...)`` -> (left, right), ``.wait_frames(n, timeout)``,
    ``.wait_for_tone(freq, after=0, timeout=5, ...)`` -> time in seconds
    (from the start of the capture) where the tone starts,
    ``.wait_for_sound(after=0, timeout=5, level=1e-3)`` -> same for any sound,
    ``.wait_for_silence(span=0.05, timeout=10)`` -> frames() once the last
    `span` seconds are silent (press the next key after that to hear it alone).

Signal helpers (pure functions over a list/array of floats):
    ``goertzel(samples, freq, rate)`` -> amplitude of that frequency,
    ``tone_onsets(samples, freq, rate, window=0.01, threshold=0.05)`` ->
    start times (s) of each stretch where the tone sounds,
    ``rms(samples)``, ``peak(samples)``, ``dbfs(value)``.

Waiting: ``wait_until(predicate, timeout, interval=0.02, what="...")``
returns the predicate's first truthy value or raises ``TimeoutError``.
No test needs a fixed sleep.

Twips: 15 twips = 1 pixel; clicks in twips are relative to the top-left
corner of the window's client area.
"""

from __future__ import annotations

import array
import atexit
import math
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

# The parts, re-exported: tests use them as zumbo_e2e's own.
from e2e_base import *  # noqa: E402,F401,F403
from e2e_base import (  # noqa: E402,F401
    _ere_escape, _kill, _kill_all_at_exit, _live_processes, _read_line, _session_members, _spawn)
from e2e_capture import AudioCapture, dbfs, goertzel, peak, rms, tone_onsets  # noqa: E402,F401
from e2e_display import XDisplay  # noqa: E402,F401
from e2e_wm import (  # noqa: E402,F401
    DEFAULT_WINDOW_MANAGER, WINDOW_MANAGERS, WindowManagerSession, window_manager)



# --------------------------------------------------------------------------
# Scratch folder and banks


def _env_flag(name: str) -> bool:
    return os.environ.get(name, "") not in ("", "0", "no", "false")


class Scratch:
    """A temporary program folder: the copied program and its sound banks."""

    def __init__(self, keep: bool | None = None, subfolder: str | None = None):
        # `subfolder` puts the program folder one level down, under a name of
        # the test's choosing (spaces, non-ASCII, ...).
        self.root = tempfile.mkdtemp(prefix="zumbo-e2e-")
        self.path = os.path.join(self.root, subfolder) if subfolder else self.root
        os.makedirs(self.path, exist_ok=True)
        self.keep = _env_flag("ZUMBO_E2E_KEEP") if keep is None else keep
        self.program = os.path.join(self.path, "zumbo")

    def copy_program(self, src: str | None = None) -> str:
        src = src or zumbo_bin()
        shutil.copy2(src, self.program)
        return self.program

    def bank_dir(self, bank: int) -> str:
        return os.path.join(self.path, "samples", str(bank))

    def copy_demo_banks(self, src: str | None = None, banks=None) -> None:
        """Copies the built demo banks (all, or the numbers in `banks`)."""
        src = src or demo_banks_dir()
        for name in sorted(os.listdir(src)):
            if banks is not None and name not in {str(b) for b in banks}:
                continue
            shutil.copytree(os.path.join(src, name), self.bank_dir(int(name)), dirs_exist_ok=True)

    def write_tone(self, path: str, freq: float, seconds: float = 0.4, rate: int = 44100,
                   channels: int = 1, amplitude: float = 0.5) -> str:
        """Writes a 16-bit WAV sine tone with 5 ms fades (no clicks)."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        n = int(round(seconds * rate))
        fade = max(1, int(0.005 * rate))
        frames = array.array("h")
        for i in range(n):
            env = min(1.0, i / fade, (n - 1 - i) / fade)
            v = int(round(32767 * amplitude * env * math.sin(2 * math.pi * freq * i / rate)))
            frames.extend([v] * channels)
        if sys.byteorder != "little":
            frames.byteswap()
        with wave.open(path, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(frames.tobytes())
        return path

    def write_tone_bank(self, bank: int, tones: dict, seconds: float = 0.4, rate: int = 44100,
                        channels: int = 1, amplitude: float = 0.5, ext: str = ".wav") -> str:
        """Writes <bank>/<letter><ext> as a sine of tones[letter] Hz for each letter given.

        Only WAV content is written; `ext` lets a test give a WAV a .ogg or
        .mp3 name (a file the decoder must reject or sniff).
        """
        folder = self.bank_dir(bank)
        os.makedirs(folder, exist_ok=True)
        for letter, freq in tones.items():
            self.write_tone(os.path.join(folder, letter.upper() + ext), freq, seconds, rate,
                            channels, amplitude)
        return folder

    def write_file(self, relpath: str, data: bytes) -> str:
        """Writes raw bytes (e.g. a corrupt sample) at a path inside the scratch folder."""
        path = os.path.join(self.path, relpath)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def make_empty_bank(self, bank: int) -> str:
        folder = self.bank_dir(bank)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return folder

    def remove_bank(self, bank: int) -> None:
        shutil.rmtree(self.bank_dir(bank), ignore_errors=True)

    def close(self) -> None:
        if self.keep:
            print(f"zumbo_e2e: kept scratch folder {self.path}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)


def zumbo_bin() -> str:
    path = os.environ.get("ZUMBO_BIN", "")
    if not path or not os.path.isfile(path):
        raise unittest.SkipTest("ZUMBO_BIN does not name the built program")
    return path


def demo_banks_dir() -> str:
    path = os.environ.get("ZUMBO_DEMO_BANKS") or os.path.join(
        os.path.dirname(os.environ.get("ZUMBO_BIN", "")), "samples")
    if not os.path.isdir(path):
        raise unittest.SkipTest(f"no demo banks at {path!r}")
    return path


def package_path() -> str:
    """The Debian package that scripts/package built (ZUMBO_DEB).

    When it is missing the test is skipped, or fails where
    ZUMBO_REQUIRE_PACKAGE is set (scripts/test builds the package first).
    """
    path = os.environ.get("ZUMBO_DEB", "")
    if path and os.path.isfile(path):
        return path
    message = f"no package at {path!r}: run scripts/package first"
    if _env_flag("ZUMBO_REQUIRE_PACKAGE"):
        raise AssertionError(message)
    raise unittest.SkipTest(message)


def unpack_package(root: str) -> str:
    """Unpacks the package into the scratch root `root` with dpkg-deb -x (never
    into the machine's own /usr); returns the path of its usr/bin/zumbo."""
    subprocess.run(["/usr/bin/dpkg-deb", "-x", package_path(), root], check=True)
    return os.path.join(root, "usr", "bin", "zumbo")


# --------------------------------------------------------------------------
# The program


class Zumbo:
    """A running Zumbo in a scratch folder on an XDisplay."""

    def __init__(self, display: XDisplay, scratch: Scratch, proc: subprocess.Popen, audio_path: str):
        self.display = display
        self.scratch = scratch
        self.proc = proc
        self.audio = AudioCapture(audio_path)
        self.window: int | None = None
        self._log = None

    @classmethod
    def start(cls, display: XDisplay, scratch: Scratch, env: dict | None = None, args=(),
              wait: bool = True, timeout: float = 20.0) -> "Zumbo":
        if not os.path.isfile(scratch.program):
            scratch.copy_program()
        # The capture and the log sit at the scratch root, short paths even
        # when the program folder is deep.
        audio_path = os.path.join(scratch.root, "sdl-audio.raw")
        run_env = {
            "SDL_AUDIODRIVER": "disk",
            "SDL_DISKAUDIOFILE": audio_path,
            # The disk driver writes its file from the start at each open, so
            # the capture is one timeline only while the output stays open:
            # no rest here (test_sound_server meets the rest on a real server).
            "ZUMBO_AUDIO_IDLE_MS": "3600000",
            "QT_QPA_PLATFORM": "xcb",
            "DISPLAY": display.name,
            # No banks from the machine's own data folders (a Zumbo installed
            # on it): a test names the data folders it wants.
            "XDG_DATA_DIRS": os.path.join(scratch.root, "no-data-dirs"),
        }
        if env:
            run_env.update(env)
        log = open(os.path.join(scratch.root, "zumbo.log"), "wb")
        proc = display.spawn([scratch.program, *args], env=run_env, cwd=scratch.path,
                             stdout=log, stderr=subprocess.STDOUT)
        app = cls(display, scratch, proc, audio_path)
        app._log = log
        if wait:
            try:
                app.wait_ready(timeout)
            except BaseException:
                app.stop()
                raise
        return app

    @classmethod
    def run_expecting_exit(cls, display: XDisplay, scratch: Scratch, **kw) -> "Zumbo":
        return cls.start(display, scratch, wait=False, **kw)

    def log(self) -> str:
        """What the program printed so far (stdout and stderr)."""
        try:
            with open(os.path.join(self.scratch.root, "zumbo.log"), "rb") as f:
                return f.read().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def wait_ready(self, timeout: float = 20.0) -> int:
        """Waits for the main window to be mapped and active; returns its id."""

        def shown():
            if self.proc.poll() is not None:
                raise RuntimeError(f"zumbo exited with {self.proc.returncode} before its window "
                                   f"showed; output:\n{self.log()}")
            ids = self.display.window_ids(MAIN_WINDOW_TITLE)
            return ids[0] if ids else None

        self.window = wait_until(shown, timeout, what="the Zumbo main window")
        self.display.wait_active(self.window, timeout)
        return self.window

    def refresh_window(self, timeout: float = 10.0) -> int:
        """Finds the main window again (re-parenting or re-creating it gives a new id)."""
        self.window = self.display.find_window(MAIN_WINDOW_TITLE, timeout)
        return self.window

    def running(self) -> bool:
        return self.proc.poll() is None

    def wait_exit(self, timeout: float = 10.0) -> int:
        wait_until(lambda: not self.running(), timeout, what="zumbo to exit")
        return self.proc.returncode

    def key(self, *keysyms: str) -> None:
        self.display.key(*keysyms)

    def click_twips(self, x: float, y: float, button: int = 1) -> None:
        self.display.click_twips(self.window, x, y, button)

    def double_click_twips(self, x: float, y: float) -> None:
        self.display.click_twips(self.window, x, y, double=True)

    def geometry(self) -> tuple[int, int, int, int]:
        return self.display.geometry(self.window)

    def screenshot(self, path: str) -> str:
        return self.display.screenshot(path, self.window)

    def stop(self) -> None:
        _kill(self.proc)
        if self._log:
            self._log.close()
            self._log = None


# --------------------------------------------------------------------------
# unittest glue


class ZumboTestCase(unittest.TestCase):
    """Gives each test its own X display and scratch folder, torn down afterwards."""

    needs_zumbo = True
    scratch_subfolder = None  # e.g. "Drums für Kinder" for a program folder with that name
    display_screen = SCREEN   # Xvfb's screen, e.g. "2560x1024x24" for two monitors side by side

    def setUp(self):
        super().setUp()
        if self.needs_zumbo:
            zumbo_bin()  # skips when there is no program to test
        self.scratch = Scratch(subfolder=self.scratch_subfolder)
        self.addCleanup(self.scratch.close)
        self.display = XDisplay(screen=self.display_screen)
        self.addCleanup(self.display.close)
        # Runs first of the cleanups, while the display is still up.
        self.addCleanup(self._screenshot_on_failure)

    def skip_under(self, wms, reason: str) -> None:
        """Skips the test under the window managers named, for a known fault
        of the program there that is still open (the reason says which)."""
        if self.display.wm in wms:
            self.skipTest(f"open under {self.display.wm}: {reason}")

    def start_zumbo(self, **kw) -> Zumbo:
        if not os.path.isfile(self.scratch.program):
            self.scratch.copy_program()
        app = Zumbo.start(self.display, self.scratch, **kw)
        self.addCleanup(app.stop)
        return app

    def _failed(self) -> bool:
        # The result has recorded this test's failures and errors (and those
        # of its subtests) by the time the cleanups run.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        reported = list(getattr(result, "failures", [])) + list(getattr(result, "errors", []))
        return any(test is self or getattr(test, "test_case", None) is self for test, _ in reported)

    def _screenshot_on_failure(self):
        if not self._failed():
            return
        try:
            path = os.path.join(self.scratch.path, f"failure-{self._testMethodName}.png")
            self.display.screenshot(path)
            self.scratch.keep = True
            print(f"zumbo_e2e: screenshot of the failure at {path}", file=sys.stderr)
        except Exception as exc:  # the failure itself matters more
            print(f"zumbo_e2e: no failure screenshot: {exc}", file=sys.stderr)
