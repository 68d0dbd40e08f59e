#include "engine/Loudness.h"

#include <algorithm>
#include <cstdlib>
#include <ebur128.h>
#include <memory>
#include <vector>

namespace zumbo::engine {

namespace {

// The window is read back every 20 ms: the loudest window found lies within
// 10 ms of the true one, which misses at most 2.5 % of its energy (0.11 LU).
// Each reading sums the whole window, so a finer step costs more than the
// filtering itself.
constexpr std::uint32_t kHopsPerSecond = 50;
// After the last frame, a window's worth of silence, so that a hit at the
// very end is measured whole, as it is heard.
constexpr std::uint32_t kWindowMs = 400;

struct StateCloser
{
    void operator()(ebur128_state *s) const { ebur128_destroy(&s); }
};

} // namespace

Loudness measureLoudness(const std::int16_t *data, std::size_t frames, std::uint32_t channels,
                         std::uint32_t rate)
{
    Loudness result;
    if (data == nullptr || frames == 0 || rate == 0 || (channels != 1 && channels != 2)) {
        return result;
    }
    int peak = 0;
    for (std::size_t i = 0; i < frames * channels; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(data[i])));
    }
    result.peak = static_cast<float>(peak) / 32768.0f;
    if (peak == 0) {
        return result;
    }

    std::unique_ptr<ebur128_state, StateCloser> state(ebur128_init(channels, rate, EBUR128_MODE_M));
    if (!state) {
        return result;
    }
    if (channels == 1) {
        // Played on both speakers: BS.1770 sums the channels' power.
        ebur128_set_channel(state.get(), 0, EBUR128_DUAL_MONO);
    }
    // The window starts out silent, so a hit shorter than it is measured
    // over the whole window, as the ear would.
    const std::size_t hop = std::max<std::size_t>(rate / kHopsPerSecond, 1);
    double loudest = kSilentLufs;
    const auto measure = [&](const std::int16_t *at, std::size_t count) {
        if (ebur128_add_frames_short(state.get(), at, count) != EBUR128_SUCCESS) {
            return false;
        }
        double now = kSilentLufs;
        if (ebur128_loudness_momentary(state.get(), &now) == EBUR128_SUCCESS) {
            loudest = std::max(loudest, now);
        }
        return true;
    };
    for (std::size_t at = 0; at < frames; at += hop) {
        if (!measure(data + at * channels, std::min(hop, frames - at))) {
            return result;
        }
    }
    const std::vector<std::int16_t> silence(hop * channels, 0);
    const std::size_t tail = std::size_t{rate} * kWindowMs / 1000;
    for (std::size_t done = 0; done < tail; done += hop) {
        if (!measure(silence.data(), std::min(hop, tail - done))) {
            return result;
        }
    }
    result.lufs = loudest;
    return result;
}

} // namespace zumbo::engine
