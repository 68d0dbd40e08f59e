#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: one short tone in each format the loader
meets in real banks, so that mutation starts from inputs that get deep into
the decoder rather than from noise.

    tests/fuzz/make_seeds.py [output folder]    (default: tests/fuzz/corpus)

WAV variants are written byte by byte here, so the seeds do not depend on
what an encoder chooses; Ogg Vorbis and MP3 go through libsndfile (the same
library the engine decodes with). Everything but the Ogg stream serial
numbers (random in libsndfile) comes out the same on every run; the set is
small enough to commit.
"""

import ctypes
import ctypes.util
import math
import os
import struct
import sys

RATE = 44100
FRAMES = 256


def tone(frames, channels, freq=440.0, rate=RATE, amp=0.5):
    """Interleaved floats: a sine on the left, a fifth above on the right."""
    out = []
    for i in range(frames):
        for c in range(channels):
            out.append(amp * math.sin(2 * math.pi * freq * (1 + 0.5 * c) * i / rate))
    return out


def wav_bytes(fmt_tag, bits, channels, samples, rate=RATE, extensible=False,
              claimed_frames=None):
    """A RIFF/WAVE file. `samples` are interleaved floats in -1..1."""
    width = bits // 8
    if fmt_tag == 3:
        data = b"".join(struct.pack("<f" if bits == 32 else "<d", s) for s in samples)
    elif bits == 8:
        data = bytes(int(round(s * 127)) + 128 for s in samples)
    else:
        full = (1 << (bits - 1)) - 1
        data = b"".join(int(round(s * full)).to_bytes(width, "little", signed=True)
                        for s in samples)
    block = channels * width
    if extensible:
        guid_tail = b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
        sub = struct.pack("<H", fmt_tag) + guid_tail
        mask = 0x4 if channels == 1 else 0x3
        fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, rate, rate * block, block, bits,
                          22, bits, mask) + sub
    else:
        fmt = struct.pack("<HHIIHH", fmt_tag, channels, rate, rate * block, block, bits)
    data_len = len(data) if claimed_frames is None else claimed_frames * block
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", data_len & 0xFFFFFFFF) + data
    if len(data) % 2:
        body += b"\x00"
    return b"RIFF" + struct.pack("<I", len(body)) + body


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                ("channels", ctypes.c_int), ("format", ctypes.c_int),
                ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


SF_FORMAT_OGG_VORBIS = 0x200000 | 0x0060
SF_FORMAT_MP3 = 0x230000 | 0x0082
SFM_WRITE = 0x20


def encode(path, fmt, channels, samples, rate=RATE):
    """Encodes interleaved floats with libsndfile (Ogg Vorbis, MP3)."""
    lib = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
    lib.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float),
                                    ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    info = SfInfo(0, rate, channels, fmt, 0, 0)
    handle = lib.sf_open(os.fsencode(path), SFM_WRITE, ctypes.byref(info))
    if not handle:
        raise RuntimeError(f"libsndfile cannot write {path}")
    buf = (ctypes.c_float * len(samples))(*samples)
    lib.sf_writef_float(handle, buf, len(samples) // channels)
    lib.sf_close(handle)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    os.makedirs(out, exist_ok=True)
    mono, stereo = tone(FRAMES, 1), tone(FRAMES, 2)
    seeds = {
        "pcm_u8_mono.wav": wav_bytes(1, 8, 1, mono),
        "pcm_s16_stereo.wav": wav_bytes(1, 16, 2, stereo),
        "pcm_s24_mono.wav": wav_bytes(1, 24, 1, mono),
        "pcm_s32_stereo.wav": wav_bytes(1, 32, 2, stereo),
        "float32_mono.wav": wav_bytes(3, 32, 1, mono),
        "float64_stereo.wav": wav_bytes(3, 64, 2, stereo),
        "wavex_s24_stereo.wav": wav_bytes(1, 24, 2, stereo, extensible=True),
        "wavex_float_mono.wav": wav_bytes(3, 32, 1, mono, extensible=True),
        # Other rates and channel counts take the resampling and mix-down paths.
        "pcm_s16_22050_mono.wav": wav_bytes(1, 16, 1, tone(FRAMES, 1, rate=22050), rate=22050),
        "pcm_s16_48000_4ch.wav": wav_bytes(1, 16, 4, tone(FRAMES, 4, rate=48000), rate=48000),
        "pcm_s16_one_frame.wav": wav_bytes(1, 16, 1, [0.25]),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    encode(os.path.join(out, "vorbis_mono.ogg"), SF_FORMAT_OGG_VORBIS, 1, tone(2048, 1))
    encode(os.path.join(out, "vorbis_stereo_22050.ogg"), SF_FORMAT_OGG_VORBIS, 2,
           tone(1024, 2, rate=22050), rate=22050)
    encode(os.path.join(out, "mp3_mono.mp3"), SF_FORMAT_MP3, 1, tone(2304, 1))
    encode(os.path.join(out, "mp3_stereo_48000.mp3"), SF_FORMAT_MP3, 2,
           tone(2304, 2, rate=48000), rate=48000)


if __name__ == "__main__":
    main()
