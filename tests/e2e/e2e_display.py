"""The X server of a test: Xvfb on a free display, under a window manager
(e2e_wm), with the clients, queries and input that tests drive it with."""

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
from e2e_base import *  # noqa: F401,F403
from e2e_base import _ere_escape, _kill, _read_line, _spawn  # noqa: F401
from e2e_wm import WINDOW_MANAGERS, WindowManagerSession, window_manager  # noqa: F401

class XDisplay(WindowManagerSession):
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
