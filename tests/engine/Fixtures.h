#pragma once

// Test fixtures for the engine: files written on the fly with libsndfile,
// and measurements taken on the offline device's output.

#include "engine/Bass.h"
#include "engine/OfflineDevice.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zumbo::engine::test {

// A fresh folder, removed with everything in it at the end of the scope.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::filesystem::path &path() const { return m_path; }
    std::string file(const std::string &name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A sine tone per channel: channel c has amplitude amps[c] at `hz`.
struct Tone
{
    int rate = 44100;
    int frames = 22050;
    double hz = 1000.0;
    std::vector<double> amps{0.5};
};

// Writes `tone` in libsndfile `format` (SF_FORMAT_*); false when it cannot.
bool writeTone(const std::string &path, int format, const Tone &tone);
// Writes exact 16-bit frames (interleaved, `channels` wide) as a WAV file.
bool writePcm16(const std::string &path, int rate, int channels,
                const std::vector<std::int16_t> &samples);
// Writes float frames as a 32-bit float WAV file, unclamped.
bool writeFloat(const std::string &path, int rate, int channels, const std::vector<float> &samples);
// `frames` frames of a constant 16-bit level, mono.
bool writeLevel(const std::string &path, int frames, std::int16_t level, int rate = 44100);

// Loads `path` the way the bank store does: UTF-16 name, max 3, steal flag.
HSAMPLE loadLikeTheStore(Bass &bass, const std::string &path, std::uint32_t max = 3);

// An engine running on an offline device at 44100 Hz.
struct OfflineEngine
{
    OfflineEngine();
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
