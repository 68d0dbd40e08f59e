/*
 * Runs the engine on an offline device whose audio the tests pull by rendering, then reduces that
 * audio to figures. The measuring functions index single samples, not frames, so stereo output
 * goes through channelOf first.
 */
#include "Fixtures.h"

#include <cmath>

namespace zumbo::engine::test {

HSAMPLE loadLikeTheStore(Bass &bass, const std::string &path, std::uint32_t max)
{
    return bass.BASS_SampleLoad(0, path.c_str(), 0, 0, max, BASS_SAMPLE_OVER_POS);
}

OfflineEngine::OfflineEngine() : bass(output.factory())
{
    bass.BASS_Init(-1, 44100, 0, nullptr, nullptr);
}

OfflineDevice &OfflineEngine::device()
{
    return *output.device();
}

HCHANNEL OfflineEngine::trigger(HSAMPLE sample)
{
    const HCHANNEL channel = bass.BASS_SampleGetChannel(sample, 0);
    bass.BASS_ChannelPlay(channel, 0);
    return channel;
}

std::vector<float> channelOf(const std::vector<float> &stereo, int channel)
{
    std::vector<float> out(stereo.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = stereo[2 * i + static_cast<std::size_t>(channel)];
    }
    return out;
}

double rms(const std::vector<float> &x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    // An empty or reversed range gives 0 instead of dividing by zero.
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

std::size_t soundingLength(const std::vector<float> &x, float threshold)
{
    // Counting i one past the sample keeps the unsigned index from wrapping below zero.
    for (std::size_t i = x.size(); i > 0; --i) {
        if (std::fabs(x[i - 1]) > threshold) {
            return i;
        }
    }
    return 0;
}

double measureFrequency(const std::vector<float> &x, int rate, std::size_t from, std::size_t to)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // Interpolates between the two samples: -0.25 then 0.75 puts the crossing at i - 1 +
            // 0.25.
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) {
                first = t;
            }
            last = t;
            ++crossings;
        }
    }
    // A single crossing has last equal to first, so no period to divide by.
    if (crossings < 2) {
        return 0.0;
    }
    // N crossings span N - 1 periods: 11 over 1000 samples at 44100 give 441 Hz.
    return (crossings - 1) * rate / (last - first);
}

} // namespace zumbo::engine::test
