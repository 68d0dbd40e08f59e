#pragma once

// Decoded frames brought to what a pad stores: mono stays mono, stereo
// stereo, and a file with more channels folds to stereo by where each of
// its speakers stands. Out-of-range decoder output (float files, damaged
// MP3 frames) is clamped on the way; NaN becomes silence.

#include <cstddef>
#include <vector>

namespace zumbo::engine {

// How much of each input channel goes to the left and to the right.
struct FoldWeights
{
    std::vector<float> left;
    std::vector<float> right;
};

// The weights for channels at `positions` (libsndfile's SF_CHANNEL_MAP_*
// values, one per channel); with `known` false the positions are taken to
// follow the WAVE order, as most untagged files do. The weights are scaled
// so that a fold never exceeds full scale.
FoldWeights foldWeights(std::vector<int> positions, bool known);

// Cleans `frames` frames of `inChannels` interleaved channels from `in` into
// `out`: as they are for one or two channels, folded with `weights` to
// stereo for more.
void foldFrames(const FoldWeights &weights, std::size_t inChannels, const float *in,
                std::size_t frames, float *out);

} // namespace zumbo::engine
