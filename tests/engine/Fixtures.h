#pragma once

// Test fixtures for the engine: an engine on the offline device, and
// measurements taken on its output. Sound files come from tests/support.

#include "engine/Bass.h"
#include "engine/OfflineDevice.h"
#include "support/OfflineOutput.h"
#include "support/ScratchDir.h"
#include "support/WavFile.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zumbo::engine::test {

using zumbo::test::ScratchDir;
using zumbo::test::Tone;
using zumbo::test::writeFloat;
using zumbo::test::writeLevel;
using zumbo::test::writePcm16;
using zumbo::test::writeTone;

// Loads `path` the way the bank store does: its bytes as the name, max 3,
// steal flag.
HSAMPLE loadLikeTheStore(Bass &bass, const std::string &path, std::uint32_t max = 3);

// An engine running on an offline device at 44100 Hz.
struct OfflineEngine
{
    OfflineEngine();
    zumbo::test::OfflineOutput output; // before the engine it serves
    Bass bass;
    OfflineDevice &device();
    // Plays a new channel of `sample` and returns the channel.
    HCHANNEL trigger(HSAMPLE sample);
};

// One channel (0 left, 1 right) of interleaved stereo output.
std::vector<float> channelOf(const std::vector<float> &stereo, int channel);
// Root mean square of samples [from, to).
double rms(const std::vector<float> &x, std::size_t from, std::size_t to);
// Index one past the last sample whose magnitude exceeds `threshold`.
std::size_t soundingLength(const std::vector<float> &x, float threshold = 1e-3f);
// Frequency from the first and last rising zero crossings in [from, to).
double measureFrequency(const std::vector<float> &x, int rate, std::size_t from, std::size_t to);

} // namespace zumbo::engine::test
