"""The sound a test captures: SDL's disk driver's raw stream, read back and
analysed (tones, onsets, levels)."""

from __future__ import annotations

import array
import atexit
import math
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave
from e2e_base import *  # noqa: F401,F403
from e2e_base import _ere_escape, _kill, _read_line, _spawn  # noqa: F401

class AudioCapture:
    """Reads the raw float32 stereo 44100 Hz stream SDL's disk driver writes."""

    FRAME_BYTES = 4 * AUDIO_CHANNELS

    def __init__(self, path: str):
        self.path = path

    def frames(self) -> int:
        try:
            return os.path.getsize(self.path) // self.FRAME_BYTES
        except FileNotFoundError:
            return 0

    def _raw(self, start: int, end: int | None) -> array.array:
        data = array.array("f")
        try:
            with open(self.path, "rb") as f:
                f.seek(start * self.FRAME_BYTES)
                count = None if end is None else max(0, end - start) * self.FRAME_BYTES
                blob = f.read() if count is None else f.read(count)
        except FileNotFoundError:
            return data
        blob = blob[: len(blob) // self.FRAME_BYTES * self.FRAME_BYTES]
        data.frombytes(blob)
        if sys.byteorder != "little":
            data.byteswap()
        return data

    def read_stereo(self, start: int = 0, end: int | None = None):
        raw = self._raw(start, end)
        return raw[0::2], raw[1::2]

    def read(self, start: int = 0, end: int | None = None) -> array.array:
        """Mono (mean of left and right) samples of frames start..end."""
        raw = self._raw(start, end)
        return array.array("f", [(raw[i] + raw[i + 1]) * 0.5 for i in range(0, len(raw) - 1, 2)])

    def wait_frames(self, count: int, timeout: float = 10.0) -> int:
        return wait_until(lambda: self.frames() >= count and self.frames(), timeout,
                          what=f"{count} captured audio frames")

    def wait_for_tone(self, freq: float, after: int = 0, timeout: float = 5.0,
                      threshold: float = 0.05, window: float = 0.01) -> float:
        """Seconds from the start of the capture at which `freq` first sounds after frame `after`."""

        def found():
            onsets = tone_onsets(self.read(after), freq, AUDIO_RATE, window, threshold)
            return onsets[0] + after / AUDIO_RATE if onsets else None

        return wait_until(found, timeout, interval=0.05, what=f"a {freq:g} Hz tone in the capture")

    def wait_for_silence(self, span: float = 0.05, timeout: float = 10.0, level: float = 1e-4) -> int:
        """Waits until the last `span` seconds captured are all below `level`; returns frames()."""

        def quiet():
            end = self.frames()
            start = end - int(span * AUDIO_RATE)
            if start < 0:
                return None
            return end if peak(self.read(start, end)) < level else None

        return wait_until(quiet, timeout, interval=0.05, what="silence in the capture")

    def wait_for_sound(self, after: int = 0, timeout: float = 5.0, level: float = 1e-3) -> float:
        """Seconds from the start of the capture of the first sample above `level` after `after`."""

        def found():
            data = self.read(after)
            for i, v in enumerate(data):
                if abs(v) > level:
                    return (after + i) / AUDIO_RATE
            return None

        return wait_until(found, timeout, interval=0.05, what="sound in the capture")


def goertzel(samples, freq: float, rate: int = AUDIO_RATE) -> float:
    """Amplitude of the component at `freq` (a full-scale sine gives about 1.0)."""
    n = len(samples)
    if n == 0:
        return 0.0
    w = 2.0 * math.pi * freq / rate
    coeff = 2.0 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    return 2.0 * math.sqrt(max(power, 0.0)) / n


def tone_onsets(samples, freq: float, rate: int = AUDIO_RATE, window: float = 0.01,
                threshold: float = 0.05) -> list[float]:
    """Start times (s, from the first sample) of each stretch in which `freq` sounds.

    The signal is cut into windows of `window` seconds; a window sounds when
    the tone's amplitude there exceeds `threshold` and makes up most of the
    window's energy (so broadband noise or another tone does not count).
    The onset is refined to the first sample of that window above a tenth
    of the threshold.
    """
    size = max(8, int(window * rate))
    onsets = []
    sounding = False
    for start in range(0, len(samples) - size + 1, size):
        chunk = samples[start:start + size]
        amp = goertzel(chunk, freq, rate)
        # A pure sine of amplitude a has RMS a / sqrt(2).
        on = amp > threshold and amp / math.sqrt(2) > 0.5 * rms(chunk)
        if on and not sounding:
            first = start
            back = max(0, start - size)
            for i in range(back, start + size):
                if abs(samples[i]) > threshold * 0.1:
                    first = i
                    break
            onsets.append(first / rate)
        sounding = on
    return onsets


def rms(samples) -> float:
    if len(samples) == 0:
        return 0.0
    return math.sqrt(sum(x * x for x in samples) / len(samples))


def peak(samples) -> float:
    return max((abs(x) for x in samples), default=0.0)


def dbfs(value: float) -> float:
    return 20.0 * math.log10(value) if value > 0 else -math.inf
