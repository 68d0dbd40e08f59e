"""What the toddler-mode end-to-end tests share: looks at window properties
and screen pixels. Holds no tests of its own."""

from __future__ import annotations

import re
import subprocess
import time

import zumbo_e2e as e2e

BACKDROP_TITLE = "Kid Mode!"
SCREEN_W, SCREEN_H = 1280, 1024
CONVERT = "/usr/bin/convert"  # /usr/local/bin/convert may be a stand-in
WMCTRL = e2e.WMCTRL
MWM_FUNC_CLOSE = 0x20
# In toddler mode a double-click on the banner counts only after this long
# without a key, a click or a pointer move (the program's own rule; a span of
# time, so slept).
QUIET_BEFORE_EXIT_S = 1.1


def quiet_before_exit(display: e2e.XDisplay | None = None, wid: int = 0, x_px: float = 0,
                      y_px: float = 0) -> None:
    """Points next to (x_px, y_px) in window `wid`'s client area, where the
    next double-click goes, then lets the span pass that makes it deliberate.
    One pixel off, a resting hand's drift by the program's rule: the click's
    own move then has somewhere to go (xdotool's --sync waits long for a
    move to where the pointer already is)."""
    if display is not None:
        wx, wy, _, _ = display.geometry(wid)
        display.run([e2e.XDOTOOL, "mousemove", str(wx + int(x_px) + 1), str(wy + int(y_px))])
    time.sleep(QUIET_BEFORE_EXIT_S)


def prop(display: e2e.XDisplay, wid: int, name: str) -> str:
    return display.run([e2e.XPROP, "-id", str(wid), name], check=False)


def wm_state(display: e2e.XDisplay, wid: int) -> str:
    return prop(display, wid, "_NET_WM_STATE")


def allowed_actions(display: e2e.XDisplay, wid: int) -> str:
    return prop(display, wid, "_NET_WM_ALLOWED_ACTIONS")


def published_hints(display: e2e.XDisplay, wid: int) -> tuple[str, str]:
    """The size hints and the Motif hints the program has set on a window;
    not the position and gravity, which say where it was last put and how (a
    pinned window is placed by its client area)."""
    sizes = prop(display, wid, "WM_NORMAL_HINTS").splitlines()
    return ("\n".join(line for line in sizes if "location" not in line and "gravity" not in line),
            prop(display, wid, "_MOTIF_WM_HINTS"))


def republishes_allowed_actions(display: e2e.XDisplay) -> bool:
    """xfwm4 applies changed size and Motif hints at once (its maximise and
    resize follow them) but rewrites _NET_WM_ALLOWED_ACTIONS only when it maps
    or withdraws the window, so there the list can lag behind the hints."""
    return display.wm != "xfwm4"


def motif_functions(display: e2e.XDisplay, wid: int) -> int:
    values = re.findall(r"0x[0-9a-f]+", prop(display, wid, "_MOTIF_WM_HINTS"))
    return int(values[1], 16)


def override_redirect(display: e2e.XDisplay, wid: int) -> bool:
    """The window is out of the window manager's hands."""
    out = display.run([e2e.XWININFO, "-id", str(wid)], check=False)
    return re.search(r"Override Redirect State:\s+yes", out) is not None


def maximise(display: e2e.XDisplay, wid: int) -> None:
    display.run([WMCTRL, "-i", "-r", str(wid), "-b", "add,maximized_vert,maximized_horz"])


def screen_pixel(png: str, x: int, y: int) -> tuple[int, int, int]:
    out = subprocess.run([CONVERT, png, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    m = re.search(r"^0,0:.*?#([0-9A-Fa-f]{6})", out, re.M)
    code = m.group(1)
    return tuple(int(code[i:i + 2], 16) for i in (0, 2, 4))


def darkest(png: str, x: int, y: int, w: int, h: int) -> float:
    """The darkest grey level (0 black .. 1 white) in a region of a screenshot."""
    out = subprocess.run([CONVERT, png, "-crop", f"{w}x{h}+{x}+{y}", "-colorspace", "Gray",
                          "-format", "%[fx:minima]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return float(out.strip())
