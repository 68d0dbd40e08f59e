#pragma once

// How loud a decoded sample sounds: the loudest 400 ms of it, K-weighted
// (the momentary loudness of ITU-R BS.1770, in LUFS), and its sample peak.
//
// The loudest momentary window, not the integrated loudness, because pads
// are short hits: most are shorter than one 400 ms block, where integrated
// loudness has no gated block to measure (or gates away all but the tail),
// and the 3 s short-term window would dilute a 100 ms hit by its length
// rather than by how loud it sounds. 400 ms is about the span over which the
// ear sums a sound's energy, so a hit is judged by its body, and a long
// sample by its loudest moment, which is the one that could startle.
//
// Thread-safe; made at load time, never on the audio thread.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace zumbo::engine {

// The loudness of silence, and of a sample that could not be measured.
inline constexpr double kSilentLufs = -std::numeric_limits<double>::infinity();

struct Loudness
{
    double lufs = kSilentLufs; // loudest 400 ms, K-weighted
    float peak = 0.0f;         // largest sample magnitude; full scale is 1
};

// Measures `frames` interleaved 16-bit frames (1 or 2 channels) at `rate`.
// A mono sample counts as it plays, on both speakers.
Loudness measureLoudness(const std::int16_t *data, std::size_t frames, std::uint32_t channels,
                         std::uint32_t rate);

} // namespace zumbo::engine
