"""What the shell's end-to-end tests share: where the main window's controls
stand (twips in its client area), a look at one pixel of a window, and
waits on the captured sound. Holds no tests of its own."""

import os
import re
import subprocess
import tempfile

import zumbo_e2e as e2e

RATE = e2e.AUDIO_RATE
CONVERT = "/usr/bin/convert"  # /usr/local/bin/convert may be a stand-in

KEYBOARD_ROWS = ((1620, 180, "QWERTYUIOP"), (2460, 420, "ASDFGHJKL"), (3300, 660, "ZXCVBNM"))
PITCH = 840
KEY = 615


def pad_box(letter):
    """(left, top, width, height) of a letter's pad."""
    for top, first, keys in KEYBOARD_ROWS:
        if letter.upper() in keys:
            return (first + PITCH * keys.index(letter.upper()), top, KEY, KEY)
    raise ValueError(letter)


def indicator_box(bank):
    place = 9 if bank == 0 else bank - 1
    return (180 + PITCH * place, 1080, KEY, 315)


SWITCH_BUTTON = (6540, 3300, 1815, 615)
HELP_LABEL = (8310, 615)       # "Help", right-aligned, ending at 8520
ABOUT_LABEL = (7860, 315)      # "About Zumbo...", ending at 8520
HELP_OKIE = (4282, 3382)       # "Okie!" centred in the help panel, inside its border
ABOUT_OKIE = (2767, 2407)      # in the About dialog's client area
ABOUT_LINK = (2767, 1790)      # first line of the forum link


def centre(box):
    left, top, width, height = box
    return (left + width / 2, top + height / 2)


def fill_point(box):
    """A point of a button's fill, clear of its caption and its caps (twips)."""
    left, top, width, height = box
    return (left + 150, top + height - 75)


def pixel(app, x_twips, y_twips, window=None):
    """(r, g, b) of a window's pixel (the main window's unless told) at a
    point of its client area, from a fresh screenshot."""
    wid = app.window if window is None else window
    path = os.path.join(app.scratch.path, "pixel.png")
    app.display.screenshot(path, wid)
    x = int(x_twips / e2e.TWIPS_PER_PIXEL)
    y = int(y_twips / e2e.TWIPS_PER_PIXEL)
    out = subprocess.run([CONVERT, path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    # "# ImageMagick pixel enumeration: ..." then "0,0: (255,217,79)  #FFD94F  srgb(...)"
    hexcode = re.search(r"^0,0:.*?#([0-9A-Fa-f]{6})", out, re.M).group(1)
    return tuple(int(hexcode[i:i + 2], 16) for i in (0, 2, 4))


def gray_range(app, box, window=None):
    """(darkest, brightest) grey level 0..255 within a twips box of a window."""
    wid = app.window if window is None else window
    path = os.path.join(app.scratch.path, "region.png")
    app.display.screenshot(path, wid)
    left, top, width, height = (int(v / e2e.TWIPS_PER_PIXEL) for v in box)
    out = subprocess.run([CONVERT, path, "-crop", f"{width}x{height}+{left}+{top}",
                          "-colorspace", "gray", "-format", "%[fx:255*minima] %[fx:255*maxima]",
                          "info:"], capture_output=True, text=True, check=True).stdout
    low, high = (float(v) for v in out.split())
    return round(low), round(high)


def wait_pixel(app, point, predicate, what, timeout=5, window=None):
    """Waits until the pixel at `point` (twips) satisfies `predicate`."""
    return e2e.wait_until(lambda: predicate(pixel(app, *point, window=window)), timeout,
                          interval=0.05, what=what)


def is_lit(rgb):
    """The amber of a highlighted button, against the normal look's pale blue."""
    r, g, b = rgb
    return r >= 0xF0 and b < 0xC0


def lit_indicators(app):
    """The banks whose indicators show the lit look, from one screenshot
    (kept out of the program's folder, which some tests watch for writes)."""
    with tempfile.TemporaryDirectory(prefix="zumbo-indicators-") as folder:
        path = os.path.join(folder, "indicators.png")
        app.display.screenshot(path, app.window)
        ppm = subprocess.run([CONVERT, path, "-depth", "8", "ppm:-"], capture_output=True,
                             check=True).stdout
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    width, data = int(header.group(1)), ppm[header.end():]
    lit = set()
    for bank in range(10):
        x, y = (int(v / e2e.TWIPS_PER_PIXEL) for v in fill_point(indicator_box(bank)))
        i = (y * width + x) * 3
        if is_lit(tuple(data[i:i + 3])):
            lit.add(bank)
    return lit


def switch_bank(app, bank, timeout=10):
    """Presses the bank's digit and waits until the bank is in, its indicator
    alone lit: a switch loads in the background, and a letter pressed before
    it ends still plays the bank that was in."""
    app.key(str(bank))
    e2e.wait_until(lambda: lit_indicators(app) == {bank}, timeout, interval=0.05,
                   what=f"bank {bank} to come in")


def is_normal(rgb):
    r, g, b = rgb
    return b >= 0xE0 and r < 0xF0


def is_white(rgb):
    return rgb == (255, 255, 255)


def wait_quiet(app, seconds=0.05, timeout=10):
    """Waits until the last `seconds` of the capture are silent; returns that frame."""
    return app.audio.wait_for_silence(seconds, timeout)


def tone_present(app, freq, start, end, threshold=0.05):
    return bool(e2e.tone_onsets(app.audio.read(start, end), freq, RATE, threshold=threshold))


SPLASH_TITLE = "Loading..."


def wait_started(app):
    """Waits for start-up to end: the main window is active some time before
    start-up's own maximise and restore, and a click in between lands where
    the maximised window has other controls. The splash goes last."""
    e2e.wait_until(lambda: not app.display.window_ids(SPLASH_TITLE, visible=False), 10,
                   what="start-up to end (the splash to go)")
