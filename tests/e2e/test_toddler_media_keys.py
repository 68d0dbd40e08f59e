"""Toddler mode keeps the volume keys from the desktop: a client that holds
passive grabs on them, as a volume daemon does, gets none of them while the
mode holds the keyboard, and gets them again after."""

from __future__ import annotations

import ctypes
import ctypes.util
import unittest

import zumbo_e2e as e2e
import test_shell_common as shell
import test_toddler_common as common
from test_toddler_common import BACKDROP_TITLE

A = 440.0
BANNER = (120 + 3780 / 2, 120 + 855 / 2)  # the middle of Image1, twips
MEDIA_KEYS = ("XF86AudioRaiseVolume", "XF86AudioLowerVolume", "XF86AudioMute")

KEY_PRESS = 2
ANY_MODIFIER = 1 << 15
GRAB_MODE_ASYNC = 1
GRAB_SUCCESS = 0
ALREADY_GRABBED = 1
CURRENT_TIME = 0


class _XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("root", ctypes.c_ulong), ("subwindow", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("x_root", ctypes.c_int), ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xkey", _XKeyEvent), ("pad", ctypes.c_long * 24)]


class VolumeDaemon:
    """A bare Xlib client with passive grabs on the media keys of the root
    window, in any modifier state, counting the key presses it is sent."""

    def __init__(self, display_name: str):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                               ctypes.c_int, ctypes.c_int, ctypes.c_int]
        x.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_ulong]
        x.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._x = x
        self._dpy = x.XOpenDisplay(display_name.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open display {display_name}")
        self._root = x.XDefaultRootWindow(self._dpy)
        self.keycodes = {}
        for name in MEDIA_KEYS:
            code = x.XKeysymToKeycode(self._dpy, x.XStringToKeysym(name.encode()))
            if code == 0:
                raise unittest.SkipTest(f"the X server's keymap has no {name}")
            self.keycodes[code] = name
            x.XGrabKey(self._dpy, code, ANY_MODIFIER, self._root, 1, GRAB_MODE_ASYNC,
                       GRAB_MODE_ASYNC)
        x.XSync(self._dpy, 0)
        self.received: list[str] = []

    def poll(self) -> list[str]:
        event = _XEvent()
        while self._x.XPending(self._dpy):
            self._x.XNextEvent(self._dpy, ctypes.byref(event))
            if event.type == KEY_PRESS:
                self.received.append(self.keycodes.get(event.xkey.keycode, str(event.xkey.keycode)))
        return self.received

    def keyboard_held_elsewhere(self) -> bool:
        """Whether another client holds an active grab of the keyboard."""
        status = self._x.XGrabKeyboard(self._dpy, self._root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC,
                                       CURRENT_TIME)
        if status == GRAB_SUCCESS:
            self._x.XUngrabKeyboard(self._dpy, CURRENT_TIME)
        self._x.XSync(self._dpy, 0)
        return status == ALREADY_GRABBED

    def close(self) -> None:
        self._x.XCloseDisplay(self._dpy)


class ToddlerMediaKeysTest(e2e.ZumboTestCase):
    def press_media_keys_then_play(self, app: e2e.Zumbo) -> None:
        """Presses each media key, then A, and waits for A's tone: the X
        server handles the keys in order, so by the time A sounds every media
        key has been delivered, or not, for good."""
        mark = shell.wait_quiet(app)
        self.display.run([e2e.XDOTOOL, "key", "--delay", "30", *MEDIA_KEYS, "a"])
        app.audio.wait_for_tone(A, after=mark)

    def test_the_volume_keys_reach_a_volume_daemon_only_outside_toddler_mode(self):
        self.scratch.write_tone_bank(0, {"A": A})
        app = self.start_zumbo()
        daemon = VolumeDaemon(self.display.name)
        self.addCleanup(daemon.close)

        # Outside the mode the daemon's grabs take the keys.
        self.press_media_keys_then_play(app)
        e2e.wait_until(lambda: len(daemon.poll()) == 3, 5, what="the daemon to get the keys")
        self.assertEqual(daemon.poll(), list(MEDIA_KEYS))
        # xdotool types A into the active window: Zumbo's, here.
        self.display.wait_active(app.window)

        app.double_click_twips(*BANNER)
        self.display.find_window(BACKDROP_TITLE)
        app.refresh_window()  # shown again on the backdrop, with a new id
        e2e.wait_until(daemon.keyboard_held_elsewhere, 10, what="toddler mode to hold the keyboard")
        daemon.received.clear()
        self.press_media_keys_then_play(app)
        self.assertEqual(daemon.poll(), [], "volume keys reached the daemon in toddler mode")

        common.quiet_before_exit()
        app.double_click_twips(*BANNER)
        e2e.wait_until(lambda: not self.display.window_ids(BACKDROP_TITLE, visible=False), 5,
                       what="the backdrop to go")
        e2e.wait_until(lambda: not daemon.keyboard_held_elsewhere(), 5,
                       what="the keyboard to be let go")
        app.refresh_window()
        self.display.wait_active(app.window)
        self.press_media_keys_then_play(app)
        e2e.wait_until(lambda: len(daemon.poll()) == 3, 5, what="the daemon to get the keys again")
        self.assertEqual(daemon.poll(), list(MEDIA_KEYS))


if __name__ == "__main__":
    unittest.main()
