"""Keys typed into GNOME's compositor itself, as a keyboard would, and the
active window as its X side reports it, change by change.

Keys sent through XTEST reach XWayland only, never the compositor's own
shortcuts. mutter's org.gnome.Mutter.RemoteDesktop interface takes them in
at the compositor, where Super+Escape and Alt+Tab are handled. A remote
desktop session lives as long as the D-Bus connection that made it, so one
connection is kept for the whole test."""

from __future__ import annotations

import subprocess
import threading
import time

# Linux input event codes (linux/input-event-codes.h): the compositor takes
# evdev key codes.
KEY_ESC = 1
KEY_TAB = 15
KEY_LEFTSHIFT = 42
KEY_LEFTALT = 56
KEY_LEFTMETA = 125

SERVICE = "org.gnome.Mutter.RemoteDesktop"


class RemoteKeyboard:
    """A started remote desktop session on the compositor's session bus."""

    def __init__(self, bus_address: str):
        import dbus  # python3-dbus; only the tests that type into mutter need it
        self._dbus = dbus
        self._bus = dbus.bus.BusConnection(bus_address)
        desktop = dbus.Interface(self._bus.get_object(SERVICE, "/org/gnome/Mutter/RemoteDesktop"),
                                 SERVICE)
        path = desktop.CreateSession()
        self._session = dbus.Interface(self._bus.get_object(SERVICE, path), SERVICE + ".Session")
        # Keys need no screen cast stream: the session starts without one.
        self._session.Start()

    def key(self, code: int, pressed: bool) -> None:
        self._session.NotifyKeyboardKeycode(self._dbus.UInt32(code), self._dbus.Boolean(pressed))

    def chord(self, *codes: int) -> None:
        """Presses the keys in order and lets them go in the reverse order."""
        for code in codes:
            self.key(code, True)
        for code in reversed(codes):
            self.key(code, False)

    def close(self) -> None:
        try:
            self._session.Stop()
        except Exception:
            pass  # the compositor may be gone already
        self._bus.close()


class ActiveWindowLog:
    """Every value the root's _NET_ACTIVE_WINDOW takes, with the time it was
    seen (time.monotonic()), from `xprop -spy`: a change undone a few
    milliseconds later is still caught, where polling would miss it."""

    def __init__(self, display):
        self.changes: list[tuple[float, int]] = []
        self._lock = threading.Lock()
        self._proc = display.spawn(["/usr/bin/xprop", "-root", "-spy", "_NET_ACTIVE_WINDOW"],
                                   stdout=subprocess.PIPE)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self) -> None:
        for line in self._proc.stdout:
            word = line.decode(errors="replace").strip().split()[-1:]
            if not word:
                continue
            try:
                wid = int(word[0].rstrip(","), 16)
            except ValueError:
                continue
            with self._lock:
                self.changes.append((time.monotonic(), wid))

    def since(self, start: float) -> list[tuple[float, int]]:
        with self._lock:
            return [c for c in self.changes if c[0] >= start]

    def current(self) -> int | None:
        with self._lock:
            return self.changes[-1][1] if self.changes else None

    def close(self) -> None:
        self._proc.kill()
        self._proc.wait()
        self._thread.join(5)
        self._proc.stdout.close()
