#pragma once

// Sound files for tests: 16-bit WAV bytes laid out by hand (so that a header
// may lie about its sizes), and tones in any format libsndfile writes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zumbo::test {

// A 16-bit PCM WAV file: a RIFF header, a 16-byte fmt chunk, one data chunk.
struct Pcm16Wav
{
    int rate = 44100;
    int channels = 1;
    std::vector<std::int16_t> samples; // interleaved frames
    // What the header claims, where it is not the truth.
    std::optional<std::uint32_t> riffSize;
    std::optional<std::uint32_t> dataSize;
};

// The file's bytes.
std::string wavBytes(const Pcm16Wav &wav);
// `frames` frames of one constant level, mono.
Pcm16Wav levelWav(int frames, std::int16_t level, int rate = 44100);

// Writes `bytes` to `path`, replacing it; false when it cannot.
bool writeBytes(const std::string &path, const std::string &bytes);
// Writes `levelWav(frames, level, rate)`; false when it cannot.
bool writeLevel(const std::string &path, int frames, std::int16_t level, int rate = 44100);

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
// Writes interleaved float frames in libsndfile `format`; false when it cannot.
bool writeSamples(const std::string &path, int format, int rate, int channels,
                  const std::vector<float> &samples);
// Writes float frames as a 32-bit float WAV file, unclamped.
bool writeFloat(const std::string &path, int rate, int channels, const std::vector<float> &samples);

} // namespace zumbo::test
