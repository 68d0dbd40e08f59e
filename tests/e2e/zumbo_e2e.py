"""End-to-end test fixture: the real Zumbo in a real X server.

Every end-to-end test builds on this module (Python 3 standard library only).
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

MAIN_WINDOW_TITLE = "Zumbo -  A simple drum machine!"
AUDIO_RATE = 44100
AUDIO_CHANNELS = 2
TWIPS_PER_PIXEL = 15
SCREEN = "1280x1024x24"
XDOTOOL = "/usr/bin/xdotool"
XPROP = "/usr/bin/xprop"
XWININFO = "/usr/bin/xwininfo"
WMCTRL = "/usr/bin/wmctrl"
IMPORT = "/usr/bin/import"  # /usr/local/bin/convert may be a stand-in

# Everything still running at interpreter exit is killed, so a crashed test
# run leaves no X servers behind.
_live_processes: list[subprocess.Popen] = []


def _kill_all_at_exit() -> None:
    for proc in list(_live_processes):
        _kill(proc)


atexit.register(_kill_all_at_exit)


def _session_members(sid: int) -> list[int]:
    """Processes in session `sid`: what a spawned daemon started, even after
    they left its process group or were orphaned."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # Fields after the parenthesised command: state ppid pgrp session ...
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 3 and int(fields[3]) == sid and int(entry) != sid:
            pids.append(int(entry))
    return pids


def _kill(proc: subprocess.Popen, grace: float = 2.0) -> None:
    """Ends a process started in its own session, and everything it started
    there: SIGTERM, then SIGKILL."""
    if proc.poll() is None:
        for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
            try:
                os.killpg(proc.pid, sig)
            except ProcessLookupError:
                break
            try:
                proc.wait(timeout=wait)
                break
            except subprocess.TimeoutExpired:
                continue
    # Helpers it spawned into process groups of their own (a bus's activated
    # services, a window manager's daemons) are still in its session.
    for pid in _session_members(proc.pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if proc in _live_processes:
        _live_processes.remove(proc)


def _spawn(args, env=None, **kw) -> subprocess.Popen:
    kw.setdefault("stdin", subprocess.DEVNULL)
    proc = subprocess.Popen(args, env=env, start_new_session=True, **kw)
    _live_processes.append(proc)
    return proc


def _read_line(fd: int, proc: subprocess.Popen, timeout: float, who: str, what: str) -> bytes:
    """The first line a starting daemon writes to `fd` (a display number, a
    bus address), without blocking past `timeout` or past the daemon's end."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or proc.poll() is not None:
            raise RuntimeError(f"{who} did not report {what}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                raise RuntimeError(f"{who} closed its output without {what}")
            line += chunk
    return line


def wait_until(predicate, timeout: float, interval: float = 0.02, what: str = "condition"):
    """Polls predicate until it returns a truthy value, which is returned.

    Raises TimeoutError naming `what` when `timeout` seconds pass first.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def _ere_escape(text: str) -> str:
    """Escapes text for the POSIX extended regular expressions of xdotool."""
    return re.sub(r"([.\[\](){}*+?|^$\\])", r"\\\1", text)


# --------------------------------------------------------------------------
# X server and window manager


# The window managers a display can run, by the name ZUMBO_E2E_WM (or
# XDisplay's `wm`) gives.  "name": what it calls itself on its EWMH check
# window; "bus": it needs a session bus, a private one here.
WINDOW_MANAGERS = {
    "openbox": {"command": ["/usr/bin/openbox", "--sm-disable"], "name": "Openbox"},
    "mutter": {"command": ["/usr/bin/mutter", "--x11", "--sm-disable"], "name": "Mutter",
               "bus": True},
    "kwin_x11": {"command": ["/usr/bin/kwin_x11"], "name": "KWin", "bus": True,
                 "env": {"KWIN_COMPOSE": "N", "QT_QPA_PLATFORM": "xcb"}},
    "xfwm4": {"command": ["/usr/bin/xfwm4", "--compositor=off", "--sm-client-disable"],
              "name": "Xfwm4", "bus": True},
}
DEFAULT_WINDOW_MANAGER = "openbox"


def window_manager() -> str:
    """The window manager the tests run under: ZUMBO_E2E_WM, openbox by default."""
    return os.environ.get("ZUMBO_E2E_WM", "") or DEFAULT_WINDOW_MANAGER


class XDisplay:
    """An Xvfb server on a free display with a window manager managing its windows."""

    def __init__(self, screen: str = SCREEN, timeout: float = 30.0, wm: str | None = None):
        self.wm = wm or window_manager()
        if self.wm not in WINDOW_MANAGERS:
            raise ValueError(f"unknown window manager {self.wm!r}; "
                             f"known: {', '.join(sorted(WINDOW_MANAGERS))}")
        self._procs: list[subprocess.Popen] = []
        self._home = tempfile.mkdtemp(prefix="zumbo-x-")
        self.name = None
        self.wm_process = None
        try:
            self._start_xvfb(screen, timeout)
            self._start_wm(timeout)
        except BaseException:
            self.close()
            raise

    # -- start-up

    def _start_xvfb(self, screen: str, timeout: float) -> None:
        read_fd, write_fd = os.pipe()
        try:
            xvfb = _spawn(
                ["/usr/bin/Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen,
                 "-dpi", "96", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._procs.append(xvfb)
            os.close(write_fd)
            write_fd = -1
            number = _read_line(read_fd, xvfb, timeout, "Xvfb", "a display number")
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(var, None)
        self.env.update({
            "DISPLAY": self.name,
            "HOME": self._home,
            "XDG_CONFIG_HOME": os.path.join(self._home, "config"),
            "XDG_CACHE_HOME": os.path.join(self._home, "cache"),
            "XDG_DATA_HOME": os.path.join(self._home, "data"),
            "XDG_RUNTIME_DIR": self._home,
        })

    def _start_session_bus(self, timeout: float) -> None:
        """A private session bus for the window managers that want one."""
        # Listening in this display's own runtime folder, so nothing is shared
        # with another test or the desktop the suite runs on.
        bus = _spawn(["/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                      "--print-address", f"--address=unix:dir={self._home}"],
                     env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._procs.append(bus)
        address = _read_line(bus.stdout.fileno(), bus, timeout, "dbus-daemon", "its address")
        bus.stdout.close()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address.decode().strip()

    def _start_wm(self, timeout: float) -> None:
        spec = WINDOW_MANAGERS[self.wm]
        if spec.get("bus"):
            self._start_session_bus(timeout)
        env = dict(self.env)
        # No accessibility bus: GTK and Qt managers would start one of their own.
        env.update({"NO_AT_BRIDGE": "1", "GTK_A11Y": "none"})
        env.update(spec.get("env", {}))
        wm = _spawn(spec["command"], env=env, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        self._procs.append(wm)
        self.wm_process = wm

        def wm_ready():
            if wm.poll() is not None:
                raise RuntimeError(f"{self.wm} exited during start-up ({wm.returncode})")
            out = self._xprop_root("_NET_SUPPORTING_WM_CHECK")
            m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
            if not m:
                return False
            # The check window names the manager once it has finished setting up.
            name = self.run([XPROP, "-id", m.group(1), "_NET_WM_NAME"], check=False)
            return f'= "{spec["name"]}"' in name

        wait_until(wm_ready, timeout, what=f"{self.wm} to manage the display")
        # A manager that has claimed the screen may still lose a window mapped
        # in the next moments (it stays unmanaged: no frame, no focus).  Map
        # probe windows until one is managed and focused; then every later
        # window will be.
        deadline = time.monotonic() + timeout
        while True:
            probe = self.spawn(["/usr/bin/xmessage", "-title", "zumbo-e2e-probe",
                                "-geometry", "+0+0", "probe"])
            try:
                managed = False
                ids = wait_until(lambda: self.window_ids("zumbo-e2e-probe", visible=False),
                                 max(1.0, deadline - time.monotonic()), what="the probe window")

                def probe_managed():
                    if wm.poll() is not None:
                        raise RuntimeError(f"{self.wm} exited during start-up ({wm.returncode})")
                    state = self.run([XPROP, "-id", str(ids[0]), "WM_STATE"], check=False)
                    return "Normal" in state and self.active_window() == ids[0]

                try:
                    managed = wait_until(probe_managed, 2.0,
                                         what=f"{self.wm} to manage the probe window")
                except TimeoutError:
                    if time.monotonic() >= deadline:
                        raise
            finally:
                _kill(probe)
                self._procs.remove(probe)
            if managed:
                break
        wait_until(lambda: not self.window_ids("zumbo-e2e-probe", visible=False), timeout,
                   what="the probe window to go")

    def wm_name(self) -> str:
        """The running manager's name, from its EWMH check window."""
        out = self._xprop_root("_NET_SUPPORTING_WM_CHECK")
        m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
        if not m:
            return ""
        out = self.run([XPROP, "-id", m.group(1), "_NET_WM_NAME"], check=False)
        m = re.search(r'= "(.*)"', out)
        return m.group(1) if m else ""

    def _xprop_root(self, prop: str) -> str:
        return self.run([XPROP, "-root", prop], check=False)

    # -- running clients

    def run(self, args, check: bool = True, timeout: float = 30.0, input: str | None = None) -> str:
        """Runs an X client on this display to completion; returns its stdout."""
        res = subprocess.run(args, env=self.env, capture_output=True, text=True,
                             timeout=timeout, check=False, input=input)
        if check and res.returncode != 0:
            raise RuntimeError(f"{args!r} failed ({res.returncode}): {res.stderr.strip()}")
        return res.stdout

    def spawn(self, args, env=None, **kw) -> subprocess.Popen:
        """Starts an X client on this display; it is killed by close()."""
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        proc = _spawn(args, env=full_env, **kw)
        self._procs.insert(0, proc)  # clients go before the server at close
        return proc

    # -- windows

    def window_ids(self, title: str, visible: bool = True) -> list[int]:
        """Windows whose whole title is `title`, now."""
        args = [XDOTOOL, "search"]
        if visible:
            args.append("--onlyvisible")
        args += ["--name", "^" + _ere_escape(title) + "$"]
        out = self.run(args, check=False)
        return [int(line) for line in out.split() if line.strip().isdigit()]

    def find_window(self, title: str, timeout: float = 10.0, visible: bool = True) -> int:
        """Waits for a window whose whole title is `title` and returns its id."""
        ids = wait_until(lambda: self.window_ids(title, visible), timeout,
                         what=f"a window titled {title!r}")
        return ids[0]

    def wm_barrier(self) -> None:
        """Returns once the window manager has handled every request sent so far:
        it handles them in order, and the last one closes a window of ours."""
        marker = self.spawn(["/usr/bin/xmessage", "-title", "zumbo-wm-barrier", "x"])
        wid = self.find_window("zumbo-wm-barrier")
        wait_until(lambda: "Normal" in self.run([XPROP, "-id", str(wid), "WM_STATE"], check=False),
                   5, what="the marker window to be managed")
        self.run([WMCTRL, "-i", "-c", str(wid)])
        wait_until(lambda: marker.poll() is not None, 5, what="the marker window to close")

    def window_title(self, wid: int) -> str:
        return self.run([XDOTOOL, "getwindowname", str(wid)], check=False).rstrip("\n")

    def active_window(self) -> int | None:
        out = self._xprop_root("_NET_ACTIVE_WINDOW")
        m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
        if not m:
            return None
        wid = int(m.group(1), 16)
        return wid or None

    def wait_active(self, wid: int, timeout: float = 10.0) -> int:
        """Waits until the window manager reports `wid` as the active window."""
        return wait_until(lambda: self.active_window() == wid, timeout,
                          what=f"window {wid:#x} to become active")

    def activate(self, wid: int, timeout: float = 10.0) -> None:
        self.run([XDOTOOL, "windowactivate", str(wid)], check=False)
        self.wait_active(wid, timeout)

    def geometry(self, wid: int) -> tuple[int, int, int, int]:
        """(x, y, width, height) of the window's client area in screen pixels."""
        out = self.run([XWININFO, "-id", str(wid)])

        def field(label):
            m = re.search(label + r":\s+(-?\d+)", out)
            if not m:
                raise RuntimeError(f"xwininfo gave no {label!r}: {out}")
            return int(m.group(1))

        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    # -- input (XTEST, to whichever window has the focus)

    def key(self, *keysyms: str, window: int | None = None) -> None:
        """Presses and releases each key in turn, e.g. key("a"), key("ctrl+shift+F4")."""
        if window is not None:
            self.activate(window)
        self.run([XDOTOOL, "key", "--delay", "30", *keysyms])

    def key_down(self, keysym: str) -> None:
        self.run([XDOTOOL, "keydown", keysym])

    def key_up(self, keysym: str) -> None:
        self.run([XDOTOOL, "keyup", keysym])

    def type_text(self, text: str) -> None:
        self.run([XDOTOOL, "type", "--delay", "30", text])

    def click_px(self, wid: int, x: float, y: float, button: int = 1, double: bool = False) -> None:
        """Clicks at (x, y) pixels from the top-left corner of the window's client area."""
        wx, wy, _, _ = self.geometry(wid)
        args = [XDOTOOL, "mousemove", "--sync", str(wx + int(x)), str(wy + int(y)), "click"]
        if double:
            args += ["--repeat", "2", "--delay", "80"]
        args.append(str(button))
        self.run(args)

    def click_twips(self, wid: int, x: float, y: float, button: int = 1, double: bool = False) -> None:
        """Clicks at (x, y) twips from the top-left corner of the window's client area."""
        self.click_px(wid, x / TWIPS_PER_PIXEL, y / TWIPS_PER_PIXEL, button, double)

    def move_twips(self, wid: int, x: float, y: float) -> None:
        wx, wy, _, _ = self.geometry(wid)
        self.run([XDOTOOL, "mousemove", "--sync",
                  str(wx + int(x / TWIPS_PER_PIXEL)), str(wy + int(y / TWIPS_PER_PIXEL))])

    # -- looks

    def screenshot(self, path: str, window: int | None = None) -> str:
        """Saves a PNG of the whole screen, or of one window, and returns its path."""
        target = "root" if window is None else str(window)
        self.run([IMPORT, "-window", target, "png:" + path])
        return path

    # -- teardown

    def close(self) -> None:
        for proc in self._procs:
            _kill(proc)
        self._procs.clear()
        shutil.rmtree(self._home, ignore_errors=True)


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
# Captured sound


class AudioCapture:
    """Reads the raw float32 stereo 44100 Hz stream SDL's disk driver writes."""

    FRAME_BYTES = 4 * AUDIO_CHANNELS

    def __init__(self, path: str):
        self.path = path

    def frames(self) -> int:
        try:
            return os.path.getsize(self.path) // self.FRAME_BYTES
        except FileNotFoundError:
            return 0

    def _raw(self, start: int, end: int | None) -> array.array:
        data = array.array("f")
        try:
            with open(self.path, "rb") as f:
                f.seek(start * self.FRAME_BYTES)
                count = None if end is None else max(0, end - start) * self.FRAME_BYTES
                blob = f.read() if count is None else f.read(count)
        except FileNotFoundError:
            return data
        blob = blob[: len(blob) // self.FRAME_BYTES * self.FRAME_BYTES]
        data.frombytes(blob)
        if sys.byteorder != "little":
            data.byteswap()
        return data

    def read_stereo(self, start: int = 0, end: int | None = None):
        raw = self._raw(start, end)
        return raw[0::2], raw[1::2]

    def read(self, start: int = 0, end: int | None = None) -> array.array:
        """Mono (mean of left and right) samples of frames start..end."""
        raw = self._raw(start, end)
        return array.array("f", [(raw[i] + raw[i + 1]) * 0.5 for i in range(0, len(raw) - 1, 2)])

    def wait_frames(self, count: int, timeout: float = 10.0) -> int:
        return wait_until(lambda: self.frames() >= count and self.frames(), timeout,
                          what=f"{count} captured audio frames")

    def wait_for_tone(self, freq: float, after: int = 0, timeout: float = 5.0,
                      threshold: float = 0.05, window: float = 0.01) -> float:
        """Seconds from the start of the capture at which `freq` first sounds after frame `after`."""

        def found():
            onsets = tone_onsets(self.read(after), freq, AUDIO_RATE, window, threshold)
            return onsets[0] + after / AUDIO_RATE if onsets else None

        return wait_until(found, timeout, interval=0.05, what=f"a {freq:g} Hz tone in the capture")

    def wait_for_silence(self, span: float = 0.05, timeout: float = 10.0, level: float = 1e-4) -> int:
        """Waits until the last `span` seconds captured are all below `level`; returns frames()."""

        def quiet():
            end = self.frames()
            start = end - int(span * AUDIO_RATE)
            if start < 0:
                return None
            return end if peak(self.read(start, end)) < level else None

        return wait_until(quiet, timeout, interval=0.05, what="silence in the capture")

    def wait_for_sound(self, after: int = 0, timeout: float = 5.0, level: float = 1e-3) -> float:
        """Seconds from the start of the capture of the first sample above `level` after `after`."""

        def found():
            data = self.read(after)
            for i, v in enumerate(data):
                if abs(v) > level:
                    return (after + i) / AUDIO_RATE
            return None

        return wait_until(found, timeout, interval=0.05, what="sound in the capture")


def goertzel(samples, freq: float, rate: int = AUDIO_RATE) -> float:
    """Amplitude of the component at `freq` (a full-scale sine gives about 1.0)."""
    n = len(samples)
    if n == 0:
        return 0.0
    w = 2.0 * math.pi * freq / rate
    coeff = 2.0 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    return 2.0 * math.sqrt(max(power, 0.0)) / n


def tone_onsets(samples, freq: float, rate: int = AUDIO_RATE, window: float = 0.01,
                threshold: float = 0.05) -> list[float]:
    """Start times (s, from the first sample) of each stretch in which `freq` sounds.

    The signal is cut into windows of `window` seconds; a window sounds when
    the tone's amplitude there exceeds `threshold` and makes up most of the
    window's energy (so broadband noise or another tone does not count).
    The onset is refined to the first sample of that window above a tenth
    of the threshold.
    """
    size = max(8, int(window * rate))
    onsets = []
    sounding = False
    for start in range(0, len(samples) - size + 1, size):
        chunk = samples[start:start + size]
        amp = goertzel(chunk, freq, rate)
        # A pure sine of amplitude a has RMS a / sqrt(2).
        on = amp > threshold and amp / math.sqrt(2) > 0.5 * rms(chunk)
        if on and not sounding:
            first = start
            back = max(0, start - size)
            for i in range(back, start + size):
                if abs(samples[i]) > threshold * 0.1:
                    first = i
                    break
            onsets.append(first / rate)
        sounding = on
    return onsets


def rms(samples) -> float:
    if len(samples) == 0:
        return 0.0
    return math.sqrt(sum(x * x for x in samples) / len(samples))


def peak(samples) -> float:
    return max((abs(x) for x in samples), default=0.0)


def dbfs(value: float) -> float:
    return 20.0 * math.log10(value) if value > 0 else -math.inf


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
