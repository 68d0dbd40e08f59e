#pragma once

// The mixer's inner loops: 16-bit voices summed into the float stereo bus,
// and the bus scaled to full scale with a note of whether anything clips.
//
// Each loop exists as portable C++ (the reference, and what machines without
// the vector units run) and, on x86-64, as AVX2 code chosen at run time when
// the processor has it. Both give bit-identical results: 16-bit to float is
// exact, each bus sample gets its voices added one by one in the same order,
// and the scale is a power of two. The gain loops round each product once,
// multiply then add (never fused), in the same order on both.

#include <cstddef>
#include <cstdint>

namespace zumbo::engine {

struct MixKernels
{
    // Adds `frames` interleaved stereo frames of `in` to the stereo bus `out`.
    void (*addStereo)(float *__restrict out, const std::int16_t *__restrict in,
                      std::size_t frames) noexcept;
    // Adds `frames` mono samples of `in` to both channels of the bus `out`.
    void (*addMono)(float *__restrict out, const std::int16_t *__restrict in,
                    std::size_t frames) noexcept;
    // The same, each input sample times `gain` first: one multiply per
    // sample, for a voice that plays at a gain other than 1.
    void (*addStereoGain)(float *__restrict out, const std::int16_t *__restrict in,
                          std::size_t frames, float gain) noexcept;
    void (*addMonoGain)(float *__restrict out, const std::int16_t *__restrict in,
                        std::size_t frames, float gain) noexcept;
    // Multiplies `count` samples of `out` by `scale` in place; true when any
    // result lies beyond full scale (magnitude above 1) or is NaN.
    bool (*scale)(float *out, std::size_t count, float scale) noexcept;
    // For reports and tests: "portable" or "avx2".
    const char *name;
};

// The portable loops.
const MixKernels &portableMixKernels();
// The AVX2 loops, or null when this build or this processor lacks them.
const MixKernels *avx2MixKernels();
// The fastest set this processor runs; decided once, on first use (call it
// before the audio thread starts).
const MixKernels &bestMixKernels();

} // namespace zumbo::engine
