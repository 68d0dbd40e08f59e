"""What every part of the end-to-end fixture shares: the constants, the
processes it starts (killed at exit, with whatever they started), and waiting
on a condition.  zumbo_e2e re-exports all of it."""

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
