"""The command line and where banks are found: --help and --version without
a display, a start with no display, --toddler, banks from the desktop's data
folders, and program folders that are not UTF-8 or are very deep."""

import os
import shutil
import subprocess
import tempfile
import unittest

import zumbo_e2e as e2e
import test_shell_common as shell
from test_toddler_common import BACKDROP_TITLE as BACKDROP


def no_display_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(extra)
    return env


def run(program, args, env, cwd=None):
    return subprocess.run([program, *args], env=env, cwd=cwd, capture_output=True,
                          timeout=30, stdin=subprocess.DEVNULL)


class TestWithoutDisplay(unittest.TestCase):
    def setUp(self):
        if not e2e.zumbo_bin():
            self.skipTest("ZUMBO_BIN is not set")
        self.scratch = e2e.Scratch(keep=False)
        self.addCleanup(self.scratch.close)
        self.scratch.copy_program()
        self.scratch.write_tone_bank(0, {"A": 440.0})

    def test_help_and_version_print_and_succeed(self):
        env = no_display_env(XDG_DATA_HOME="/kid/data", XDG_DATA_DIRS="/opt/x:/usr/share")
        for args in (["--help"], ["-h"], ["--toddler", "--help"], ["-platform", "xcb", "--help"]):
            res = run(self.scratch.program, args, env)
            self.assertEqual(res.returncode, 0, args)
            self.assertEqual(res.stderr, b"", args)
            out = res.stdout.decode()
            self.assertTrue(out.startswith("Usage: zumbo"), out)
            for option in ("--help", "--version", "--toddler", "--samples DIR"):
                self.assertIn(option, out)
            # The folders searched, in their order.
            folders = [line.strip() for line in out.splitlines() if line.endswith("/N")]
            self.assertEqual(folders, [
                os.path.join(self.scratch.path, "samples/N"),
                "/kid/data/zumbo/samples/N",
                os.path.join(os.path.dirname(self.scratch.path), "share/zumbo/samples/N"),
                "/opt/x/zumbo/samples/N",
                "/usr/share/zumbo/samples/N",
            ])
        res = run(self.scratch.program, ["--samples", "my banks", "--help"], env)
        self.assertEqual([l.strip() for l in res.stdout.decode().splitlines() if l.endswith("/N")],
                         ["my banks/N"])
        for args in (["--version"], ["-v"]):
            res = run(self.scratch.program, args, env)
            self.assertEqual((res.returncode, res.stdout, res.stderr), (0, b"Zumbo 1.00\n", b""))

    def test_no_display_is_one_line_and_status_1(self):
        cases = [
            no_display_env(),
            no_display_env(DISPLAY=":4095"),  # a display no server answers
            no_display_env(QT_QPA_PLATFORM="xcb"),
        ]
        for env in cases:
            res = run(self.scratch.program, [], env)
            self.assertEqual(res.returncode, 1, res.stderr)
            self.assertEqual(res.stdout, b"")
            lines = res.stderr.decode().splitlines()
            self.assertEqual(len(lines), 1, res.stderr)
            self.assertTrue(lines[0].startswith("zumbo: ") and "display" in lines[0], lines)

    def test_wayland_without_xwayland_and_qt_on_wayland_are_refused_with_their_reason(self):
        # Nothing needs to listen: the program ends before it connects.
        cases = [
            (no_display_env(WAYLAND_DISPLAY="wayland-9"), [],
             "zumbo: no X display to open (WAYLAND_DISPLAY is set, DISPLAY is not): Zumbo runs "
             "on XWayland, which this Wayland session does not offer"),
        ]
        refusal = ("zumbo: toddler mode's lock works on X11 only, and QT_QPA_PLATFORM (or "
                   "-platform) asks for Wayland; unset it, or set it to xcb, to run on XWayland")
        for platform in ("wayland", "wayland-egl", "wayland;xcb"):
            cases.append((no_display_env(WAYLAND_DISPLAY="wayland-9", DISPLAY=":4095",
                                         QT_QPA_PLATFORM=platform), [], refusal))
        cases.append((no_display_env(WAYLAND_DISPLAY="wayland-9"), ["-platform", "wayland"],
                      refusal))
        for env, args, line in cases:
            with self.subTest(platform=env.get("QT_QPA_PLATFORM"), args=args):
                res = run(self.scratch.program, args, env)
                self.assertEqual((res.returncode, res.stdout), (1, b""), res.stderr)
                self.assertEqual(res.stderr.decode().splitlines(), [line])

    def test_unknown_options_are_refused(self):
        for args in (["--bogus"], ["--samples"], ["extra"]):
            res = run(self.scratch.program, args, no_display_env(QT_QPA_PLATFORM="offscreen"))
            self.assertEqual(res.returncode, 2, args)
            self.assertIn(b"zumbo --help", res.stderr)


class TestCommandLineSession(e2e.ZumboTestCase):
    def test_toddler_option_starts_in_toddler_mode(self):
        self.scratch.write_tone_bank(0, {"A": 440.0})
        app = self.start_zumbo(args=["--toddler"])
        self.display.find_window(BACKDROP, timeout=10)
        app.refresh_window()
        mark = app.audio.frames()
        app.key("a")
        app.audio.wait_for_tone(440.0, after=mark)

    def test_each_bank_comes_from_the_first_folder_that_holds_it(self):
        data_home = self.display.env["XDG_DATA_HOME"]
        data_dir = os.path.join(self.scratch.root, "system-data")
        self.scratch.write_tone_bank(0, {"A": 440.0})
        user = os.path.join(data_home, "zumbo", "samples")
        self.scratch.write_tone(os.path.join(user, "0", "A.wav"), 330.0)  # beside the program wins
        self.scratch.write_tone(os.path.join(user, "1", "A.wav"), 660.0)
        os.makedirs(os.path.join(user, "2"))  # empty: the next folder's bank 2 shows through
        self.scratch.write_tone(os.path.join(data_dir, "zumbo", "samples", "2", "A.wav"), 770.0)
        self.scratch.write_tone(os.path.join(data_dir, "zumbo", "samples", "1", "A.wav"), 880.0)
        app = self.start_zumbo(env={"XDG_DATA_DIRS": data_dir})
        for digit, freq in (("0", 440.0), ("1", 660.0), ("2", 770.0)):
            shell.switch_bank(app, int(digit))
            mark = app.audio.wait_for_silence()
            app.key("a")
            app.audio.wait_for_tone(freq, after=mark)

    def test_samples_option_uses_that_tree_alone(self):
        # The program in bin/ with its own bank 0; started from the scratch
        # folder, where "mine" is.
        bin_dir = os.path.join(self.scratch.path, "bin")
        os.makedirs(bin_dir)
        self.scratch.program = shutil.copy2(e2e.zumbo_bin(), os.path.join(bin_dir, "zumbo"))
        self.scratch.write_tone(os.path.join(bin_dir, "samples", "0", "A.wav"), 440.0)
        self.scratch.write_tone(os.path.join(self.scratch.path, "mine", "0", "A.wav"), 550.0)
        # Relative to where it was started, although start-up then enters the
        # program folder.
        app = self.start_zumbo(args=["--samples", "mine"])
        mark = app.audio.frames()
        app.key("a")
        app.audio.wait_for_tone(550.0, after=mark)
        app.key("ctrl+shift+F4")
        app.wait_exit(10)
        # A tree without bank 0 refuses to start, whatever lies beside the program.
        os.makedirs(os.path.join(self.scratch.path, "empty", "0"))
        e2e.Zumbo.run_expecting_exit(self.display, self.scratch, args=["--samples", "empty"])
        self.display.find_window("Critical error!", timeout=15)


def write_file_at(dir_fd, name, data):
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=dir_fd)
    try:
        os.write(fd, data)
    finally:
        os.close(fd)


class TestOddProgramFolders(e2e.ZumboTestCase):
    """The program folder named in Latin-1, or so deep that its bank files'
    paths, or its own, pass PATH_MAX (4096 bytes)."""

    def start_in(self, folder):
        """Copies the program into `folder` (bytes, below the scratch root)
        with bank 0's A as 440 Hz, starts it and hears A. Everything is made
        through descriptors, one folder at a time, so that no path is too
        long; a folder beyond PATH_MAX is entered the same way by a small
        script that then starts ./zumbo."""
        tone_dir = tempfile.mkdtemp(dir=self.scratch.root)
        tone = self.scratch.write_tone(os.path.join(tone_dir, "A.wav"), 440.0)
        with open(tone, "rb") as f:
            data = f.read()
        root = os.fsencode(self.scratch.root)
        self.assertTrue(folder.startswith(root + b"/"))
        steps = folder[len(root) + 1:].split(b"/")
        fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for step in steps:
                os.mkdir(step, dir_fd=fd)
                next_fd = os.open(step, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = next_fd
            os.mkdir("samples", dir_fd=fd)
            os.mkdir("samples/0", dir_fd=fd)
            with open(e2e.zumbo_bin(), "rb") as f:
                write_file_at(fd, "zumbo", f.read())
            os.chmod("zumbo", 0o755, dir_fd=fd)
            bank = os.open("samples/0", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            write_file_at(bank, "A.wav", data)
            os.close(bank)
        finally:
            os.close(fd)
        if len(folder) + len(b"/zumbo") < 4096:
            self.scratch.program = os.fsdecode(os.path.join(folder, b"zumbo"))
        else:
            launcher = os.path.join(self.scratch.root, "start-deep")
            with open(launcher, "w") as f:
                f.write("#!/usr/bin/python3\nimport os, sys\n"
                        f"for step in {[root] + steps!r}:\n"
                        "    os.chdir(step)\n"
                        'os.execv("./zumbo", ["./zumbo"] + sys.argv[1:])\n')
            os.chmod(launcher, 0o755)
            self.scratch.program = launcher
        app = self.start_zumbo(env={"XDG_DATA_HOME": os.path.join(self.scratch.root, "nohome")})
        mark = app.audio.frames()
        app.key("a")
        app.audio.wait_for_tone(440.0, after=mark)
        return app

    def test_latin1_folder_starts_and_plays(self):
        self.start_in(os.fsencode(self.scratch.root) + b"/caf\xe9 \xc0 la carte")

    def test_deep_folders_start_and_play(self):
        root = os.fsencode(self.scratch.root)
        # Bank files at about 4016 and 4101 bytes; at 5000 even the
        # executable's own path is past PATH_MAX, and the program started as
        # ./zumbo finds its folder from there.
        for length in (4000, 4085, 5000):
            folder = root + b"/" + str(length).encode()
            while len(folder) < length:
                folder += b"/" + b"d" * min(200, length - len(folder) - 1)
            self.assertEqual(len(folder), length)
            app = self.start_in(folder)
            app.key("ctrl+shift+F4")
            self.assertEqual(app.wait_exit(10), 0)


if __name__ == "__main__":
    unittest.main()
