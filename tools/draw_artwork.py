#!/usr/bin/python3
"""Draws Zumbo's artwork into resources/.

    banner.gif      252 x 57, the name beside the mascot (main window, splash, About)
    mascot.gif      86 x 124, the mascot, full figure (About dialog)
    zumbo-16.png .. zumbo-256.png   the application icon, 16, 32, 48, 64, 128 and 256 px
    zumbo.svg       the application icon as a scalable drawing, for the desktop's
                    icon theme (the same shapes as the 256 px picture)

The mascot is a smiling snare drum with drumsticks. Everything is drawn
eight times larger and scaled down, so edges stay smooth at 1:1; the GIFs
get one adaptive 256-colour palette with no transparency, as the windows
show them on white.

Run from anywhere: /usr/bin/python3 tools/draw_artwork.py [--out FOLDER]
Needs python3-pil and the Comic Neue font (fonts-comic-neue).
"""

import argparse
import math
import os

from PIL import Image, ImageDraw, ImageFont

SS = 8  # supersampling factor
HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(HERE, "..", "resources")
FONT = "/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf"

INK = (43, 38, 66)          # outlines: a soft near-black
WHITE = (255, 255, 255)
SHELL = (235, 52, 60)       # drum shell red
SHELL_LIGHT = (255, 120, 110)
SHELL_DARK = (180, 28, 48)
HOOP = (255, 196, 30)       # gold hoops
HOOP_DARK = (222, 150, 10)
HEAD = (255, 248, 228)      # drum head
HEAD_SHADE = (240, 226, 196)
STICK = (236, 176, 104)
STICK_TIP = (250, 222, 170)
CHEEK = (255, 150, 170)
MOUTH = (150, 20, 50)
TONGUE = (255, 110, 130)
SHOE = (40, 130, 245)
SHOE_SOLE = (255, 255, 255)
LETTERS = [(255, 80, 60), (255, 170, 0), (70, 190, 70), (40, 140, 245), (170, 90, 230)]


def colour_text(colour):
    return "#%02x%02x%02x" % colour[:3]


class SvgPen:
    """Pen's shapes as SVG elements, in design units: (x, y) * scale + offset."""

    def __init__(self, scale=1.0, ox=0.0, oy=0.0):
        self.k = scale
        self.ox = ox
        self.oy = oy
        self.parts = []

    def p(self, x, y):
        return (self.ox + x * self.k, self.oy + y * self.k)

    def w(self, width):
        return width * self.k

    @staticmethod
    def _num(v):
        return ("%.2f" % v).rstrip("0").rstrip(".")

    def _paint(self, fill, outline, width):
        fill_text = colour_text(fill) if fill else "none"
        if not outline:
            return f'fill="{fill_text}"'
        return (f'fill="{fill_text}" stroke="{colour_text(outline)}" '
                f'stroke-width="{self._num(self.w(width))}" stroke-linejoin="round"')

    def _points(self, points):
        return " ".join(f"{self._num(x)},{self._num(y)}" for x, y in (self.p(*q) for q in points))

    def ellipse(self, cx, cy, rx, ry, fill=None, outline=None, width=0.0):
        x, y = self.p(cx, cy)
        self.parts.append(f'<ellipse cx="{self._num(x)}" cy="{self._num(y)}" '
                          f'rx="{self._num(rx * self.k)}" ry="{self._num(ry * self.k)}" '
                          f'{self._paint(fill, outline, width)}/>')

    def polygon(self, points, fill=None, outline=None, width=0.0):
        self.parts.append(f'<polygon points="{self._points(points)}" '
                          f'{self._paint(fill, outline, width)}/>')

    def line(self, points, fill, width):
        self.parts.append(f'<polyline points="{self._points(points)}" fill="none" '
                          f'stroke="{colour_text(fill)}" stroke-width="{self._num(self.w(width))}" '
                          'stroke-linecap="round" stroke-linejoin="round"/>')

    def arc_points(self, cx, cy, rx, ry, a0, a1, n=24):
        return Pen.arc_points(self, cx, cy, rx, ry, a0, a1, n)

    def document(self, size):
        body = "\n  ".join(self.parts)
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
                f'viewBox="0 0 {size} {size}">\n  {body}\n</svg>\n')


class Pen:
    """Draws in design units: (x, y) * scale + offset, at the supersampled size."""

    def __init__(self, image, scale=1.0, ox=0.0, oy=0.0, weight=1.0):
        self.draw = ImageDraw.Draw(image)
        self.k = scale * SS
        self.ox = ox * SS
        self.oy = oy * SS
        self.weight = weight  # thicker lines for small pictures

    def p(self, x, y):
        return (self.ox + x * self.k, self.oy + y * self.k)

    def w(self, width):
        return max(1, int(round(width * self.k * self.weight)))

    def ellipse(self, cx, cy, rx, ry, fill=None, outline=None, width=0.0):
        x0, y0 = self.p(cx - rx, cy - ry)
        x1, y1 = self.p(cx + rx, cy + ry)
        self.draw.ellipse([x0, y0, x1, y1], fill=fill, outline=outline,
                          width=self.w(width) if outline else 0)

    def polygon(self, points, fill=None, outline=None, width=0.0):
        pts = [self.p(x, y) for x, y in points]
        self.draw.polygon(pts, fill=fill)
        if outline:
            self.draw.line(pts + [pts[0]], fill=outline, width=self.w(width), joint="curve")
            for q in pts:
                self.dot_px(q, self.w(width) / 2, outline)

    def dot_px(self, q, r, fill):
        self.draw.ellipse([q[0] - r, q[1] - r, q[0] + r, q[1] + r], fill=fill)

    def line(self, points, fill, width):
        pts = [self.p(x, y) for x, y in points]
        self.draw.line(pts, fill=fill, width=self.w(width), joint="curve")
        for q in (pts[0], pts[-1]):
            self.dot_px(q, self.w(width) / 2, fill)

    def arc_points(self, cx, cy, rx, ry, a0, a1, n=24):
        return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
                 cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / n))) for i in range(n + 1)]


def stick(pen, x0, y0, x1, y1, width):
    """A drumstick from the hand (x0, y0) to its tip (x1, y1), outlined."""
    pen.line([(x0, y0), (x1, y1)], INK, width + 1.6)
    pen.line([(x0, y0), (x1, y1)], STICK, width)
    pen.ellipse(x1, y1, width * 0.95, width * 0.95, fill=STICK_TIP, outline=INK, width=0.8)


def glove(pen, x, y, r):
    pen.ellipse(x, y, r, r, fill=WHITE, outline=INK, width=1.0)


def drum(pen, face=True, detail=True, simple_face=False):
    """The drum with its face: centred on x = 43, top head at y = 50, bottom hoop at y = 88."""
    cx, top, bottom, rx, ry = 43.0, 50.0, 88.0, 30.0, 9.0
    # Shell, with a highlight down its left side.
    # The bottom half of the lower ellipse (y grows downwards), right to left.
    shell = [(cx - rx, top)] + list(reversed(pen.arc_points(cx, bottom, rx, ry, 0, 180, 32))) + [(cx + rx, top)]
    pen.polygon(shell, fill=SHELL, outline=INK, width=1.6)
    if detail:
        pen.polygon([(cx - rx + 4, top + 4), (cx - rx + 9, top + 5), (cx - rx + 9, bottom + 4),
                     (cx - rx + 4, bottom + 1)], fill=SHELL_LIGHT)
        pen.polygon([(cx + rx - 6, top + 5), (cx + rx - 2, top + 4), (cx + rx - 2, bottom + 1),
                     (cx + rx - 6, bottom + 4)], fill=SHELL_DARK)
    # Bottom hoop.
    band = list(reversed(pen.arc_points(cx, bottom, rx + 1, ry + 1, 0, 180, 32)))
    inner = pen.arc_points(cx, bottom - 5, rx + 1, ry + 1, 0, 180, 32)
    pen.polygon(band + inner, fill=HOOP, outline=INK, width=1.4)
    # Top hoop and head.
    pen.ellipse(cx, top, rx + 1.5, ry + 1.5, fill=HOOP, outline=INK, width=1.6)
    pen.ellipse(cx, top - 0.8, rx - 2.5, ry - 2.2, fill=HEAD, outline=HOOP_DARK, width=0.8)
    if detail:
        pen.ellipse(cx - 6, top - 2.5, 11, 2.6, fill=WHITE)
        pen.ellipse(cx + 8, top + 1.5, 9, 2.0, fill=HEAD_SHADE)
    if not face:
        return
    if simple_face:
        # Small sizes: two dark eyes and a wide smile, nothing finer.
        for ex in (cx - 10, cx + 10):
            pen.ellipse(ex, 63, 4.6, 6.2, fill=INK)
            pen.ellipse(ex + 1.3, 61, 1.7, 1.9, fill=WHITE)
        smile = pen.arc_points(cx, 70, 12, 10, 15, 165, 16)
        pen.polygon(smile, fill=MOUTH)
        pen.line(smile + [smile[0]], INK, 1.4)
        return
    # Eyes: big, white, looking up a little, with a sparkle.
    for ex in (cx - 10.5, cx + 10.5):
        pen.ellipse(ex, 64, 6.2, 7.4, fill=WHITE, outline=INK, width=1.3)
        pen.ellipse(ex + 0.8, 63.5, 3.6, 4.4, fill=INK)
        pen.ellipse(ex + 2.0, 61.6, 1.4, 1.4, fill=WHITE)
    # Rosy cheeks.
    pen.ellipse(cx - 19, 74, 4.2, 2.8, fill=CHEEK)
    pen.ellipse(cx + 19, 74, 4.2, 2.8, fill=CHEEK)
    # A big open smile with a tongue.
    mouth = pen.arc_points(cx, 72.5, 11, 9.5, 0, 180, 24)
    pen.polygon([(cx - 11, 72.5)] + list(reversed(mouth)) + [(cx + 11, 72.5)], fill=MOUTH,
                outline=INK, width=1.3)
    pen.polygon(pen.arc_points(cx + 1.5, 79.5, 6, 2.6, 200, 340, 12)
                + pen.arc_points(cx + 1.5, 78.3, 6, 3.4, 0, 180, 12), fill=TONGUE)
    pen.line([(cx - 11, 72.5), (cx + 11, 72.5)], INK, 1.3)


def mascot_upper(pen, detail=True):
    """Drum, arms and sticks raised: the part of the mascot that the banner and icon use."""
    # Arms go behind the drum, hands up high, sticks crossing over the head.
    pen.line([(16, 66), (6, 52), (9, 38)], INK, 2.2)
    pen.line([(70, 66), (80, 52), (77, 38)], INK, 2.2)
    stick(pen, 10, 38, 32, 14, 2.6)
    stick(pen, 76, 38, 54, 14, 2.6)
    glove(pen, 9.5, 38, 4.6)
    glove(pen, 76.5, 38, 4.6)
    drum(pen, detail=detail)


def mascot_full(pen):
    # Legs and shoes first: the drum sits on top of them.
    for x, toe in ((34, -1), (52, 1)):
        pen.line([(x, 92), (x, 110)], INK, 2.4)
        shoe = [(x - 7 + 3 * toe, 111), (x + 7 + 3 * toe, 111)]
        pen.ellipse(x + 2.5 * toe, 113.5, 8.5, 5.0, fill=SHOE, outline=INK, width=1.3)
        pen.polygon([(x - 8 + 2.5 * toe, 115.5), (x + 9 + 2.5 * toe, 115.5),
                     (x + 8.6 + 2.5 * toe, 118.2), (x - 7.6 + 2.5 * toe, 118.2)],
                    fill=SHOE_SOLE, outline=INK, width=1.0)
        pen.line([(x - 1 + 2.5 * toe, 110.5), (x + 4 + 2.5 * toe, 110.5)], WHITE, 1.0)
        del shoe
    mascot_upper(pen)


def note(pen, x, y, colour, size=1.0):
    """A musical note (a quaver) with its head at (x, y)."""
    pen.ellipse(x, y, 3.2 * size, 2.4 * size, fill=colour, outline=INK, width=0.8)
    pen.line([(x + 2.8 * size, y - 0.5 * size), (x + 2.8 * size, y - 11 * size)], INK, 1.0)
    pen.line([(x + 2.8 * size, y - 11 * size), (x + 6.5 * size, y - 7.5 * size)], INK, 1.0)


def canvas(w, h, background=WHITE + (255,)):
    return Image.new("RGBA", (w * SS, h * SS), background)


def finish(img):
    return img.reduce(SS)


def to_gif(img, path):
    """Flattens on white and writes a one-frame GIF with a 256-colour palette."""
    flat = Image.new("RGB", img.size, WHITE)
    flat.paste(img, mask=img.split()[3])
    pal = flat.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    pal.info.pop("transparency", None)
    pal.save(path, format="GIF", optimize=False)


def draw_word(img, text, x, y, height):
    """The product's name in cheerful letters: each its own colour, bouncing a little."""
    font = ImageFont.truetype(FONT, int(height * SS))
    d = ImageDraw.Draw(img)
    cursor = x * SS
    for i, ch in enumerate(text):
        colour = LETTERS[i % len(LETTERS)]
        # Each letter on its own layer, so it can tilt.
        bbox = font.getbbox(ch)
        lw = bbox[2] - bbox[0]
        pad = int(6 * SS)
        layer = Image.new("RGBA", (lw + 2 * pad, int(height * SS * 1.3) + 2 * pad), (0, 0, 0, 0))
        ld = ImageDraw.Draw(layer)
        origin = (pad - bbox[0], pad)
        # Shadow, thick dark outline, fill, and a white shine.
        ld.text((origin[0] + 1.6 * SS, origin[1] + 1.8 * SS), ch, font=font, fill=(0, 0, 0, 60),
                stroke_width=int(2.2 * SS), stroke_fill=(0, 0, 0, 60))
        ld.text(origin, ch, font=font, fill=colour + (255,), stroke_width=int(2.2 * SS),
                stroke_fill=INK + (255,))
        ld.text(origin, ch, font=font, fill=colour + (255,))
        tilt = (-7, 5, -4, 6, -5)[i % 5]
        layer = layer.rotate(tilt, resample=Image.Resampling.BICUBIC, expand=False)
        bounce = (2, -2, 1, -2, 1)[i % 5] * SS
        img.alpha_composite(layer, (int(cursor - pad), int(y * SS - pad + bounce)))
        cursor += lw + 0.4 * SS
    return cursor / SS


def banner():
    w, h = 252, 57
    img = canvas(w, h)
    # Mascot on the left, upper half (arms and sticks up), within x 0..60.
    mascot_upper(Pen(img, scale=0.6, ox=3.5, oy=-4.0))
    # The name, clear of the leftmost 61 pixels (the About dialog covers them).
    end = draw_word(img, "Zumbo", 66, -2.5, 50)
    pen = Pen(img)
    note(pen, min(end + 8, 240), 20, LETTERS[3], 1.1)
    note(pen, min(end + 17, 246), 34, LETTERS[0], 0.9)
    out = finish(img)
    # Keep the bottom row clean: the main window draws a line across it.
    return out


def mascot():
    img = canvas(86, 124)
    mascot_full(Pen(img, scale=1.0))
    return finish(img)


ICON_SIZES = (16, 32, 48, 64, 128, 256)
SVG_SIZE = 256


def icon_frame(size):
    """Scale and offset that frame the icon's content (x 11..75, y 17..99 in
    design units) in a square of `size`."""
    k = size / 84.0
    return k, (size - 64 * k) / 2 - 11 * k, (size - 82 * k) / 2 - 17 * k


def icon_shapes(pen, size):
    """The drum with two crossed sticks behind it."""
    stick(pen, 70, 60, 24, 20, 3.6)
    stick(pen, 16, 60, 62, 20, 3.6)
    drum(pen, face=size > 16, detail=size >= 32, simple_face=size < 48)


def icon(size):
    """The icon as a picture of `size` pixels square."""
    img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    k, ox, oy = icon_frame(size)
    weight = {16: 2.0, 32: 1.3}.get(size, 1.0)
    icon_shapes(Pen(img, scale=k, ox=ox, oy=oy, weight=weight), size)
    out = finish(img)
    if size == 16:
        # Too small for a drawn face: place it pixel by pixel.
        px = out.load()
        for x, y in ((6, 9), (6, 10), (9, 9), (9, 10)):
            px[x, y] = INK + (255,)
        for x, y in ((5, 12), (6, 13), (7, 13), (8, 13), (9, 13), (10, 12)):
            px[x, y] = MOUTH + (255,)
    return out


def icon_svg():
    """The icon as a scalable drawing."""
    k, ox, oy = icon_frame(SVG_SIZE)
    pen = SvgPen(scale=k, ox=ox, oy=oy)
    icon_shapes(pen, SVG_SIZE)
    return pen.document(SVG_SIZE)


def main():
    parser = argparse.ArgumentParser(description="Draws Zumbo's artwork.")
    parser.add_argument("--out", default=RESOURCES, help="folder to write into (default: resources/)")
    out = parser.parse_args().out
    os.makedirs(out, exist_ok=True)
    to_gif(banner(), os.path.join(out, "banner.gif"))
    to_gif(mascot(), os.path.join(out, "mascot.gif"))
    for size in ICON_SIZES:
        icon(size).save(os.path.join(out, f"zumbo-{size}.png"), optimize=True)
    with open(os.path.join(out, "zumbo.svg"), "w", encoding="utf-8") as f:
        f.write(icon_svg())


if __name__ == "__main__":
    main()
