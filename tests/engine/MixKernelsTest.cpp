// The vector mixing loops against the portable ones: the same bus, bit for
// bit, for any number of voices, mono and stereo, at unity or at a gain, and
// lengths that leave a remainder after the vector steps; and the same
// clipping verdict.

#include "engine/MixKernels.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace zumbo::engine::test {
namespace {

constexpr float kPcmScale = 1.0f / 32768.0f;

enum class Layout
{
    Stereo,
    Mono,
    Alternating // stereo, mono, stereo, ...
};

const char *nameOf(Layout layout)
{
    switch (layout) {
    case Layout::Stereo:
        return "stereo";
    case Layout::Mono:
        return "mono";
    case Layout::Alternating:
        return "mixed";
    }
    return "?";
}

// 16-bit samples spread over the whole range, the extremes included; or,
// `quiet`, over a range that `voices` of them cannot sum beyond.
std::vector<std::int16_t> noise(std::size_t count, std::uint32_t seed, bool quiet, int voices)
{
    std::vector<std::int16_t> out(count);
    std::uint32_t x = seed * 2654435761u + 1u;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        const auto full = static_cast<std::int16_t>(x >> 16);
        out[i] = quiet ? static_cast<std::int16_t>(full / voices) : full;
    }
    if (count > 1 && !quiet) {
        out[0] = std::numeric_limits<std::int16_t>::min();
        out[count - 1] = std::numeric_limits<std::int16_t>::max();
    }
    return out;
}

struct Bus
{
    std::vector<float> samples;
    bool over = false;
};

// Gains a loudness-matched pad plays at: a cut of 20 dB, 3 dB and the
// largest raise (6 dB), none a power of two, so every product rounds.
constexpr float kGains[] = {0.1f, 0.70794576f, 1.9952623f};

// Mixes `voices` voices of `frames` frames with `kernels`, the way the mixer
// does: from silence, one voice after another, then scaled. With `gained`,
// the voices play at the gains above in turn. The bus starts at an offset of
// one float so that the vector loads are unaligned.
Bus mix(const MixKernels &kernels, int voices, Layout layout, std::size_t frames, bool quiet,
        bool gained = false)
{
    std::vector<float> storage(2 * frames + 1, 0.0f);
    float *out = storage.data() + 1;
    for (int v = 0; v < voices; ++v) {
        const bool stereo =
            layout == Layout::Stereo || (layout == Layout::Alternating && v % 2 == 0);
        const std::vector<std::int16_t> in =
            noise((stereo ? 2 : 1) * frames + 1, static_cast<std::uint32_t>(v), quiet, voices);
        // From the second sample on: unaligned input as well.
        if (gained) {
            const float gain = kGains[static_cast<std::size_t>(v) % std::size(kGains)];
            (stereo ? kernels.addStereoGain : kernels.addMonoGain)(out, in.data() + 1, frames,
                                                                   gain);
        } else {
            (stereo ? kernels.addStereo : kernels.addMono)(out, in.data() + 1, frames);
        }
    }
    Bus bus;
    bus.over = kernels.scale(out, 2 * frames, kPcmScale);
    bus.samples.assign(out, out + 2 * frames);
    return bus;
}

// The largest difference between the two buses, in 16-bit steps.
double largestStep(const Bus &a, const Bus &b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        worst =
            std::max(worst, std::fabs(static_cast<double>(a.samples[i]) - b.samples[i]) * 32768.0);
    }
    return worst;
}

TEST(MixKernelsTest, BestIsAvx2WhereTheProcessorHasIt)
{
    const MixKernels *avx2 = avx2MixKernels();
    EXPECT_STREQ(bestMixKernels().name, avx2 != nullptr ? "avx2" : "portable");
    EXPECT_STREQ(portableMixKernels().name, "portable");
}

TEST(MixKernelsTest, VectorBusIsBitIdenticalToThePortableOne)
{
    const MixKernels *avx2 = avx2MixKernels();
    if (avx2 == nullptr) {
        GTEST_SKIP() << "no AVX2 on this processor: only the portable loops run";
    }
    const int voiceCounts[] = {1, 2, 3, 26, 78, 512};
    const Layout layouts[] = {Layout::Stereo, Layout::Mono, Layout::Alternating};
    const std::size_t lengths[] = {0, 1, 7, 8, 15, 16, 17, 31, 127, 128, 129, 255, 256, 1021};
    std::string table = "voices layout frames level: largest difference in 16-bit steps\n";
    for (const int voices : voiceCounts) {
        for (const Layout layout : layouts) {
            for (const std::size_t frames : lengths) {
                for (const int variant : {0, 1, 2}) {
                    const bool quiet = variant == 1;
                    const bool gained = variant == 2;
                    SCOPED_TRACE(std::to_string(voices) + " voices, " + nameOf(layout) + ", " +
                                 std::to_string(frames) + " frames" + (quiet ? ", quiet" : "") +
                                 (gained ? ", at gains" : ""));
                    const Bus portable =
                        mix(portableMixKernels(), voices, layout, frames, quiet, gained);
                    const Bus vector = mix(*avx2, voices, layout, frames, quiet, gained);
                    ASSERT_EQ(vector.samples.size(), portable.samples.size());
                    const double step = largestStep(vector, portable);
                    EXPECT_EQ(std::memcmp(vector.samples.data(), portable.samples.data(),
                                          portable.samples.size() * sizeof(float)),
                              0)
                        << "differs by up to " << step << " steps";
                    EXPECT_EQ(vector.over, portable.over);
                    if (frames > 0 && quiet) {
                        EXPECT_FALSE(portable.over) << "a quiet mix stays within full scale";
                    }
                    if (frames == 17 || frames == 1021) {
                        char line[96];
                        std::snprintf(line, sizeof line, "%6d %-7s %5zu %-5s: %g%s\n", voices,
                                      nameOf(layout), frames,
                                      quiet ? "quiet" : (gained ? "gains" : "loud"), step,
                                      vector.over ? " (over full scale)" : "");
                        table += line;
                    }
                }
            }
        }
    }
    // What the test saw, for the record: 0 everywhere means bit-exact.
    std::printf("%s", table.c_str());
}

// The gain loops against plain arithmetic: each sample times the gain,
// rounded, then added; and a gain of 1 gives the unity loops' bus.
TEST(MixKernelsTest, GainLoopsAddEachSampleTimesTheGain)
{
    std::vector<const MixKernels *> sets{&portableMixKernels()};
    if (const MixKernels *avx2 = avx2MixKernels()) {
        sets.push_back(avx2);
    }
    constexpr std::size_t kFrames = 37;
    const std::vector<std::int16_t> in = noise(2 * kFrames, 5, false, 1);
    for (const MixKernels *kernels : sets) {
        for (const float gain : {kGains[0], kGains[1], kGains[2], 1.0f}) {
            SCOPED_TRACE(std::string(kernels->name) + " at gain " + std::to_string(gain));
            std::vector<float> stereo(2 * kFrames, 0.25f);
            std::vector<float> mono(2 * kFrames, 0.25f);
            kernels->addStereoGain(stereo.data(), in.data(), kFrames, gain);
            kernels->addMonoGain(mono.data(), in.data(), kFrames, gain);
            for (std::size_t i = 0; i < 2 * kFrames; ++i) {
                const volatile float product = static_cast<float>(in[i]) * gain;
                ASSERT_EQ(stereo[i], 0.25f + product) << "sample " << i;
                const volatile float monoProduct = static_cast<float>(in[i / 2]) * gain;
                ASSERT_EQ(mono[i], 0.25f + monoProduct) << "sample " << i;
            }
            if (gain == 1.0f) {
                std::vector<float> unity(2 * kFrames, 0.25f);
                kernels->addStereo(unity.data(), in.data(), kFrames);
                EXPECT_EQ(std::memcmp(unity.data(), stereo.data(), unity.size() * sizeof(float)),
                          0);
            }
        }
    }
}

TEST(MixKernelsTest, ClippingVerdictMatchesWhereverTheSampleLies)
{
    const MixKernels *avx2 = avx2MixKernels();
    if (avx2 == nullptr) {
        GTEST_SKIP() << "no AVX2 on this processor: only the portable loops run";
    }
    struct Case
    {
        const char *name;
        float value; // before the scale
        bool over;
    };
    const Case cases[] = {
        {"exactly full scale", 32768.0f, false},
        {"negative full scale", -32768.0f, false},
        {"one step above", 32769.0f, true},
        {"one step below negative full scale", -32769.0f, true},
        {"infinity", std::numeric_limits<float>::infinity(), true},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), true},
        {"negative NaN", -std::numeric_limits<float>::quiet_NaN(), true},
    };
    constexpr std::size_t kCount = 37; // two vector steps and a remainder
    for (const Case &c : cases) {
        for (std::size_t at = 0; at < kCount; ++at) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
            std::vector<float> a(kCount, 1000.0f);
            a[at] = c.value;
            std::vector<float> b = a;
            EXPECT_EQ(portableMixKernels().scale(a.data(), kCount, kPcmScale), c.over);
            EXPECT_EQ(avx2->scale(b.data(), kCount, kPcmScale), c.over);
            EXPECT_EQ(std::memcmp(a.data(), b.data(), kCount * sizeof(float)), 0);
        }
    }
}

} // namespace
} // namespace zumbo::engine::test
