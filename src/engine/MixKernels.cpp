/*
 * Adds 16-bit samples into an interleaved stereo float buffer, with or without a gain, and scales
 * such a buffer while reporting whether anything exceeds full scale. The same five operations
 * exist as plain loops and, on x86-64, as AVX2 loops, each set gathered in a table of function
 * pointers. bestMixKernels() picks a table on its first call and keeps it. The add kernels
 * accumulate in 16-bit units, so the buffer must hold valid values beforehand, and the scale has
 * to map the sum to a range where full scale is 1.
 */
#include "engine/MixKernels.h"

#include <bit>

#if defined(__x86_64__) && defined(__GNUC__)
// The target attribute lets single functions use AVX2 without the whole file being built for it.
// Running one on a CPU without AVX2 raises an illegal instruction, so kAvx2 is only handed out
// after the check in avx2MixKernels().
#define ZUMBO_HAVE_AVX2_KERNELS 1
#include <immintrin.h>
#endif

namespace zumbo::engine {

namespace {

// Magnitude bits of 1.0f: a sample whose magnitude bits exceed it clips, and
// NaN's exceed it too.
constexpr std::uint32_t kFullScaleBits = 0x3f800000u;
constexpr std::uint32_t kMagnitudeMask = 0x7fffffffu;

void addStereoPortable(float *__restrict out, const std::int16_t *__restrict in,
                       std::size_t frames) noexcept
{
    for (std::size_t i = 0; i < 2 * frames; ++i) {
        out[i] += static_cast<float>(in[i]);
    }
}

void addMonoPortable(float *__restrict out, const std::int16_t *__restrict in,
                     std::size_t frames) noexcept
{
    for (std::size_t i = 0; i < frames; ++i) {
        const auto x = static_cast<float>(in[i]);
        out[2 * i] += x;
        out[2 * i + 1] += x;
    }
}

// The product is rounded before the addition, as in the vector loops: this
// file is built with contraction off, so no fused multiply-add creeps in.
void addStereoGainPortable(float *__restrict out, const std::int16_t *__restrict in,
                           std::size_t frames, float gain) noexcept
{
    for (std::size_t i = 0; i < 2 * frames; ++i) {
        const float x = static_cast<float>(in[i]) * gain;
        out[i] += x;
    }
}

void addMonoGainPortable(float *__restrict out, const std::int16_t *__restrict in,
                         std::size_t frames, float gain) noexcept
{
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = static_cast<float>(in[i]) * gain;
        out[2 * i] += x;
        out[2 * i + 1] += x;
    }
}

bool scalePortable(float *out, std::size_t count, float scale) noexcept
{
    std::uint32_t over = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = out[i] * scale;
        out[i] = x;
        // Gathered with OR instead of an early exit, as the remaining samples have to be scaled
        // anyway. Exactly 1.0 or -1.0 does not count; 40000 scaled by 1/32768 gives 1.22 and does,
        // and stays in the buffer unclamped.
        over |= static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(x) & kMagnitudeMask) >
                                           kFullScaleBits);
    }
    return over != 0;
}

// Filled by position, so the order must follow the members of MixKernels; a swapped stereo and
// mono entry would still compile.
constexpr MixKernels kPortable{&addStereoPortable,   &addMonoPortable, &addStereoGainPortable,
                               &addMonoGainPortable, &scalePortable,   "portable"};

#ifdef ZUMBO_HAVE_AVX2_KERNELS

// Eight 16-bit samples at `in` as floats.
__attribute__((target("avx2"))) inline __m256 load8(const std::int16_t *in)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(v));
}

__attribute__((target("avx2"))) inline void add8(float *out, __m256 x)
{
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), x));
}

__attribute__((target("avx2"))) void
addStereoAvx2(float *__restrict out, const std::int16_t *__restrict in, std::size_t frames) noexcept
{
    const std::size_t count = 2 * frames;
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256 a = load8(in + i);
        const __m256 b = load8(in + i + 8);
        add8(out + i, a);
        add8(out + i + 8, b);
    }
    // Finishes what does not fill a block: 11 frames are 22 samples, 16 done above and 6 here.
    for (; i < count; ++i) {
        out[i] += static_cast<float>(in[i]);
    }
}

__attribute__((target("avx2"))) void
addMonoAvx2(float *__restrict out, const std::int16_t *__restrict in, std::size_t frames) noexcept
{
    std::size_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        // Each sample twice, left and right, before widening.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // For samples a to h, low becomes a a b b c c d d and high e e f f g g h h, so eight mono
        // samples fill sixteen stereo slots in order.
        const __m128i low = _mm_unpacklo_epi16(v, v);
        const __m128i high = _mm_unpackhi_epi16(v, v);
        add8(out + 2 * i, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(low)));
        add8(out + 2 * i + 8, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(high)));
    }
    for (; i < frames; ++i) {
        const auto x = static_cast<float>(in[i]);
        out[2 * i] += x;
        out[2 * i + 1] += x;
    }
}

__attribute__((target("avx2"))) void addStereoGainAvx2(float *__restrict out,
                                                       const std::int16_t *__restrict in,
                                                       std::size_t frames, float gain) noexcept
{
    const __m256 factor = _mm256_set1_ps(gain);
    const std::size_t count = 2 * frames;
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256 a = _mm256_mul_ps(load8(in + i), factor);
        const __m256 b = _mm256_mul_ps(load8(in + i + 8), factor);
        add8(out + i, a);
        add8(out + i + 8, b);
    }
    // Both count and i are even, so the remainder is whole frames: with 11 frames, (22 - 16) / 2 =
    // 3.
    addStereoGainPortable(out + i, in + i, (count - i) / 2, gain);
}

__attribute__((target("avx2"))) void addMonoGainAvx2(float *__restrict out,
                                                     const std::int16_t *__restrict in,
                                                     std::size_t frames, float gain) noexcept
{
    const __m256 factor = _mm256_set1_ps(gain);
    std::size_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i low = _mm_unpacklo_epi16(v, v);
        const __m128i high = _mm_unpackhi_epi16(v, v);
        add8(out + 2 * i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(low)), factor));
        add8(out + 2 * i + 8,
             _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(high)), factor));
    }
    // The output advances two floats per input sample, hence 2 * i against i.
    addMonoGainPortable(out + 2 * i, in + i, frames - i, gain);
}

__attribute__((target("avx2"))) bool scaleAvx2(float *out, std::size_t count, float scale) noexcept
{
    const __m256 factor = _mm256_set1_ps(scale);
    const __m256i magnitude = _mm256_set1_epi32(static_cast<int>(kMagnitudeMask));
    const __m256i fullScale = _mm256_set1_epi32(static_cast<int>(kFullScaleBits));
    __m256i over = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256 a = _mm256_mul_ps(_mm256_loadu_ps(out + i), factor);
        const __m256 b = _mm256_mul_ps(_mm256_loadu_ps(out + i + 8), factor);
        _mm256_storeu_ps(out + i, a);
        _mm256_storeu_ps(out + i + 8, b);
        // Magnitude bits compare as signed integers: the sign bit is clear.
        const __m256i ma = _mm256_and_si256(_mm256_castps_si256(a), magnitude);
        const __m256i mb = _mm256_and_si256(_mm256_castps_si256(b), magnitude);
        // Each lane turns to all ones once a sample is over and stays so, since OR never clears
        // bits.
        over = _mm256_or_si256(over, _mm256_cmpgt_epi32(ma, fullScale));
        over = _mm256_or_si256(over, _mm256_cmpgt_epi32(mb, fullScale));
    }
    // Called before the vector flags are tested, because it also scales the leftover samples; as
    // the right side of the || it would be skipped after a clip.
    const bool tail = scalePortable(out + i, count - i, scale);
    return tail || _mm256_testz_si256(over, over) == 0;
}

constexpr MixKernels kAvx2{&addStereoAvx2,   &addMonoAvx2, &addStereoGainAvx2,
                           &addMonoGainAvx2, &scaleAvx2,   "avx2"};

#endif

const MixKernels &chooseMixKernels()
{
    const MixKernels *avx2 = avx2MixKernels();
    return avx2 != nullptr ? *avx2 : kPortable;
}

} // namespace

const MixKernels &portableMixKernels()
{
    return kPortable;
}

const MixKernels *avx2MixKernels()
{
#ifdef ZUMBO_HAVE_AVX2_KERNELS
    // Needed in case this runs before the runtime's own constructors, for example from a static
    // initialiser.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return &kAvx2;
    }
#endif
    return nullptr;
}

const MixKernels &bestMixKernels()
{
    // Initialised once, even when threads make the first call together; the reference stays valid
    // because both tables are static constants.
    static const MixKernels &best = chooseMixKernels();
    return best;
}

} // namespace zumbo::engine
