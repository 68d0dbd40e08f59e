/*
 * Works out how strongly each input channel feeds left and right, then applies those weights to
 * interleaved float frames. foldWeights() turns speaker positions into two tables indexed by
 * channel, and foldFrames() runs each frame through them. Above two channels the tables need at
 * least inChannels entries, as nothing checks their length.
 */
#include "engine/ChannelFold.h"

#include <algorithm>
#include <sndfile.h>

namespace zumbo::engine {

namespace {

constexpr float kSide = 0.70710678f; // -3 dB, equal power

void weightsFor(int position, float &l, float &r)
{
    switch (position) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
        l = 1.0f, r = 0.0f;
        break;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
        l = 0.0f, r = 1.0f;
        break;
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        l = kSide, r = 0.0f;
        break;
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        l = 0.0f, r = kSide;
        break;
    case SF_CHANNEL_MAP_LFE:
        // The low-frequency channel is left out of the fold, so it takes no share of the scaling
        // in foldWeights() either.
        l = 0.0f, r = 0.0f;
        break;
    default: // centre, mono, or a position we cannot place
        l = kSide, r = kSide;
        break;
    }
}

// Clamped to full scale; NaN becomes silence.
inline float sanitize(float x)
{
    // NaN is the only value unequal to itself; the clamp below would let it through, since
    // comparisons with it are false.
    if (!(x == x)) {
        return 0.0f;
    }
    return std::clamp(x, -1.0f, 1.0f);
}

} // namespace

FoldWeights foldWeights(std::vector<int> map, bool known)
{
    if (!known) {
        // The WAVE order of speaker positions, which most untagged files follow.
        static constexpr int kWaveOrder[] = {SF_CHANNEL_MAP_FRONT_LEFT,
                                             SF_CHANNEL_MAP_FRONT_RIGHT,
                                             SF_CHANNEL_MAP_FRONT_CENTER,
                                             SF_CHANNEL_MAP_LFE,
                                             SF_CHANNEL_MAP_REAR_LEFT,
                                             SF_CHANNEL_MAP_REAR_RIGHT,
                                             SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
                                             SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
                                             SF_CHANNEL_MAP_REAR_CENTER,
                                             SF_CHANNEL_MAP_SIDE_LEFT,
                                             SF_CHANNEL_MAP_SIDE_RIGHT};
        // Channels past the eleventh get no position, and weightsFor() then puts them equally on
        // both sides.
        for (std::size_t i = 0; i < map.size(); ++i) {
            map[i] = i < std::size(kWaveOrder) ? kWaveOrder[i] : SF_CHANNEL_MAP_INVALID;
        }
    }
    FoldWeights w;
    w.left.resize(map.size());
    w.right.resize(map.size());
    float sumL = 0.0f;
    float sumR = 0.0f;
    for (std::size_t i = 0; i < map.size(); ++i) {
        weightsFor(map[i], w.left[i], w.right[i]);
        sumL += w.left[i];
        sumR += w.right[i];
    }
    // Scale so that the fold can never exceed full scale: a clean, slightly
    // quieter result beats a clipped one.
    const float norm = std::max({sumL, sumR, 1.0f});
    // For six untagged channels each sum is 1 + 0.707 + 0.707 = 2.414, so front weights drop to
    // 0.414 and centre and rear ones to 0.293. With norm at least 1, small sums are not boosted
    // and a sum of zero cannot divide.
    for (std::size_t i = 0; i < map.size(); ++i) {
        w.left[i] /= norm;
        w.right[i] /= norm;
    }
    return w;
}

void foldFrames(const FoldWeights &weights, std::size_t inChannels, const float *in,
                std::size_t frames, float *out)
{
    // The weights go unread here, so they may be empty.
    if (inChannels <= 2) {
        for (std::size_t i = 0; i < frames * inChannels; ++i) {
            out[i] = sanitize(in[i]);
        }
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        const float *frame = &in[f * inChannels];
        float l = 0.0f;
        float r = 0.0f;
        for (std::size_t c = 0; c < inChannels; ++c) {
            // Cleaned before summing: the weights bound the sum only for inputs within -1 to 1,
            // and one NaN would spoil the whole frame.
            const float x = sanitize(frame[c]);
            l += weights.left[c] * x;
            r += weights.right[c] * x;
        }
        out[2 * f] = l;
        out[2 * f + 1] = r;
    }
}

} // namespace zumbo::engine
