"""The window managers a test display can run, and starting one on it
(XDisplay is made of this and of the display itself, e2e_display)."""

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



class WindowManagerSession:
    """Starting the chosen window manager (with a private session bus when it
    needs one) on a display, and waiting on it.  Mixed into XDisplay, which
    gives `wm`, `name`, `_home`, `_procs`, `run`, `spawn`, `find_window`,
    `window_ids` and `_xprop_root`."""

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


    def wm_barrier(self) -> None:
        """Returns once the window manager has handled every request sent so far:
        it handles them in order, and the last one closes a window of ours."""
        marker = self.spawn(["/usr/bin/xmessage", "-title", "zumbo-wm-barrier", "x"])
        wid = self.find_window("zumbo-wm-barrier")
        wait_until(lambda: "Normal" in self.run([XPROP, "-id", str(wid), "WM_STATE"], check=False),
                   5, what="the marker window to be managed")
        self.run([WMCTRL, "-i", "-c", str(wid)])
        wait_until(lambda: marker.poll() is not None, 5, what="the marker window to close")
