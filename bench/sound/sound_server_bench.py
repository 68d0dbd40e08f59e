#!/usr/bin/env python3
"""Press-to-sink through a real PipeWire, and what the program costs at rest.

    python3 bench/sound/sound_server_bench.py [--build build] [--out build/bench]
                                              [--presses 100] [--window 10]
                                              [--rests 16] [--only latency|idle|first]

Runs a private PipeWire stack (tests/e2e/pipewire_stack.py: pipewire,
wireplumber and pipewire-pulse on a 48 kHz null sink, no session bus) and
records the sink. Press-to-sink is the time from a press to the arrival of
the first chunk at the recorder that holds its sound, so it includes one
capture quantum, as a listener's ear would include the sink's:

- the program: build/bin/zumbo in Xvfb under openbox, a key sent by XTEST on
  an open connection (the X input path included), on each route;
- the engine and the SDL_mixer peer without X: `zumbo_bench_side case
  ours|peer sink` triggers its probe on each line the bench writes to its
  stdin (a pipe wake-up, tens of microseconds).

At rest: the program's CPU (/proc/PID/task/*/schedstat) and context
switches (voluntary + involuntary, summed over /proc/PID/task/*/status) over
a window, with the stream held (ZUMBO_AUDIO_IDLE_MS very long) and after the
default rest; pipewire's own cost beside it. Then the first press after a
rest, over several rests: once with a recorder that holds the graph at its
quantum of 1024, once with a passive one that leaves the graph idle at rest
(a desktop where nothing else plays); each also as the sink's cycle that
took the sound, without the capture's own cycle.

Prints `metric NAME value=X unit=U` lines and writes OUT/sound_server.md.
Not part of CI: the figures depend on the machine and its load.
"""

from __future__ import annotations

import argparse
import array
import glob
import os
import random
import shlex
import subprocess
import sys
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import pipewire_stack as pw  # noqa: E402
import zumbo_e2e as e2e  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
TONE = 880.0


# ------------------------------------------------------------------ /proc


def cpu_seconds(pid: int) -> float:
    """Time on a CPU so far, all threads: the scheduler's nanoseconds
    (/proc/PID/task/*/schedstat), finer than the clock ticks of
    /proc/PID/stat's utime + stime, which it falls back to."""
    total = 0
    found = False
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
                found = True
        except (OSError, ValueError, IndexError):
            continue
    if found:
        return total / 1e9
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rfind(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime


def switches(pid: int) -> dict:
    """{thread name + id: voluntary + involuntary context switches}."""
    found = {}
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(status) as f:
                text = f.read()
        except OSError:
            continue
        fields = dict(line.split(":\t", 1) for line in text.splitlines() if ":\t" in line)
        tid = status.split("/")[4]
        found[f"{fields.get('Name', '?').strip()}/{tid}"] = (
            int(fields.get("voluntary_ctxt_switches", 0))
            + int(fields.get("nonvoluntary_ctxt_switches", 0)))
    return found


def cost(pids: dict, seconds: float) -> dict:
    """CPU (% of one core) and context switches per second of each process
    in `pids` ({label: pid}) over `seconds`, and its busiest threads."""
    before = {k: (cpu_seconds(p), switches(p)) for k, p in pids.items()}
    start = time.monotonic()
    time.sleep(seconds)  # the measuring window itself
    elapsed = time.monotonic() - start
    result = {}
    for k, p in pids.items():
        used, sw = cpu_seconds(p), switches(p)
        per_thread = {t: (n - before[k][1].get(t, 0)) / elapsed for t, n in sw.items()}
        busiest = sorted(per_thread.items(), key=lambda kv: -kv[1])[:3]
        result[k] = {
            "cpu_pct": (used - before[k][0]) / elapsed * 100.0,
            "switches_per_s": sum(per_thread.values()),
            "busiest": ", ".join(f"{t} {v:.0f}/s" for t, v in busiest if v >= 0.5),
        }
    return result


# ------------------------------------------------------------------ figures


class Figures:
    def __init__(self, command: str):
        self.command = command
        self.rows = []        # (what, median, p90, max, count, command)
        self.cost_rows = []   # (what, cpu, switches, busiest, command)
        self.notes = []

    @staticmethod
    def metric(name: str, value: float, unit: str) -> None:
        print(f"metric {name} value={value:.3f} unit={unit}", flush=True)

    def latency(self, key: str, what: str, values_s, how: str) -> None:
        ms = [v * 1000 for v in values_s]
        med, p90, mx = pw.percentile(ms, 50), pw.percentile(ms, 90), max(ms)
        for suffix, v in (("median", med), ("p90", p90), ("max", mx)):
            self.metric(f"press_to_sink_{key}_{suffix}", v, "ms")
        print(f"# {what}: {med:.1f} / {p90:.1f} / {mx:.1f} ms over {len(ms)} presses ({how})",
              flush=True)
        self.rows.append((what, med, p90, mx, len(ms), how))

    def cost(self, key: str, what: str, c: dict, how: str) -> None:
        self.metric(f"{key}_cpu_pct", c["cpu_pct"], "pct_of_core")
        self.metric(f"{key}_switches_per_s", c["switches_per_s"], "per_s")
        print(f"# {what}: {c['cpu_pct']:.3f}% of a core, {c['switches_per_s']:.0f} context "
              f"switches/s ({c['busiest']})", flush=True)
        self.cost_rows.append((what, c["cpu_pct"], c["switches_per_s"], c["busiest"], how))

    def markdown(self) -> str:
        out = ["", "## Through a real PipeWire", "",
               f"`{self.command}` (a private pipewire, wireplumber and pipewire-pulse on a 48 kHz",
               "null sink). Press-to-sink: from the press to the arrival of the first chunk of",
               "the sink's monitor that holds the sound (one capture quantum included).", "",
               "| route | median / p90 / max (ms) | presses | how |", "|---|---|---:|---|"]
        for what, med, p90, mx, n, how in self.rows:
            out.append(f"| {what} | {med:.1f} / {p90:.1f} / {mx:.1f} | {n} | {how} |")
        out += ["", "| idle, normal mode | CPU (% of a core) | context switches/s | busiest "
                "threads | how |", "|---|---:|---:|---|---|"]
        for what, cpu, sw, busiest, how in self.cost_rows:
            out.append(f"| {what} | {cpu:.3f} | {sw:.0f} | {busiest} | {how} |")
        out += [""] + [f"- {n}" for n in self.notes]
        return "\n".join(out) + "\n"


# ------------------------------------------------------------------ runs


def settle_phase(rng: random.Random) -> None:
    # Presses at random phases of the graph's cycle, as a player's are.
    time.sleep(rng.uniform(0, 0.003))


def engine_presses(figures, stack, rec, bench_side, bank, side, driver, presses, rng,
                   period=None) -> None:
    env = dict(stack.env)
    env["SDL_AUDIODRIVER"] = driver
    args = [bench_side, "case", side, "sink", "--bank", bank]
    if period:
        args += ["--period", str(period)]
    proc = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    try:
        ready = proc.stdout.readline().decode().strip()
        if not ready.startswith("ready"):
            raise RuntimeError(f"{side} on {driver}: {ready or 'no answer'}")
        opened = ready.split("period=")[1]

        def trigger():
            t = time.monotonic()
            proc.stdin.write(b"\n")
            proc.stdin.flush()
            return t

        pw.press_to_sink(rec, trigger)  # the stream in its stride
        values = []
        for _ in range(presses):
            settle_phase(rng)
            values.append(pw.press_to_sink(rec, trigger))
    finally:
        proc.stdin.close()
        proc.wait(timeout=30)
    name = "our engine" if side == "ours" else "SDL_mixer peer"
    shown = [os.path.relpath(a, ROOT) if a.startswith(ROOT) else a for a in args]
    figures.latency(f"{side}_{driver}_{opened}", f"{name}, SDL {driver}, {opened} frames",
                    values, shlex.join([f"SDL_AUDIODRIVER={driver}"] + shown)
                    + ", a line on stdin per press")


def write_square(path: str, freq: float = 1000.0, seconds: float = 0.5, rate: int = 44100) -> None:
    frames = array.array("h", (32767 if (i * freq / rate) % 1.0 < 0.5 else -32767
                               for i in range(int(seconds * rate))))
    if sys.byteorder != "little":
        frames.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.tobytes())


class Program:
    """The program in Xvfb under openbox, on the stack."""

    def __init__(self, stack, zumbo, env):
        self.display = e2e.XDisplay(wm="openbox")
        self.scratch = e2e.Scratch()
        self.scratch.write_tone_bank(0, {"A": TONE}, seconds=0.03)
        # F: a full-scale square wave, for the sink's peak after any resampling
        # behind the engine's limiter (band-limiting a square overshoots).
        write_square(os.path.join(self.scratch.bank_dir(0), "F.wav"))
        self.scratch.copy_program(zumbo)
        run_env = stack.client_env()
        run_env["ZUMBO_AUDIO_IDLE_MS"] = ""  # the program's own rest (the harness puts it off)
        run_env.update(env)
        self.app = e2e.Zumbo.start(self.display, self.scratch, env=run_env)
        e2e.wait_until(lambda: not self.display.window_ids("Loading...", visible=False), 10,
                       what="start-up to end")
        self.presser = pw.KeyPresser(self.display.name)

    def trigger(self) -> float:
        return self.presser.press("a")

    def close(self) -> None:
        self.presser.close()
        self.app.stop()
        self.display.close()
        self.scratch.close()


def program_presses(figures, stack, rec, zumbo, key, what, env, presses, rng) -> None:
    prog = Program(stack, zumbo, env)
    try:
        pw.press_to_sink(rec, prog.trigger)
        values = []
        for _ in range(presses):
            settle_phase(rng)
            values.append(pw.press_to_sink(rec, prog.trigger))
        streams = [props for _, props in pw.nodes_of(stack, prog.app.proc.pid).values()
                   if props.get("media.class") == "Stream/Output/Audio"]
        # The full-scale square, as the sink has it.
        mark = rec.wait_quiet(0.05)
        prog.presser.press("f")
        start = rec.wait_for_sound(mark)
        end = start + int(0.45 * pw.SINK_RATE)
        e2e.wait_until(lambda: rec.frames() >= end, 5, what="the full-scale square at the sink")
        sink_peak = rec.peak(start, end)
    finally:
        prog.close()
    how = " ".join(f"{k}={v}" if v else f"{k}= (unset: the program's choice)"
                   for k, v in env.items())
    figures.latency(key, what, values, f"{how} build/bin/zumbo, an XTEST key per press")
    stream = streams[0] if streams else {}
    figures.metric(f"sink_peak_full_scale_{key}", sink_peak, "full_scale")
    note = (f"{what}: stream node.latency {stream.get('node.latency')}, node.rate "
            f"{stream.get('node.rate')}; a full-scale 1 kHz square (44.1 kHz file) peaks at "
            f"{sink_peak:.4f} at the 48 kHz sink")
    print(f"# {note}", flush=True)
    figures.notes.append(note)


def stream_running(stack, pid) -> bool:
    return any(state == "running" for state, props in pw.nodes_of(stack, pid).values()
               if props.get("media.class") == "Stream/Output/Audio")


def press_after_rest(rec, trigger) -> tuple:
    """(press to the capture's chunk that holds the sound, press to the chunk
    before it), in seconds. The capture takes the sink's cycle one cycle
    later: the chunk before arrives as the cycle that took the sound at the
    sink runs, so the second figure is what the sink heard, without the
    capture's own cycle (which, on the first cycle after the graph's quantum
    changed, is still the old quantum)."""
    mark = rec.frames()
    pressed = trigger()
    frame = rec.wait_for_sound(mark)
    arrived = e2e.wait_until(lambda: rec.arrival(frame), 1.0, interval=0.002,
                             what="the chunk's arrival time")
    with rec._lock:
        before = [t for t, first, count in rec._chunks if first + count <= frame]
    at_sink = before[-1] if before and before[-1] >= pressed else float("nan")
    return arrived - pressed, at_sink - pressed


def sink_state(stack) -> str | None:
    for state, props in pw.nodes(stack).values():
        if props.get("node.name") == pw.SINK:
            return state
    return None


def first_presses_after_rest(figures, stack, zumbo, rests, passive) -> None:
    """The first press after each of several short rests. With a recorder
    that holds the graph (at its own quantum of 1024), the first cycle after
    the press is up to a 1024-frame cycle away, and the capture's next cycle
    is 1024 frames later still (the sink's timer was set before the graph took
    the stream's quantum); with a passive recorder nothing holds the graph at
    rest, as on a desktop where nothing else plays, and the stream starts the
    sink at its own quantum. There every other rest waits until the session
    manager has suspended the idle sink."""
    idle_ms = 1500
    rec = pw.SinkRecorder(stack, passive=passive)
    prog = None
    try:
        prog = Program(stack, zumbo, {"SDL_AUDIODRIVER": "", "ZUMBO_AUDIO_IDLE_MS": str(idle_ms)})
        pw.press_to_sink(rec, prog.trigger)
        captured, heard, suspended = [], [], 0
        for i in range(rests):
            e2e.wait_until(lambda: not stream_running(stack, prog.app.proc.pid), 15,
                           interval=0.05, what="the program's stream to rest")
            if passive and i % 2 == 1:
                e2e.wait_until(lambda: sink_state(stack) == "suspended", 15, interval=0.1,
                               what="the idle sink to be suspended")
                suspended += 1
            time.sleep(random.Random(i).uniform(0, 0.025))  # random phases of a 1024 cycle
            c, h = press_after_rest(rec, prog.trigger)
            captured.append(c)
            heard.append(h)
    finally:
        if prog is not None:
            prog.close()
        rec.close()
    key = "idle_graph" if passive else "held_graph"
    what = ("nothing else holds the graph (passive recorder)" if passive
            else "another client holds the graph at quantum 1024 (the recorder)")
    how = f"ZUMBO_AUDIO_IDLE_MS={idle_ms} build/bin/zumbo, one press per rest"
    if suspended:
        how += f", {suspended} of them with the sink suspended"
    figures.latency(f"first_after_rest_{key}", f"first press after a rest, {what}: capture",
                    captured, how)
    heard = [h for h in heard if h == h]
    if heard:
        figures.latency(f"first_after_rest_{key}_sink",
                        f"first press after a rest, {what}: the sink's cycle that took it",
                        heard, how + "; the capture's own cycle taken off")


def rest_costs(figures, stack, rec, zumbo, window, rests) -> None:
    daemon = stack.pids()["pipewire"]
    # The stream held: rest put off beyond the window.
    prog = Program(stack, zumbo, {"SDL_AUDIODRIVER": "", "ZUMBO_AUDIO_IDLE_MS": "3600000"})
    try:
        pw.press_to_sink(rec, prog.trigger)
        rec.wait_quiet(0.5)
        c = cost({"zumbo": prog.app.proc.pid, "pipewire": daemon}, window)
        figures.cost("held_zumbo", "stream held (ZUMBO_AUDIO_IDLE_MS=3600000): zumbo",
                     c["zumbo"], f"{window:g} s window")
        figures.cost("held_pipewire", "stream held: pipewire beside it", c["pipewire"],
                     f"{window:g} s window")
    finally:
        prog.close()

    # The default rest.
    prog = Program(stack, zumbo, {"SDL_AUDIODRIVER": ""})
    try:
        pw.press_to_sink(rec, prog.trigger)
        played = time.monotonic()
        e2e.wait_until(lambda: not stream_running(stack, prog.app.proc.pid), 30, interval=0.1,
                       what="the program's stream to rest")
        figures.notes.append(f"the default rest came {time.monotonic() - played:.1f} s after "
                             "the last sound (pw-dump: the stream no longer running)")
        figures.metric("rest_after_s", time.monotonic() - played, "s")
        c = cost({"zumbo": prog.app.proc.pid, "pipewire": daemon}, window)
        figures.cost("rest_zumbo", "at rest (default): zumbo", c["zumbo"], f"{window:g} s window")
        figures.cost("rest_pipewire", "at rest: pipewire beside it", c["pipewire"],
                     f"{window:g} s window")
        sizes = rec.chunk_frames(time.monotonic() - window)
        figures.notes.append(f"at rest the sink's chunks were {min(sizes)}..{max(sizes)} frames "
                             "(the graph's quantum with only the recorder holding it)")
    finally:
        prog.close()



def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--out", default=None)
    parser.add_argument("--presses", type=int, default=100)
    parser.add_argument("--window", type=float, default=10.0, help="seconds of idle measured")
    parser.add_argument("--rests", type=int, default=16)
    parser.add_argument("--only", choices=("latency", "idle", "first"), default=None)
    opts = parser.parse_args()
    build = os.path.abspath(opts.build)
    out = os.path.abspath(opts.out or os.path.join(build, "bench"))
    os.makedirs(out, exist_ok=True)
    zumbo = os.path.join(build, "bin", "zumbo")
    bench_side = os.path.join(build, "bin", "zumbo_bench_side")
    command = shlex.join(["python3", "bench/sound/sound_server_bench.py"] + sys.argv[1:])
    figures = Figures(command)
    print(f"# {command}", flush=True)
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print(f"# load average before: {load}", flush=True)
    figures.notes.append(f"load average before: {load}; {os.cpu_count()} cores; "
                         f"pipewire {subprocess.run(['pipewire', '--version'], capture_output=True, text=True).stdout.split()[-1]}")

    rng = random.Random(11)
    stack = pw.PipeWireStack()
    rec = pw.SinkRecorder(stack)
    try:
        if opts.only in (None, "latency"):
            bank = os.path.join(out, "sink-bank")
            subprocess.run([bench_side, "generate", bank], check=True, stdout=subprocess.DEVNULL)
            for key, what, env in (
                    ("program_native", "program, default route (the program's choice)",
                     {"SDL_AUDIODRIVER": ""}),
                    ("program_native_p64", "program, default route, period 64",
                     {"SDL_AUDIODRIVER": "", "ZUMBO_AUDIO_PERIOD": "64"}),
                    ("program_sdl_pipewire", "program, SDL's pipewire driver",
                     {"SDL_AUDIODRIVER": "pipewire"}),
                    ("program_pulse", "program, SDL pulseaudio via pipewire-pulse",
                     {"SDL_AUDIODRIVER": "pulseaudio"}),
                    ("program_alsa", "program, SDL alsa via the PipeWire ALSA plugin",
                     {"SDL_AUDIODRIVER": "alsa"})):
                try:
                    program_presses(figures, stack, rec, zumbo, key, what, env, opts.presses,
                                    rng)
                except Exception as exc:  # one route failing does not end the bench
                    print(f"# {what}: failed: {exc}", flush=True)
                    figures.notes.append(f"{what}: failed: {exc}")
            for side in ("ours", "peer"):
                for driver, period in (("pipewire", None), ("pipewire", 128),
                                       ("pulseaudio", None)):
                    if side == "ours" and period:
                        continue  # ours opens at 128 by default
                    try:
                        engine_presses(figures, stack, rec, bench_side, bank, side, driver,
                                       opts.presses, rng, period)
                    except Exception as exc:
                        print(f"# {side} on {driver}: failed: {exc}", flush=True)
                        figures.notes.append(f"{side} on {driver}: failed: {exc}")
        if opts.only in (None, "idle"):
            rest_costs(figures, stack, rec, zumbo, opts.window, opts.rests)
        if opts.only in (None, "idle", "first"):
            rec.close()
            rec = None
            # The program's default route, on each kind of rest.
            for passive in (False, True):
                first_presses_after_rest(figures, stack, zumbo, opts.rests, passive)
    finally:
        if rec is not None:
            rec.close()
        stack.close()
    with open(os.path.join(out, "sound_server.md"), "w") as f:
        f.write(figures.markdown())
    print(f"# report: {os.path.join(out, 'sound_server.md')}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
