"""The artwork in resources/: sizes and formats the windows rely on, the
resource file and desktop entry that list it, and that the pictures are
what tools/draw_artwork.py draws today."""

import configparser
import os
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RESOURCES = os.path.join(ROOT, "resources")


def gif_facts(path):
    """(width, height, palette size, frames, has transparency) of a GIF file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:6] not in (b"GIF87a", b"GIF89a"):
        raise ValueError(f"{path} is not a GIF")
    width, height, packed = struct.unpack("<HHB", data[6:11])
    palette = 2 ** ((packed & 7) + 1) if packed & 0x80 else 0
    pos = 13 + 3 * palette
    frames = 0
    transparent = False
    while pos < len(data):
        block = data[pos]
        if block == 0x3B:  # trailer
            break
        if block == 0x21:  # extension
            label = data[pos + 1]
            pos += 2
            if label == 0xF9 and data[pos] >= 4 and data[pos + 1] & 1:
                transparent = True
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif block == 0x2C:  # image
            frames += 1
            local = data[pos + 9]
            pos += 10
            if local & 0x80:
                pos += 3 * 2 ** ((local & 7) + 1)
            pos += 1  # LZW minimum code size
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        else:
            raise ValueError(f"{path}: unexpected block {block:#x} at {pos}")
    return width, height, palette, frames, transparent


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


class TestArtwork(unittest.TestCase):
    def test_pictures_have_their_sizes_and_formats(self):
        for name, size in (("banner.gif", (252, 57)), ("mascot.gif", (86, 124))):
            with self.subTest(name):
                width, height, palette, frames, transparent = gif_facts(os.path.join(RESOURCES, name))
                self.assertEqual((width, height), size)
                self.assertEqual(palette, 256)
                self.assertEqual(frames, 1)
                self.assertFalse(transparent)
        for size in (16, 32, 48, 64, 128, 256):
            with self.subTest(size=size):
                self.assertEqual(png_size(os.path.join(RESOURCES, f"zumbo-{size}.png")), (size, size))
        svg = ET.parse(os.path.join(RESOURCES, "zumbo.svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertEqual(svg.get("viewBox"), "0 0 256 256")
        self.assertGreater(len(list(svg)), 20)

    def test_resource_file_lists_every_picture_at_the_root(self):
        tree = ET.parse(os.path.join(RESOURCES, "zumbo.qrc"))
        resources = tree.getroot().findall("qresource")
        self.assertEqual([r.get("prefix") for r in resources], ["/"])
        files = sorted(f.text for f in resources[0].findall("file"))
        self.assertEqual(files, ["banner.gif", "mascot.gif", "zumbo-16.png", "zumbo-32.png", "zumbo-48.png"])
        for name in files:
            self.assertTrue(os.path.isfile(os.path.join(RESOURCES, name)), name)

    def test_desktop_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(RESOURCES, "org.example.Zumbo.desktop"), encoding="utf-8")
        d = entry["Desktop Entry"]
        self.assertEqual(d["Type"], "Application")
        self.assertEqual(d["Name"], "Zumbo")
        self.assertEqual(d["Comment"], "Zumbo, a simple drum machine!")
        self.assertEqual(d["Exec"], "zumbo")
        self.assertEqual(d["Icon"], "org.example.Zumbo")
        self.assertEqual(d["Categories"], "AudioVideo;Audio;Music;")
        self.assertEqual(d["StartupWMClass"], "Zumbo")

    def test_desktop_files_and_appstream_data_validate(self):
        for name in ("org.example.Zumbo.desktop", "zumbo-toddler.desktop"):
            with self.subTest(name):
                res = subprocess.run(["/usr/bin/desktop-file-validate", os.path.join(RESOURCES, name)],
                                     capture_output=True, text=True)
                self.assertEqual((res.returncode, res.stdout), (0, ""))
        res = subprocess.run(["/usr/bin/appstreamcli", "validate", "--no-net",
                              os.path.join(RESOURCES, "org.example.Zumbo.metainfo.xml")],
                             capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

    def test_pictures_are_what_the_script_draws(self):
        try:
            import PIL  # noqa: F401  (the script needs it)
        except ImportError:
            self.skipTest("python3-pil is not installed")
        with tempfile.TemporaryDirectory() as out:
            subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "draw_artwork.py"), "--out", out],
                           check=True)
            for name in sorted(os.listdir(out)):
                with self.subTest(name), open(os.path.join(out, name), "rb") as fresh, \
                        open(os.path.join(RESOURCES, name), "rb") as kept:
                    self.assertTrue(fresh.read() == kept.read(),
                                    f"resources/{name} is stale: run tools/draw_artwork.py")


if __name__ == "__main__":
    unittest.main()
