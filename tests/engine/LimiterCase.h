#pragma once

// The limiter's hard case, shared by its unit test and the benchmark that
// plots it: a quiet 200 Hz tone under a burst of 25 full-scale square waves
// of unrelated pitches, all starting at once, rendered offline. The gain is
// read back as output over the unlimited sum of the same 16-bit samples.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace zumbo::engine::test {

struct BurstCase
{
    static constexpr int kRate = 44100;
    static constexpr double kToneHz = 200.0;
    static constexpr double kToneLevel = 0.05; // -26 dBFS
    static constexpr int kSquares = 25;
    static constexpr double kBurstStart = 0.2; // seconds
    static constexpr double kBurstLength = 0.5;
    static constexpr double kLength = 1.5;
    static constexpr std::size_t kEnvelopeFrames = 22; // the envelope's step, 0.5 ms
};

struct BurstRender
{
    std::vector<float> out; // what the engine played, stereo
    std::vector<float> dry; // the plain sum of the same samples, stereo
};

// Writes the case's files into `dir` and plays them through an engine on the
// offline device, at `masterGain` (set before the first sound, so taken at
// once). Empty on failure.
BurstRender renderBurst(const std::filesystem::path &dir, float masterGain = 1.0f);

// The gain in dB, one value per kEnvelopeFrames: in each step, output over
// input at the loudest input frame.
std::vector<double> gainEnvelopeDb(const std::vector<float> &out, const std::vector<float> &dry);

struct EnvelopeFigures
{
    double maxStepDb = 0.0; // largest gain change within 5 ms, from 5 ms into the burst to its end
    double minGainDb = 0.0; // deepest gain during the burst
    double recoveryMs = -1; // from the burst's end until the gain stays within 1 dB of unity
};

EnvelopeFigures envelopeFigures(const std::vector<double> &envelopeDb);

} // namespace zumbo::engine::test
