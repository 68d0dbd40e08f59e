"""A private PipeWire stack for the end-to-end tests and the bench.

``PipeWireStack`` runs pipewire, wireplumber and pipewire-pulse as our own
processes, with a runtime folder (mode 0700), config, state and home of
their own below one temporary root, and a null sink ``test-sink`` at
48000 Hz stereo.  No system or user service is touched: no systemd --user,
and no session bus at all (wireplumber is configured not to want one; the
daemons get neither DISPLAY nor DBUS_SESSION_BUS_ADDRESS, so libdbus cannot
autolaunch one either).

    stack = PipeWireStack()            # started, sink present, pulse socket up
    env = stack.client_env()           # XDG_RUNTIME_DIR for a client of it
    rec = SinkRecorder(stack)          # what the sink plays, with arrival times
    stack.stop(signal.SIGKILL)         # the three daemons, by PID
    stack.start()                      # again, same runtime folder
    stack.freeze(); stack.thaw()       # SIGSTOP / SIGCONT of pipewire: a hung server
    stack.close()

``SinkRecorder(stack)`` runs ``stdbuf -o0 pw-record --target test-sink`` as
raw float32 stereo 48000 Hz on a pipe and stamps each chunk with the
monotonic clock as it arrives: ``.frames()``, ``.read(start, end)`` (mono),
``.arrival(frame)`` (when the chunk holding that frame arrived),
``.wait_for_sound(after, timeout, level)`` -> first frame above level,
``.chunk_frames(since)`` -> sizes of the chunks since a time (the graph's
quantum while the recorder is the only other stream: PipeWire runs the
whole graph at the smallest quantum a running node asks for).

``press_to_sink(recorder, trigger)`` -> seconds from a press (``trigger()``
returns its time) to the arrival of the first chunk at the sink that holds
its sound: the figure includes the capture's own quantum, as a listener's
would include the sink's.

``nodes(stack)`` -> pw-dump's nodes as {id: (state, props)};
``KeyPresser(display)`` sends XTEST key events over one open connection, so
a press's time is known to well under a millisecond (xdotool costs a process
start per press).

Only the Python standard library (and libX11/libXtst through ctypes).
"""

from __future__ import annotations

import array
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import zumbo_e2e as e2e

SINK = "test-sink"
SINK_RATE = 48000
SINK_CHANNELS = 2

_SINK_CONF = """\
# The one output of the private stack: a null sink that stays (linger) and
# runs at 48 kHz stereo.
context.objects = [
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = "test-sink"
      node.description = "Test sink"
      media.class      = Audio/Sink
      audio.position   = [ FL FR ]
      audio.rate       = 48000
      object.linger    = true
    }
  }
]
"""

# WirePlumber 0.4 quits without a session bus unless the two parts that want
# one are off: the ALSA device reservation and the portal's permission store.
# Loaded after 50-*-config.lua and before 90-enable-all.lua.
_WIREPLUMBER_CONF = """\
alsa_monitor.properties["alsa.reserve"] = false
default_access.properties["enable-flatpak-portal"] = false
libcamera_monitor.enabled = false
v4l2_monitor.enabled = false
"""

# Variables of the caller's session that would point a daemon or a client
# elsewhere: a desktop's own server, its bus, its display.
_FOREIGN = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
            "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PULSE_SERVER", "PULSE_RUNTIME_PATH",
            "PULSE_CONFIG_PATH", "PULSE_STATE_PATH", "PULSE_COOKIE", "JACK_DEFAULT_SERVER",
            "SESSION_MANAGER", "XAUTHORITY")

DAEMONS = ("pipewire", "wireplumber", "pipewire-pulse")


class PipeWireStack:
    """pipewire + wireplumber + pipewire-pulse, private, on a null sink."""

    def __init__(self, start: bool = True, timeout: float = 15.0):
        self.root = tempfile.mkdtemp(prefix="zumbo-pw-")
        self.runtime_dir = os.path.join(self.root, "run")
        self.config_home = os.path.join(self.root, "config")
        self.state_home = os.path.join(self.root, "state")
        self.home = os.path.join(self.root, "home")
        self.logs = os.path.join(self.root, "logs")
        os.mkdir(self.runtime_dir, 0o700)
        os.chmod(self.runtime_dir, 0o700)  # whatever the umask
        for folder in (self.state_home, self.home, self.logs):
            os.makedirs(folder)
        self._write(os.path.join("pipewire", "pipewire.conf.d", "50-zumbo-test-sink.conf"),
                    _SINK_CONF)
        self._write(os.path.join("wireplumber", "main.lua.d", "60-zumbo-no-session-bus.lua"),
                    _WIREPLUMBER_CONF)
        self.env = {k: v for k, v in os.environ.items() if k not in _FOREIGN}
        self.env.update({
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_STATE_HOME": self.state_home,
            "HOME": self.home,
        })
        self.procs: dict[str, subprocess.Popen] = {}
        self._log_files = []
        self.starts = 0
        if start:
            try:
                self.start(timeout)
            except BaseException:
                self.close()
                raise

    def _write(self, relpath: str, text: str) -> None:
        path = os.path.join(self.config_home, relpath)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    # -- clients

    def client_env(self) -> dict:
        """What a client of this stack needs: its runtime folder, as a desktop
        session gives one (PipeWire and libpulse both find their sockets there)."""
        return {"XDG_RUNTIME_DIR": self.runtime_dir}

    def run(self, args, timeout: float = 10.0, check: bool = True) -> str:
        res = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=timeout,
                             stdin=subprocess.DEVNULL)
        if check and res.returncode != 0:
            raise RuntimeError(f"{args!r} failed ({res.returncode}): {res.stderr.strip()}")
        return res.stdout

    def dump(self, timeout: float = 5.0) -> list:
        """pw-dump's objects now ([] when the server does not answer in time)."""
        try:
            out = self.run(["pw-dump", "-N"], timeout=timeout, check=False)
            return json.loads(out) if out.strip() else []
        except (subprocess.TimeoutExpired, json.JSONDecodeError):
            return []

    # -- the daemons

    def _spawn(self, name: str) -> None:
        log = open(os.path.join(self.logs, f"{name}.{self.starts}.log"), "wb")
        self._log_files.append(log)
        self.procs[name] = e2e._spawn([f"/usr/bin/{name}"], env=self.env, stdout=log,
                                      stderr=subprocess.STDOUT)

    def _alive(self, name: str) -> None:
        proc = self.procs[name]
        if proc.poll() is not None:
            raise RuntimeError(f"{name} exited during start-up ({proc.returncode}):\n"
                               f"{self.log(name)}")

    def log(self, name: str) -> str:
        path = os.path.join(self.logs, f"{name}.{self.starts}.log")
        try:
            with open(path, "rb") as f:
                return f.read().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def start(self, timeout: float = 15.0, only: tuple = DAEMONS) -> None:
        """Starts the daemons (all three, or those in `only`, in order) and
        returns once each answers: the sink exists, WirePlumber has made it the
        default, the PulseAudio socket accepts."""
        self.starts += 1
        deadline = time.monotonic() + timeout

        def left() -> float:
            return max(0.5, deadline - time.monotonic())

        if "pipewire" in only:
            self._spawn("pipewire")

            def sink_up():
                self._alive("pipewire")
                return self.sink_id()

            e2e.wait_until(sink_up, left(), interval=0.05, what="pipewire and its test sink")
        if "wireplumber" in only:
            self._spawn("wireplumber")

            def default_sink():
                self._alive("wireplumber")
                out = self.run(["pw-metadata", "0", "default.audio.sink"], check=False,
                               timeout=left())
                return f'"name":"{SINK}"' in out.replace(" ", "")

            e2e.wait_until(default_sink, left(), interval=0.05,
                           what="wireplumber to make the test sink the default")
        if "pipewire-pulse" in only:
            self._spawn("pipewire-pulse")

            def pulse_up():
                self._alive("pipewire-pulse")
                return self._pulse_accepts()

            e2e.wait_until(pulse_up, left(), interval=0.05, what="pipewire-pulse's socket")

    def _pulse_accepts(self) -> bool:
        path = os.path.join(self.runtime_dir, "pulse", "native")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(1.0)
            try:
                s.connect(path)
                return True
            except OSError:
                return False

    def sink_id(self) -> int | None:
        for obj in self.dump():
            props = obj.get("info", {}).get("props", {}) if obj.get("info") else {}
            if obj.get("type", "").endswith(":Node") and props.get("node.name") == SINK:
                return obj["id"]
        return None

    def pids(self) -> dict:
        return {name: p.pid for name, p in self.procs.items() if p.poll() is None}

    def stop(self, sig: int = signal.SIGTERM, timeout: float = 10.0) -> None:
        """Ends the three daemons by PID with `sig` (TERM, or KILL as in a
        crash) and waits until they are gone. A later start() reuses the same
        runtime folder."""
        self.thaw()
        for name in reversed(DAEMONS):
            proc = self.procs.get(name)
            if proc is not None and proc.poll() is None:
                try:
                    os.kill(proc.pid, sig)
                except ProcessLookupError:
                    pass
        for name in DAEMONS:
            proc = self.procs.pop(name, None)
            if proc is None:
                continue
            try:
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(timeout=5)
            if proc in e2e._live_processes:
                e2e._live_processes.remove(proc)

    def freeze(self) -> None:
        """SIGSTOP of pipewire: a server that accepts nothing and answers nothing."""
        os.kill(self.procs["pipewire"].pid, signal.SIGSTOP)

    def thaw(self) -> None:
        proc = self.procs.get("pipewire")
        if proc is not None and proc.poll() is None:
            os.kill(proc.pid, signal.SIGCONT)

    def close(self) -> None:
        self.stop(signal.SIGKILL)
        for log in self._log_files:
            log.close()
        self._log_files.clear()
        if e2e._env_flag("ZUMBO_E2E_KEEP"):
            print(f"pipewire_stack: kept {self.root}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)


def nodes(stack: PipeWireStack, objects: list | None = None) -> dict:
    """{id: (state, props)} of every node pw-dump shows."""
    found = {}
    for obj in stack.dump() if objects is None else objects:
        info = obj.get("info") or {}
        if obj.get("type", "").endswith(":Node"):
            found[obj["id"]] = (info.get("state"), info.get("props", {}))
    return found


def nodes_of(stack: PipeWireStack, pid: int) -> dict:
    """The nodes a process made, {id: (state, props)}: those of its clients
    (a native stream's node does not carry the process id itself)."""
    objects = stack.dump()
    clients = set()
    for obj in objects:
        props = (obj.get("info") or {}).get("props", {})
        if obj.get("type", "").endswith(":Client") and \
                str(props.get("application.process.id")) == str(pid):
            clients.add(obj["id"])
    return {i: (state, props) for i, (state, props) in nodes(stack, objects).items()
            if props.get("client.id") in clients
            or str(props.get("application.process.id")) == str(pid)}


# --------------------------------------------------------------------------
# What the sink plays


class SinkRecorder:
    """pw-record of the test sink's monitor, stamped with arrival times."""

    FRAME_BYTES = 4 * SINK_CHANNELS

    def __init__(self, stack: PipeWireStack, timeout: float = 10.0, passive: bool = False):
        """With `passive` the recorder does not keep the graph running by
        itself (node.passive): it hears the sink only while something plays,
        as when no other client holds the graph."""
        self.stack = stack
        self._lock = threading.Lock()
        self._data = bytearray()
        # (arrival time, first frame, frames) of each chunk read.
        self._chunks: list[tuple[float, int, int]] = []
        self.proc = e2e._spawn(
            ["stdbuf", "-o0", "pw-record", "--target", SINK, "--format", "f32",
             "--rate", str(SINK_RATE), "--channels", str(SINK_CHANNELS)]
            + (["-P", "{ node.passive = true }"] if passive else []) + ["-"],
            env=stack.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()
        # Running once audio (silence) flows; a passive one once linked.
        if passive:
            e2e.wait_until(lambda: self._linked() or self.proc.poll() is not None, timeout,
                           what="pw-record to be linked to the sink")
        else:
            e2e.wait_until(lambda: self.frames() > 0 or self.proc.poll() is not None, timeout,
                           what="pw-record to deliver")
        if self.proc.poll() is not None:
            raise RuntimeError("pw-record ended before it delivered")

    def _linked(self) -> bool:
        objects = self.stack.dump()
        ours = {i for i, (_, props) in nodes(self.stack, objects).items()
                if str(props.get("application.process.id")) == str(self.proc.pid)}
        for i, (_, props) in nodes_of(self.stack, self.proc.pid).items():
            ours.add(i)
        return any(obj.get("type", "").endswith(":Link")
                   and (obj.get("info") or {}).get("input-node-id") in ours
                   for obj in objects)

    def _pump(self) -> None:
        fd = self.proc.stdout.fileno()
        pending = b""
        while True:
            try:
                chunk = os.read(fd, 1 << 16)
            except OSError:
                return
            now = time.monotonic()
            if not chunk:
                return
            pending += chunk
            whole = len(pending) // self.FRAME_BYTES * self.FRAME_BYTES
            if whole == 0:
                continue
            with self._lock:
                first = len(self._data) // self.FRAME_BYTES
                self._data += pending[:whole]
                self._chunks.append((now, first, whole // self.FRAME_BYTES))
            pending = pending[whole:]

    def frames(self) -> int:
        with self._lock:
            return len(self._data) // self.FRAME_BYTES

    def read(self, start: int = 0, end: int | None = None) -> array.array:
        """Mono (mean of left and right) samples of frames start..end."""
        with self._lock:
            blob = bytes(self._data[start * self.FRAME_BYTES:
                                    None if end is None else end * self.FRAME_BYTES])
        raw = array.array("f")
        raw.frombytes(blob[: len(blob) // self.FRAME_BYTES * self.FRAME_BYTES])
        if sys.byteorder != "little":
            raw.byteswap()
        return array.array("f", [(raw[i] + raw[i + 1]) * 0.5 for i in range(0, len(raw) - 1, 2)])

    def peak(self, start: int = 0, end: int | None = None) -> float:
        with self._lock:
            blob = bytes(self._data[start * self.FRAME_BYTES:
                                    None if end is None else end * self.FRAME_BYTES])
        raw = array.array("f")
        raw.frombytes(blob[: len(blob) // 4 * 4])
        return max((abs(v) for v in raw), default=0.0)

    def arrival(self, frame: int) -> float | None:
        """Monotonic time at which the chunk holding `frame` arrived."""
        with self._lock:
            for t, first, count in reversed(self._chunks):
                if first <= frame < first + count:
                    return t
                if first + count <= frame:
                    return None
        return None

    def chunk_frames(self, since: float) -> list[int]:
        """Sizes in frames of the chunks that arrived since monotonic time `since`."""
        with self._lock:
            return [count for t, _, count in self._chunks if t >= since]

    def first_loud(self, after: int, level: float = 0.02) -> int | None:
        """The first frame at or after `after` whose level exceeds `level`."""
        with self._lock:
            blob = bytes(self._data[after * self.FRAME_BYTES:])
        raw = array.array("f")
        raw.frombytes(blob[: len(blob) // self.FRAME_BYTES * self.FRAME_BYTES])
        for i in range(0, len(raw) - 1, 2):
            if abs(raw[i]) > level or abs(raw[i + 1]) > level:
                return after + i // 2
        return None

    def wait_for_sound(self, after: int, timeout: float = 5.0, level: float = 0.02) -> int:
        """The first frame after `after` above `level`, waiting for it."""
        return e2e.wait_until(lambda: self.first_loud(after, level), timeout, interval=0.005,
                              what=f"sound at the test sink after frame {after}")

    def wait_quiet(self, span: float = 0.05, timeout: float = 10.0, level: float = 1e-3) -> int:
        """Waits until the last `span` seconds are silent; returns frames()."""
        count = int(span * SINK_RATE)

        def quiet():
            end = self.frames()
            if end < count:
                return None
            return end if self.peak(end - count, end) < level else None

        return e2e.wait_until(quiet, timeout, interval=0.01, what="silence at the test sink")

    def close(self) -> None:
        e2e._kill(self.proc)
        self._thread.join(timeout=5)
        self.proc.stdout.close()


# --------------------------------------------------------------------------
# Key presses with a known time


class KeyPresser:
    """XTEST key events through one open X connection (libXtst via ctypes)."""

    def __init__(self, display_name: str):
        self._x11 = ctypes.CDLL("libX11.so.6")
        self._xtst = ctypes.CDLL("libXtst.so.6")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x11.XStringToKeysym.restype = ctypes.c_ulong
        self._x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self._x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self._x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self._x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                 ctypes.c_ulong]
        self._dpy = self._x11.XOpenDisplay(display_name.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open X display {display_name}")

    def keycode(self, keysym: str) -> int:
        code = self._x11.XKeysymToKeycode(self._dpy, self._x11.XStringToKeysym(keysym.encode()))
        if not code:
            raise ValueError(f"no keycode for {keysym!r}")
        return code

    def press(self, keysym: str) -> float:
        """Sends the key down (synchronously: the server has it on return) and
        returns the monotonic time taken just before; then the key up."""
        code = self.keycode(keysym)
        t = time.monotonic()
        self._xtst.XTestFakeKeyEvent(self._dpy, code, 1, 0)
        self._x11.XSync(self._dpy, 0)
        self._xtst.XTestFakeKeyEvent(self._dpy, code, 0, 0)
        self._x11.XSync(self._dpy, 0)
        return t

    def close(self) -> None:
        if self._dpy:
            self._x11.XCloseDisplay(self._dpy)
            self._dpy = None


def press_to_sink(recorder: SinkRecorder, trigger, timeout: float = 5.0,
                  quiet: float = 0.02) -> float:
    """Seconds from a press to the arrival at the recorder of the first chunk
    that holds its sound. `trigger()` presses and returns the monotonic time
    of the press; it runs once the sink has been quiet for `quiet` seconds."""
    recorder.wait_quiet(quiet)
    mark = recorder.frames()
    pressed = trigger()
    frame = recorder.wait_for_sound(mark, timeout)
    arrived = e2e.wait_until(lambda: recorder.arrival(frame), 1.0, interval=0.002,
                             what="the chunk's arrival time")
    return arrived - pressed


def percentile(values, q: float) -> float:
    """The q-th percentile (0..100) by linear interpolation."""
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    pos = (len(ordered) - 1) * q / 100.0
    lo = int(pos)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (pos - lo)
