"""A whole session writes no file: start, play, switch banks, help, About,
toddler mode on and off, exit.

The program runs under strace, which logs every call that can create,
change or remove a file; any such call made by the program (or by a library
inside it) fails the test, whatever its result, except on the scratch audio
capture that the test itself asks SDL for. Device nodes (/dev/null, a GPU's
render node) are not files and are let through. As a second view, the
program folder and the session's home and XDG folders are compared before
and after.

The session has no session bus (as under openbox), where D-Bus libraries
would start one of their own: `dbus-launch --autolaunch`, a `dbus-daemon`
that outlives the program and writes ~/.dbus. The trace also logs every
program the process tries to run, found or not, so no such start, nor any
other, gets by. dbus-x11's dbus-launch, unpacked beside the system by
scripts/setup, is put on the program's PATH, where libdbus looks for it, so
a start would be a real one, as on a desktop that has it installed.
"""

import os
import re
import shutil
import signal
import tempfile
import unittest

import zumbo_e2e as e2e
import test_shell_common as shell
from test_toddler_common import BACKDROP_TITLE as BACKDROP
from test_toddler_common import quiet_before_exit

MAIN = e2e.MAIN_WINDOW_TITLE
DBUS_X11_BIN = "/opt/zumbo-tests/dbus-x11/usr/bin"
ABOUT = "About..."

# Twips in the main window's client area.
HELP_LABEL = (8310, 615)    # "Help", right-aligned in 8100..8520 x 480..750
HELP_OKIE = (4267, 3367)    # "Okie!" centred in the help panel
ABOUT_LABEL = (7860, 315)   # "About Zumbo...", 7200..8520 x 180..450
BANNER = (1500, 500)        # the banner, 120..3900 x 120..975
# Twips in the About dialog's client area: its "Okie!" button.
ABOUT_OKIE = (2767, 2407)

TRACED = ("open,openat,openat2,creat,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,"
          "rmdir,link,linkat,symlink,symlinkat,truncate,chmod,fchmodat,utimensat,execve,execveat")
EXECS = ("execve", "execveat")
WRITE_FLAGS = ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND")
ALWAYS_WRITES = {"creat", "rename", "renameat", "renameat2", "unlink", "unlinkat", "mkdir",
                 "mkdirat", "rmdir", "link", "linkat", "symlink", "symlinkat", "truncate",
                 "chmod", "fchmodat", "utimensat"}
CALL = re.compile(r'^(?P<pid>\d+)\s+(?P<call>\w+)\((?P<args>.*)\)\s+=\s+(?P<result>.*)$')
UNFINISHED = re.compile(r'^(?P<pid>\d+)\s+(?P<call>\w+)\((?P<args>.*?)\s*<unfinished \.\.\.>$')
RESUMED = re.compile(r'^(?P<pid>\d+)\s+<\.\.\. (?P<call>\w+) resumed>\s*(?P<args>.*)\)\s+=\s+'
                     r'(?P<result>.*)$')


def calls(log_path):
    """(pid, call, args, result) of each call in an strace -f log, with calls
    that another thread interrupted put together again."""
    pending = {}
    with open(log_path, errors="replace") as f:
        for line in f:
            line = line.strip()
            m = CALL.match(line)
            if m:
                yield line, m.group("call"), m.group("args"), m.group("result")
                continue
            m = UNFINISHED.match(line)
            if m:
                pending[m.group("pid")] = (line, m.group("call"), m.group("args"))
                continue
            m = RESUMED.match(line)
            if m:
                first, call, args = pending.pop(m.group("pid"), (line, m.group("call"), ""))
                yield (first + " ... " + line, call, (args + " " + m.group("args")).strip(),
                       m.group("result"))
    for first, call, args in pending.values():  # never resumed: the process ended
        yield first, call, args, "?"


def write_accesses(log_path, allowed, tolerated=()):
    """The logged calls that create, change or remove a file not in `allowed`.

    `tolerated` holds (call, path, result prefix) of known calls that change
    nothing, made by a library on its own.
    """
    found = []
    for line, call, args, result in calls(log_path):
        if call in EXECS:
            continue
        paths = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
        if call in ("open", "openat", "openat2", "creat"):
            if call != "creat" and not any(flag in args for flag in WRITE_FLAGS):
                continue
        elif call not in ALWAYS_WRITES:
            continue
        if paths and all(p in allowed or is_device(p) for p in paths):
            continue
        if any(call == c and paths == [p] and result.startswith(r) for c, p, r in tolerated):
            continue
        found.append(line)
    return found


def programs_run(log_path):
    """Every program the traced process tried to run, after its own start."""
    runs = [line for line, call, args, result in calls(log_path) if call in EXECS]
    return runs[1:]


def is_device(path):
    return path.startswith("/dev/") and not path.startswith("/dev/shm")


def snapshot(*roots):
    """Every file and folder under `roots`, with its size and modification time."""
    seen = {}
    for root in roots:
        for folder, dirs, files in os.walk(root):
            for name in dirs + files:
                p = os.path.join(folder, name)
                try:
                    st = os.lstat(p)
                except FileNotFoundError:
                    continue
                seen[p] = (st.st_size, st.st_mtime_ns)
    return seen


class TestNoWrites(e2e.ZumboTestCase):
    def place_program(self):
        """The program as the build leaves it, with its banks beside it."""
        self.scratch.write_tone_bank(0, {"A": 440.0, "S": 550.0})
        self.scratch.write_tone_bank(1, {"A": 660.0})
        self.scratch.copy_program()

    def setUp(self):
        super().setUp()
        self.place_program()
        # strace's log and its wrapper live outside the program folder.
        self.trace_dir = tempfile.mkdtemp(prefix="zumbo-strace-")
        self.addCleanup(shutil.rmtree, self.trace_dir, True)
        self.trace_log = os.path.join(self.trace_dir, "trace.log")
        wrapper = os.path.join(self.trace_dir, "zumbo-under-strace")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    f"PATH='{DBUS_X11_BIN}':\"$PATH\"; export PATH\n"
                    f"exec /usr/bin/strace -f -qq -o '{self.trace_log}' -e trace={TRACED} "
                    f"'{self.scratch.program}' \"$@\"\n")
        os.chmod(wrapper, 0o755)
        self.real_program = self.scratch.program
        self.scratch.program = wrapper
        self.addCleanup(self.end_stray_buses)

    def end_stray_buses(self):
        """Buses a failing run started for this test's home outlive it: end them."""
        home = self.display.env["HOME"].encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/comm", "rb") as f:
                    name = f.read().strip()
                with open(f"/proc/{pid}/environ", "rb") as f:
                    env = f.read().split(b"\0")
            except OSError:
                continue
            if name in (b"dbus-daemon", b"dbus-launch") and b"HOME=" + home in env:
                os.kill(int(pid), signal.SIGKILL)

    def session(self, app):
        display = self.display
        mark = app.audio.frames()
        app.key("a")
        app.audio.wait_for_tone(440.0, after=mark)
        mark = app.audio.frames()
        shell.switch_bank(app, 1)
        app.key("a")
        app.audio.wait_for_tone(660.0, after=mark)
        shell.switch_bank(app, 0)

        app.click_twips(*HELP_LABEL)
        app.click_twips(*HELP_OKIE)

        app.click_twips(*ABOUT_LABEL)
        about = display.find_window(ABOUT, timeout=10)
        display.wait_active(about)
        display.click_twips(about, *ABOUT_OKIE)
        e2e.wait_until(lambda: not display.window_ids(ABOUT), 10, what="the About dialog to close")

        app.refresh_window()
        app.double_click_twips(*BANNER)
        display.find_window(BACKDROP, timeout=10)
        app.refresh_window()
        mark = app.audio.frames()
        app.key("s")
        app.audio.wait_for_tone(550.0, after=mark)
        quiet_before_exit()
        app.double_click_twips(*BANNER)
        e2e.wait_until(lambda: not display.window_ids(BACKDROP), 10,
                       what="toddler mode to end")

        app.key("ctrl+shift+F4")
        return app.wait_exit(10)

    def test_a_whole_session_writes_no_file(self):
        if not os.access(os.path.join(DBUS_X11_BIN, "dbus-launch"), os.X_OK):
            self.skipTest(f"dbus-x11 is not unpacked in {DBUS_X11_BIN} (scripts/setup)")
        self.assertNotIn("DBUS_SESSION_BUS_ADDRESS", self.display.env)
        self.assertFalse(os.path.exists(os.path.join(self.display.env["XDG_RUNTIME_DIR"], "bus")))
        capture = os.path.join(self.scratch.root, "sdl-audio.raw")
        home = self.display.env["HOME"]
        before = snapshot(self.scratch.path, home)

        app = self.start_zumbo()
        try:
            code = self.session(app)
        except TimeoutError:
            # A bus the program started keeps strace, and so the program, alive.
            runs = programs_run(self.trace_log)
            if runs:
                self.fail("programs the session tried to run:\n" + "\n".join(runs))
            raise
        self.assertGreaterEqual(code, 0, f"ended by signal {-code}:\n{app.log()}")

        allowed = {capture}
        # Qt (QStandardPaths, while it sets up the platform plugin) makes sure
        # $XDG_RUNTIME_DIR exists by creating it. A desktop session always
        # provides that folder, so the call fails with EEXIST and changes
        # nothing; without one, Qt would create it (Qt's choice, not ours).
        tolerated = [("mkdir", self.display.env["XDG_RUNTIME_DIR"], "-1 EEXIST")]
        accesses = write_accesses(self.trace_log, allowed, tolerated)
        self.assertEqual(accesses, [], "calls that write files:\n" + "\n".join(accesses))
        runs = programs_run(self.trace_log)
        self.assertEqual(runs, [], "programs the session tried to run:\n" + "\n".join(runs))

        # The same from the outside: nothing new or changed in the program
        # folder or the session's home, but the capture and the program's output log.
        after = snapshot(self.scratch.path, home)
        ignored = {capture, os.path.join(self.scratch.root, "zumbo.log")}
        changed = sorted(p for p in set(before) | set(after)
                         if before.get(p) != after.get(p) and p not in ignored
                         and not p.startswith(os.path.join(home, "openbox")))
        self.assertEqual(changed, [])

        # The trace did see the program at work: it opened its bank files
        # (by name, or through the bank folder's descriptor).
        opened_a = [line for line, call, args, result in calls(self.trace_log)
                    if call == "openat" and re.search(r'/A\.wav"', args)
                    and not result.startswith("-1")]
        self.assertTrue(opened_a, "the trace shows no bank file opened")


class TestNoWritesInstalled(TestNoWrites):
    """The same session of the program unpacked from the package, with the
    user's banks in $XDG_DATA_HOME over the demo banks of its prefix."""

    def place_program(self):
        self.scratch.program = e2e.unpack_package(self.scratch.path)
        user = os.path.join(self.display.env["XDG_DATA_HOME"], "zumbo", "samples")
        self.scratch.write_tone(os.path.join(user, "0", "A.wav"), 440.0)
        self.scratch.write_tone(os.path.join(user, "0", "S.wav"), 550.0)
        self.scratch.write_tone(os.path.join(user, "1", "A.wav"), 660.0)


if __name__ == "__main__":
    unittest.main()
