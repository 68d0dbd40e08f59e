"""The Debian package (scripts/package): its name, control fields and
contents, the desktop files it installs, and the program unpacked from it
into a scratch root, which finds its demo banks under that root's usr/share."""

import configparser
import gzip
import os
import re
import shlex
import subprocess
import unittest
import xml.etree.ElementTree as ET

import zumbo_e2e as e2e
import test_shell_common as shell
from test_toddler_common import BACKDROP_TITLE as BACKDROP

APP_ID = "org.example.Zumbo"


def package_files(deb):
    """Paths of the files (not folders) in the package, without the leading "./"."""
    out = subprocess.run(["/usr/bin/dpkg-deb", "-c", deb], check=True, capture_output=True,
                         text=True).stdout
    files = []
    for line in out.splitlines():
        fields = line.split(None, 5)
        if fields[0].startswith("-"):
            files.append(fields[5].removeprefix("./"))
    return files


def control_field(deb, name):
    return subprocess.run(["/usr/bin/dpkg-deb", "-f", deb, name], check=True,
                          capture_output=True, text=True).stdout.rstrip("\n")


def desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    return entry["Desktop Entry"]


def program_version(program):
    """The version the program reports, "Zumbo <version>"."""
    out = subprocess.run([program, "--version"], check=True, capture_output=True, text=True,
                         env={k: v for k, v in os.environ.items() if k != "DISPLAY"}).stdout
    name, version = out.split()
    assert name == "Zumbo", out
    return version


class TestPackage(unittest.TestCase):
    def setUp(self):
        self.deb = e2e.package_path()
        self.version = program_version(e2e.zumbo_bin())

    def test_name_and_control_fields(self):
        arch = subprocess.run(["/usr/bin/dpkg", "--print-architecture"], check=True,
                              capture_output=True, text=True).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), f"zumbo_{self.version}_{arch}.deb")
        self.assertEqual(control_field(self.deb, "Package"), "zumbo")
        self.assertEqual(control_field(self.deb, "Version"), self.version)
        self.assertEqual(control_field(self.deb, "Section"), "sound")
        self.assertEqual(control_field(self.deb, "Architecture"), arch)
        # From shlibdeps: the libraries the program links, with versions.
        depends = control_field(self.deb, "Depends")
        for library in ("libqt6widgets6", "libsdl2-2.0-0", "libsndfile1", "libsoxr0", "libc6"):
            self.assertRegex(depends, rf"(^|, ){re.escape(library)} \(>= ", depends)
        self.assertIn("qt6-qpa-plugins", depends)
        recommends = control_field(self.deb, "Recommends").split(", ")
        for package in ("cage", "xwayland"):
            self.assertIn(package, recommends)
        synopsis, *body = control_field(self.deb, "Description").splitlines()
        self.assertEqual(synopsis, "keyboard drum machine for small children")
        self.assertGreater(len(body), 5)
        self.assertNotIn(synopsis, "\n".join(body))

    def test_contents_are_the_install_layout(self):
        banks = []
        for bank in sorted(os.listdir(e2e.demo_banks_dir())):
            for name in sorted(os.listdir(os.path.join(e2e.demo_banks_dir(), bank))):
                banks.append(f"usr/share/zumbo/samples/{bank}/{name}")
        self.assertEqual(len(banks), 3 * 26)
        icons = [f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png"
                 for n in (16, 32, 48, 64, 128, 256)]
        expected = [
            "usr/bin/zumbo",
            f"usr/share/applications/{APP_ID}.desktop",
            f"usr/share/metainfo/{APP_ID}.metainfo.xml",
            "usr/share/xsessions/zumbo-toddler.desktop",
            "usr/share/wayland-sessions/zumbo-toddler-kiosk.desktop",
            f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
            "usr/share/man/man1/zumbo.1.gz",
            "usr/share/doc/zumbo/copyright",
            "usr/share/doc/zumbo/changelog.gz",
        ] + icons + banks
        self.assertEqual(sorted(package_files(self.deb)), sorted(expected))

    def test_desktop_files_validate_and_share_one_id(self):
        root = e2e.Scratch(keep=False)
        self.addCleanup(root.close)
        e2e.unpack_package(root.path)
        share = os.path.join(root.path, "usr", "share")
        app = os.path.join(share, "applications", f"{APP_ID}.desktop")
        session = os.path.join(share, "xsessions", "zumbo-toddler.desktop")
        kiosk = os.path.join(share, "wayland-sessions", "zumbo-toddler-kiosk.desktop")
        metainfo = os.path.join(share, "metainfo", f"{APP_ID}.metainfo.xml")
        for path in (app, session, kiosk):
            res = subprocess.run(["/usr/bin/desktop-file-validate", path], capture_output=True,
                                 text=True)
            self.assertEqual((res.returncode, res.stdout), (0, ""), path)
        res = subprocess.run(["/usr/bin/appstreamcli", "validate", "--no-net", metainfo],
                             capture_output=True, text=True)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)

        entry = desktop_entry(app)
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["Exec"], "zumbo")
        self.assertEqual(entry["StartupWMClass"], "Zumbo")
        component = ET.parse(metainfo).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable"), f"{APP_ID}.desktop")
        releases = [r.get("version") for r in component.iter("release")]
        self.assertEqual(releases[0], self.version, "the newest release comes first")
        self.assertEqual(program_version(os.path.join(root.path, "usr", "bin", "zumbo")),
                         self.version)
        with gzip.open(os.path.join(share, "doc", "zumbo", "changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith(f"zumbo ({self.version}) "))
        self.assertIsNotNone(component.find("content_rating[@type='oars-1.1']"))
        self.assertTrue(component.findtext("screenshots/screenshot/image"))
        self.assertTrue(component.find("description/p") is not None)

        toddler = desktop_entry(session)
        self.assertEqual(toddler["Name"], "Zumbo (toddler mode)")
        self.assertEqual(toddler["Exec"], "zumbo --toddler")
        kiosk_entry = desktop_entry(kiosk)
        self.assertEqual(kiosk_entry["Name"], "Zumbo (toddler mode, kiosk)")
        self.assertEqual(kiosk_entry["Exec"], "cage -- zumbo --toddler")
        self.assertEqual(kiosk_entry["TryExec"], "cage")

        # The manual page formats without complaint and covers what it must.
        res = subprocess.run(["/usr/bin/man", "--warnings", "-l", "-Tutf8",
                              os.path.join(share, "man", "man1", "zumbo.1.gz")],
                             capture_output=True, text=True, env={**os.environ, "MANWIDTH": "80"})
        self.assertEqual((res.returncode, res.stderr), (0, ""))
        page = re.sub(r".\x08", "", res.stdout)
        self.assertIn(f"Zumbo {self.version}", page)
        for text in ("--toddler", "--samples", "--help", "--version", "ZUMBO_AUDIO_PERIOD",
                     "ZUMBO_AUDIO_NO_REALTIME", "SDL_AUDIODRIVER", "XDG_DATA_HOME",
                     "XDG_DATA_DIRS", "Ctrl+Alt+F1", "SysRq", "/usr/share/zumbo/samples",
                     "Zumbo (toddler mode, kiosk)", "cage -- zumbo --toddler"):
            self.assertIn(text, page)


class TestInstalledProgram(e2e.ZumboTestCase):
    """The unpacked usr/bin/zumbo, with no banks beside it."""

    def setUp(self):
        super().setUp()
        self.scratch.program = e2e.unpack_package(self.scratch.path)
        self.assertFalse(os.path.exists(os.path.join(self.scratch.path, "usr", "bin", "samples")))
        self.data_home = self.display.env["XDG_DATA_HOME"]

    def test_finds_and_plays_the_demo_banks_under_its_prefix(self):
        res = subprocess.run([self.scratch.program, "--help"], capture_output=True, text=True,
                             env={**os.environ, "XDG_DATA_HOME": self.data_home})
        self.assertIn(os.path.join(self.scratch.path, "usr/share/zumbo/samples/N"), res.stdout)
        app = self.start_zumbo()
        for digit in ("0", "1", "2"):
            shell.switch_bank(app, int(digit))
            mark = app.audio.wait_for_silence()
            app.key("a")
            app.audio.wait_for_sound(after=mark)
        # The window's class is the one the desktop entry names.
        wm_class = self.display.run([e2e.XPROP, "-id", str(app.window), "WM_CLASS"])
        entry = desktop_entry(os.path.join(self.scratch.path, "usr", "share", "applications",
                                           f"{APP_ID}.desktop"))
        self.assertEqual(re.findall(r'"([^"]*)"', wm_class)[1], entry["StartupWMClass"])

    def test_a_users_bank_takes_the_place_of_the_demo_bank(self):
        # The user's bank 1 holds only A, at 440 Hz; demo bank 0 stays.
        self.scratch.write_tone(os.path.join(self.data_home, "zumbo", "samples", "1", "A.wav"),
                                440.0)
        app = self.start_zumbo()
        mark = app.audio.frames()
        app.key("a")
        app.audio.wait_for_sound(after=mark)  # demo bank 0
        shell.switch_bank(app, 1)
        mark = app.audio.wait_for_silence()
        app.key("a")
        app.audio.wait_for_tone(440.0, after=mark)
        # B has no sample in the user's bank, although demo bank 1 has one.
        mark = app.audio.wait_for_silence()
        app.key("b")
        with self.assertRaises(TimeoutError):
            app.audio.wait_for_sound(after=mark, timeout=1.5)


class BareDisplay(e2e.XDisplay):
    """Xvfb and nothing else, as a display manager leaves it for a session
    whose only program is Zumbo."""

    def _start_wm(self, timeout):
        pass


class TestToddlerSession(unittest.TestCase):
    def test_the_session_entry_alone_on_a_bare_display(self):
        scratch = e2e.Scratch(keep=False)
        self.addCleanup(scratch.close)
        scratch.program = e2e.unpack_package(scratch.path)
        display = BareDisplay()
        self.addCleanup(display.close)
        data_home = display.env["XDG_DATA_HOME"]
        scratch.write_tone(os.path.join(data_home, "zumbo", "samples", "0", "A.wav"), 440.0)
        entry = desktop_entry(os.path.join(scratch.path, "usr", "share", "xsessions",
                                           "zumbo-toddler.desktop"))
        command = shlex.split(entry["Exec"])
        self.assertEqual(command[0], "zumbo")
        app = e2e.Zumbo.start(display, scratch, args=command[1:], wait=False)
        self.addCleanup(app.stop)
        e2e.wait_until(lambda: display.window_ids(BACKDROP), 20, what="the backdrop")
        e2e.wait_until(lambda: display.window_ids(e2e.MAIN_WINDOW_TITLE), 20,
                       what="the main window")
        # With no window manager to give it, the keyboard still reaches the pads.
        mark = app.audio.frames()
        display.key("a")
        app.audio.wait_for_tone(440.0, after=mark)
        display.key("ctrl+shift+F4")
        self.assertEqual(app.wait_exit(10), 0)


if __name__ == "__main__":
    unittest.main()
