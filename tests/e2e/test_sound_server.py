"""The program against a real sound server: a private PipeWire stack
(pipewire_stack.py) with a null sink whose monitor is recorded.

What a press costs to reach the sink, what a mixer shows on each route, the
rest after a while of silence, a server killed and restarted, one that comes
late, one that hangs at start and none at all. Sample-exact checks of the
mix stay with SDL's disk driver in the other tests."""

from __future__ import annotations

import json
import os
import random
import signal
import sys
import time
import unittest

import pipewire_stack as pw
import test_shell_common as shell
import zumbo_e2e as e2e

LOST = "zumbo: sound output lost; trying again"
BACK = "zumbo: sound output is back"
NO_OUTPUT_TITLE = e2e.MAIN_WINDOW_TITLE + " (no sound output)"
SPLASH = "Loading..."
BOX_TITLE = "BASS error!"
BOX_TEXT = "Can't initialize digital sound system"

SHORT = 880.0   # A: a short blip, so the next press meets silence soon
LONG = 330.0    # L: four seconds, still sounding when the server goes
BANNER = (120 + 3780 / 2, 120 + 855 / 2)  # the middle of the banner, twips

# SDL_AUDIODRIVER per route; "" is the program's own choice (PipeWire first),
# "pipewire" SDL's own PipeWire driver.
ROUTES = {"native": "", "sdl-pipewire": "pipewire", "pulseaudio": "pulseaudio", "alsa": "alsa"}
ALSA_PLUGIN = "/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pipewire.so"


def alsa_route_missing() -> str | None:
    if not os.path.isfile(ALSA_PLUGIN):
        return "the PipeWire ALSA plugin (pipewire-alsa) is not installed"
    return None


class SoundServerCase(e2e.ZumboTestCase):
    """A display, a scratch folder and a private PipeWire stack (not started
    when the class says so)."""

    start_stack = True

    def setUp(self):
        super().setUp()
        self.stack = pw.PipeWireStack(start=self.start_stack)
        self.addCleanup(self.stack.close)
        self.recorder = None
        self.scratch.write_tone_bank(0, {"A": SHORT}, seconds=0.03, amplitude=0.5)
        self.scratch.write_tone(os.path.join(self.scratch.bank_dir(0), "L.wav"), LONG,
                                seconds=4.0, amplitude=0.5)
        if self.start_stack:
            self.record()

    def record(self) -> pw.SinkRecorder:
        """A fresh recorder of the sink (one dies with its server)."""
        if self.recorder is not None:
            self.recorder.close()
        self.recorder = pw.SinkRecorder(self.stack)
        self.addCleanup(self.recorder.close)
        return self.recorder

    def env(self, route: str = "", **extra) -> dict:
        env = self.stack.client_env()
        env["SDL_AUDIODRIVER"] = ROUTES[route] if route in ROUTES else route
        # The program's own rest time, as on a desktop (the harness puts it
        # off for the disk driver).
        env["ZUMBO_AUDIO_IDLE_MS"] = ""
        env.update(extra)
        return env

    def start_app(self, route: str = "native", args=(), wait=True, timeout=20.0, **extra):
        if wait:
            return self.start_zumbo(env=self.env(route, **extra), args=args, timeout=timeout)
        app = e2e.Zumbo.run_expecting_exit(self.display, self.scratch,
                                           env=self.env(route, **extra), args=args)
        self.addCleanup(app.stop)
        return app

    def presser(self) -> pw.KeyPresser:
        presser = pw.KeyPresser(self.display.name)
        self.addCleanup(presser.close)
        return presser

    def press_to_sink(self, presser: pw.KeyPresser, key: str = "a",
                      timeout: float = 5.0) -> float:
        """Seconds from the key's press to the arrival of the first chunk at
        the sink that holds its sound."""
        return pw.press_to_sink(self.recorder, lambda: presser.press(key), timeout)

    def assert_sounds(self, key: str = "a", timeout: float = 5.0) -> None:
        rec = self.recorder
        mark = rec.wait_quiet(0.02)
        self.display.key(key)
        rec.wait_for_sound(mark, timeout)

    def stream_nodes(self, app) -> dict:
        """The program's output stream nodes, {id: (state, props)}."""
        return {i: (state, props) for i, (state, props) in pw.nodes_of(self.stack,
                                                                         app.proc.pid).items()
                if props.get("media.class") == "Stream/Output/Audio"}

    def wait_line(self, app, line: str, count: int, timeout: float) -> float:
        """Waits until the program has printed `line` `count` times; returns when."""
        try:
            e2e.wait_until(lambda: app.log().count(line) >= count, timeout, interval=0.01,
                           what=f"{line!r} printed {count} time(s)")
        except TimeoutError as exc:
            raise AssertionError(f"{exc}; the program's output:\n{app.log()}") from None
        return time.monotonic()


def figures(name: str, values_ms) -> str:
    return (f"{name}: median {pw.percentile(values_ms, 50):.1f} / p90 "
            f"{pw.percentile(values_ms, 90):.1f} / max {max(values_ms):.1f} ms "
            f"over {len(values_ms)} presses")


class TestPlaying(SoundServerCase):
    def test_press_to_sink_latency_through_pipewire(self):
        app = self.start_app()
        shell.wait_started(app)
        presser = self.presser()
        self.press_to_sink(presser)  # the stream is up and running
        rng = random.Random(7)
        latencies = []
        for _ in range(40):
            # Presses at random phases of the graph's cycle, as a player's are.
            time.sleep(rng.uniform(0, 0.003))
            latencies.append(self.press_to_sink(presser) * 1000)
        print(figures("press-to-sink through PipeWire (native route)", latencies),
              file=sys.stderr)
        # Sanity only: the goals are the bench's.
        self.assertLess(pw.percentile(latencies, 50), 60)
        self.assertLess(max(latencies), 250)
        self.assertEqual(app.log().count(LOST), 0, app.log())

    def test_what_a_mixer_shows_on_each_route(self):
        for route in ROUTES:
            with self.subTest(route=route):
                if route == "alsa" and alsa_route_missing():
                    self.skipTest(alsa_route_missing())
                app = self.start_app(route)
                try:
                    # Playing, so that a stream is there on every route.
                    self.assert_sounds()

                    def stream():
                        found = self.stream_nodes(app)
                        return next(iter(found.values()))[1] if found else None

                    props = e2e.wait_until(stream, 5, what=f"the program's stream ({route})")
                    # As PipeWire's own mixers see it (PipeWire's key names).
                    shown = {key: props.get(key) for key in
                             ("application.name", "application.icon-name", "media.role",
                              "media.name")}
                    self.assertEqual(shown, {"application.name": "Zumbo",
                                             "application.icon-name": "org.example.Zumbo",
                                             "media.role": "Music",
                                             "media.name": "Drum pads"}, f"{route}: {props}")
                    # As a PulseAudio mixer sees it through pipewire-pulse
                    # (PulseAudio's names: icon_name, and roles in lower case).
                    inputs = json.loads(self.stack.run(["pactl", "--format=json", "list",
                                                        "sink-inputs"]))
                    self.assertEqual(len(inputs), 1, inputs)
                    pulse = inputs[0]["properties"]
                    shown = {key: pulse.get(key) for key in
                             ("application.name", "application.icon_name", "media.role",
                              "media.name")}
                    self.assertEqual(shown, {"application.name": "Zumbo",
                                             "application.icon_name": "org.example.Zumbo",
                                             "media.role": "music",
                                             "media.name": "Drum pads"}, f"{route}: {pulse}")
                finally:
                    app.stop()  # the next route's program must be the only one


class TestRest(SoundServerCase):
    IDLE_MS = 1500

    def test_rest_lets_go_of_the_graph_and_the_first_press_after_sounds(self):
        app = self.start_app(ZUMBO_AUDIO_IDLE_MS=str(self.IDLE_MS))
        shell.wait_started(app)
        presser = self.presser()
        rec = self.recorder
        # Playing: the program's stream runs, and the graph follows its quantum.
        self.press_to_sink(presser)
        played = time.monotonic()
        running = [i for i, (state, _) in self.stream_nodes(app).items() if state == "running"]
        self.assertTrue(running, f"no running stream while playing: {self.stream_nodes(app)}")
        held = min(rec.chunk_frames(played - 0.2), default=0)

        # At rest: the stream is gone or no longer running, and the graph is
        # back at its own quantum (1024 frames here) over a whole second.
        def resting():
            return all(state != "running" for state, _ in self.stream_nodes(app).values())

        e2e.wait_until(resting, self.IDLE_MS / 1000 + 5, interval=0.05,
                       what=f"the program's stream to rest: {self.stream_nodes(app)}")
        rested = time.monotonic()
        print(f"rest: stream let go {rested - played:.2f} s after the last sound "
              f"(ZUMBO_AUDIO_IDLE_MS={self.IDLE_MS}); quantum while playing {held} frames",
              file=sys.stderr)
        self.assertGreater(rested - played, self.IDLE_MS / 1000 * 0.8)

        def graph_free():
            since = time.monotonic() - 1.0
            sizes = rec.chunk_frames(since)
            return since > rested and sizes and min(sizes) >= 1024

        e2e.wait_until(graph_free, 5, interval=0.1,
                       what=f"the graph's own quantum; chunks {rec.chunk_frames(rested)[-20:]}")
        # Resting is not a loss: nothing printed, the title unchanged.
        self.assertEqual(app.log(), "")
        self.assertEqual(self.display.window_title(app.window), e2e.MAIN_WINDOW_TITLE)

        first = self.press_to_sink(presser)
        print(f"first press after rest: {first * 1000:.1f} ms press-to-sink", file=sys.stderr)
        self.assertLess(first, 0.5)


class TestServerLoss(SoundServerCase):
    def lose_and_regain(self, app, sig, times: int, toddler: bool = False,
                        route: str = "native") -> None:
        """Stops the stack with `sig` and starts it again; the program says so
        both ways, keeps going and sounds again within 2 s of the return. The
        `times`-th loss of this program."""
        if not self.stack.pids():  # an earlier case failed with the server down
            self.stack.start()
            self.record()
        rec = self.recorder
        mark = rec.wait_quiet(0.02)
        self.display.key("l")  # a long voice, still playing when the server goes
        rec.wait_for_sound(mark)
        self.stack.stop(sig)
        gone = time.monotonic()
        lost = self.wait_line(app, LOST, times, 5)
        label = f"{route}{' toddler' if toddler else ''} {signal.Signals(sig).name}"
        print(f"{label}: lost line {(lost - gone) * 1000:.0f} ms after the "
              f"server went", file=sys.stderr)
        self.assertLess(lost - gone, 1.5)
        self.assertTrue(app.running())
        if not toddler:
            e2e.wait_until(lambda: self.display.window_title(app.window) == NO_OUTPUT_TITLE,
                           2, what="the no-output title")
            # The pads still light.
            point = shell.fill_point(shell.pad_box("A"))
            shell.wait_pixel(app, point, shell.is_normal, "A's pad to be dark")
            self.display.key("a")
            shell.wait_pixel(app, point, shell.is_lit, "A's pad to light without output")
        else:
            # Toddler mode keeps its look.
            self.assertEqual(self.display.window_ids(NO_OUTPUT_TITLE, visible=False), [])
        for key in "aaa":  # presses that cannot sound are dropped
            self.display.key(key)

        self.stack.start()
        returned = time.monotonic()
        rec = self.record()
        # Back within 2 s of the server's return, with a press sounding.
        back = self.wait_line(app, BACK, times, 3)
        if not toddler:
            e2e.wait_until(lambda: self.display.window_title(app.window) == e2e.MAIN_WINDOW_TITLE,
                           2, what="the title without the no-output note")
        # The long voice cut off by the loss does not come back on its own.
        start = rec.frames()
        rec_end = start + int(0.3 * pw.SINK_RATE)
        e2e.wait_until(lambda: rec.frames() >= rec_end, 3, what="0.3 s at the sink")
        self.assertLess(rec.peak(start, rec_end), 1e-3, "a voice from before the loss came back")
        presser = self.presser()
        pressed = time.monotonic() - returned
        latency = self.press_to_sink(presser, timeout=2.0)
        print(f"{label}: back line {(back - returned) * 1000:.0f} ms after the server's return; "
              f"a press {pressed * 1000:.0f} ms after it (past 0.3 s of silence) sounded "
              f"{latency * 1000:.1f} ms later", file=sys.stderr)
        self.assertLess(back - returned, 2.0)
        self.assertEqual(app.log().count(LOST), times, app.log())
        self.assertEqual(app.log().count(BACK), times, app.log())

    def test_server_killed_and_restarted(self):
        app = self.start_app()
        shell.wait_started(app)
        self.assert_sounds()
        for times, sig in enumerate((signal.SIGTERM, signal.SIGKILL), start=1):
            with self.subTest(signal=signal.Signals(sig).name):
                self.lose_and_regain(app, sig, times)

    def test_server_killed_and_restarted_on_the_other_routes(self):
        for route in ("sdl-pipewire", "pulseaudio", "alsa"):
            with self.subTest(route=route):
                if route == "alsa" and alsa_route_missing():
                    self.skipTest(alsa_route_missing())
                app = self.start_app(route)
                try:
                    shell.wait_started(app)
                    self.assert_sounds()
                    self.lose_and_regain(app, signal.SIGKILL, 1, route=route)
                finally:
                    app.stop()  # the next route's program must be the only one

    def test_server_killed_and_restarted_in_toddler_mode(self):
        app = self.start_app(args=("--toddler",))
        self.display.find_window("Kid Mode!", timeout=10)
        shell.wait_started(app)
        app.refresh_window()
        self.display.wait_active(app.window)
        self.assert_sounds()
        self.lose_and_regain(app, signal.SIGKILL, 1, toddler=True)


class TestStartWithoutServer(SoundServerCase):
    start_stack = False
    GRACE_MS = 1500

    def test_no_server_at_all_gets_the_box_after_the_grace(self):
        launched = time.monotonic()
        app = self.start_app(wait=False, ZUMBO_AUDIO_GRACE_MS=str(self.GRACE_MS))
        box = self.display.find_window(BOX_TITLE, timeout=self.GRACE_MS / 1000 + 10)
        shown = time.monotonic()
        print(f"no server: the box after {(shown - launched) * 1000:.0f} ms "
              f"(ZUMBO_AUDIO_GRACE_MS={self.GRACE_MS})", file=sys.stderr)
        self.assertGreaterEqual(shown - launched, self.GRACE_MS / 1000)
        self.assertIn(BOX_TEXT, app.log())
        self.assertEqual(self.display.window_ids(e2e.MAIN_WINDOW_TITLE), [])
        self.display.activate(box)
        self.display.key("Return")
        self.assertEqual(app.wait_exit(10), 1)

    def test_server_that_appears_late(self):
        launched = time.monotonic()
        app = self.start_app(wait=False)
        self.display.find_window(SPLASH, timeout=20, visible=False)
        # The server comes 1.5 s after the program, as at log-in.
        time.sleep(max(0.0, launched + 1.5 - time.monotonic()))
        self.stack.start()
        self.record()
        app.wait_ready(15)
        shell.wait_started(app)
        self.assertEqual(self.display.window_ids(BOX_TITLE, visible=False), [])
        self.assert_sounds()
        self.assertEqual(self.display.window_title(app.window), e2e.MAIN_WINDOW_TITLE)


class TestHungServerAtStart(SoundServerCase):
    GRACE_MS = 2000

    def start_frozen(self):
        self.stack.freeze()
        self.addCleanup(self.stack.thaw)
        launched = time.monotonic()
        app = self.start_app(wait=False, ZUMBO_AUDIO_GRACE_MS=str(self.GRACE_MS))
        splash = self.display.find_window(SPLASH, timeout=20)
        return app, splash, launched

    def test_the_splash_stays_live(self):
        app, splash, _ = self.start_frozen()
        self.display.activate(splash)
        started = time.monotonic()
        self.display.key_down("ctrl+shift+F4")
        status = app.wait_exit(5)
        elapsed = time.monotonic() - started
        self.display.key_up("ctrl+shift+F4")
        print(f"hung server: Ctrl+Shift+F4 on the splash, {elapsed * 1000:.0f} ms to exit",
              file=sys.stderr)
        self.assertEqual(status, 0)
        self.assertLess(elapsed, 1.0)

    def test_a_server_hung_through_the_grace_is_no_output(self):
        app, _, launched = self.start_frozen()
        box = self.display.find_window(BOX_TITLE, timeout=self.GRACE_MS / 1000 + 10)
        shown = time.monotonic()
        print(f"hung server: the box after {(shown - launched) * 1000:.0f} ms "
              f"(ZUMBO_AUDIO_GRACE_MS={self.GRACE_MS})", file=sys.stderr)
        self.assertGreaterEqual(shown - launched, self.GRACE_MS / 1000)
        self.assertIn(BOX_TEXT, app.log())
        self.display.activate(box)
        self.display.key("Return")
        self.assertEqual(app.wait_exit(10), 1)

    def test_a_server_that_answers_within_the_grace_is_used(self):
        app, _, launched = self.start_frozen()
        time.sleep(max(0.0, launched + self.GRACE_MS / 1000 / 3 - time.monotonic()))
        self.stack.thaw()
        app.wait_ready(15)
        shell.wait_started(app)
        self.assertEqual(self.display.window_ids(BOX_TITLE, visible=False), [])
        self.assert_sounds()


if __name__ == "__main__":
    unittest.main()
