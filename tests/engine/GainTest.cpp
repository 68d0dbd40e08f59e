// The gain stages, rendered offline: each playback's own gain, fixed when it
// starts; the master gain after the limiter as a ceiling on the output's
// peak, with the limiter's timing kept under it; and the fades between
// master gains.

#include "Fixtures.h"
#include "LimiterCase.h"
#include "engine/Mixer.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace zumbo::engine::test {
namespace {

constexpr int kRate = 44100;
constexpr std::size_t kFiveMs = kRate / 200;

float dbToGain(double db)
{
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

double gainToDb(double gain)
{
    return 20.0 * std::log10(gain);
}

TEST(GainTest, EachPlaybackKeepsTheGainItsSampleHadWhenItStarted)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 44100, 4096)); // 0.125
    OfflineEngine engine;
    const HSAMPLE a = loadLikeTheStore(engine.bass, dir.file("a.wav"));
    ASSERT_NE(a, 0);

    ASSERT_NE(engine.bass.setSampleGain(a, 0.5f), 0);
    engine.trigger(a);
    EXPECT_EQ(engine.device().render(100)[0], 0.0625f);
    // A new gain leaves the sounding voice as it is...
    ASSERT_NE(engine.bass.setSampleGain(a, 2.0f), 0);
    for (const float x : engine.device().render(100)) {
        ASSERT_EQ(x, 0.0625f);
    }
    // ...and the next playback starts at it.
    engine.trigger(a);
    EXPECT_EQ(engine.device().render(1)[0], 0.0625f + 0.25f);
    // Back at 1, a playback sounds exactly as the file is.
    ASSERT_NE(engine.bass.setSampleGain(a, 1.0f), 0);
    engine.trigger(a);
    EXPECT_EQ(engine.device().render(1)[0], 0.0625f + 0.25f + 0.125f);

    EXPECT_EQ(engine.bass.setSampleGain(0, 0.5f), 0);
    EXPECT_EQ(engine.bass.setSampleGain(a + 1000, 0.5f), 0);
    EXPECT_EQ(engine.bass.setSampleGain(a, -0.5f), 0);
    EXPECT_EQ(engine.bass.setSampleGain(a, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(engine.bass.setSampleGain(a, std::numeric_limits<float>::infinity()), 0);
}

// The burst of 25 full-scale square waves over a quiet tone, under a
// ceiling: no sample above it, the limiter's gain still settles within 5 ms
// and holds (3 dB at most in any 5 ms), it recovers, and the tone before the
// burst is the dry tone times the ceiling, exactly.
TEST(GainTest, CeilingHoldsThroughASmashAndTheLimiterKeepsItsRulesUnderIt)
{
    for (const double ceilingDb : {-12.0, -40.0, -0.5}) {
        SCOPED_TRACE("ceiling " + std::to_string(ceilingDb) + " dBFS");
        const float ceiling = dbToGain(ceilingDb);
        ScratchDir dir;
        const BurstRender render = renderBurst(dir.path(), ceiling);
        ASSERT_FALSE(render.out.empty());
        float peak = 0.0f;
        for (const float x : render.out) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_LE(peak, ceiling);
        EXPECT_GT(peak, ceiling * 0.96f) << "the smash reaches the ceiling, not far below";

        std::vector<float> unscaled(render.out.size());
        std::transform(render.out.begin(), render.out.end(), unscaled.begin(),
                       [ceiling](float x) { return x / ceiling; });
        const EnvelopeFigures figures = envelopeFigures(gainEnvelopeDb(unscaled, render.dry));
        EXPECT_LE(figures.maxStepDb, 3.0) << "gain change within 5 ms, after the first 5 ms";
        EXPECT_LT(figures.minGainDb, -20.0);
        EXPECT_GE(figures.recoveryMs, 0.0);
        EXPECT_LE(figures.recoveryMs, 300.0);

        const auto before = static_cast<std::size_t>(BurstCase::kBurstStart * BurstCase::kRate);
        for (std::size_t i = 0; i < 2 * before; ++i) {
            ASSERT_EQ(render.out[i], render.dry[i] * ceiling) << "frame " << i / 2;
        }
    }
}

// The level of a steady sample while the master gain moves from 1 to the
// ceiling and back: evenly in decibels, never more than 3 dB in 5 ms, over
// 50 ms (longer for a ceiling so deep that 50 ms would be too fast), and
// then exactly at the new gain; unity again gives the file's samples.
TEST(GainTest, MasterGainFadesEvenlyInBothDirections)
{
    struct Case
    {
        double ceilingDb;
        double fadeMs; // expected
    };
    for (const Case c : {Case{-12.0, 50.0}, Case{-40.0, 40.0 / 3.0 * 5.0}, Case{-3.0, 50.0}}) {
        SCOPED_TRACE("ceiling " + std::to_string(c.ceilingDb) + " dBFS");
        const float ceiling = dbToGain(c.ceilingDb);
        ScratchDir dir;
        ASSERT_TRUE(writeLevel(dir.file("steady.wav"), 2 * kRate, 16384)); // 0.5
        OfflineEngine engine;
        const HSAMPLE steady = loadLikeTheStore(engine.bass, dir.file("steady.wav"));
        engine.trigger(steady);
        engine.device().render(1000);

        for (const bool entering : {true, false}) {
            SCOPED_TRACE(entering ? "down to the ceiling" : "back up to unity");
            const float from = entering ? 0.5f : 0.5f * ceiling;
            const float to = entering ? 0.5f * ceiling : 0.5f;
            engine.bass.setMasterGain(entering ? ceiling : 1.0f);
            const std::vector<float> left = channelOf(engine.device().render(kRate / 5), 0);
            // No step at the start: the first frame is within one frame's
            // share of the fade.
            EXPECT_NEAR(gainToDb(left[0] / from), 0.0, 0.05);
            std::size_t reached = left.size();
            for (std::size_t f = 0; f < left.size(); ++f) {
                if (f > 0) {
                    ASSERT_TRUE(entering ? left[f] <= left[f - 1] : left[f] >= left[f - 1])
                        << "frame " << f;
                }
                if (f >= kFiveMs) {
                    ASSERT_LE(std::fabs(gainToDb(left[f] / left[f - kFiveMs])), 3.0 + 1e-3)
                        << "frame " << f;
                }
                if (reached == left.size() && left[f] == to) {
                    reached = f;
                }
            }
            const double fadeMs = 1000.0 * static_cast<double>(reached) / kRate;
            EXPECT_NEAR(fadeMs, c.fadeMs, 0.1);
            for (std::size_t f = reached; f < left.size(); ++f) {
                ASSERT_EQ(left[f], to) << "frame " << f;
            }
            // Halfway through, halfway in decibels.
            const auto half = static_cast<std::size_t>(c.fadeMs / 2000.0 * kRate);
            EXPECT_NEAR(gainToDb(left[half] / from), gainToDb(to / from) / 2.0, 0.1);
        }
    }
}

// A ceiling set while nothing sounds applies from the very first frame of
// the next hit: the program can enter toddler mode before a child presses a
// key, and that key is never louder than the ceiling.
TEST(GainTest, MasterGainSetInSilenceHoldsFromTheNextHitsFirstFrame)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("hot.wav"), 4410, 32767));
    OfflineEngine engine;
    const HSAMPLE hot = loadLikeTheStore(engine.bass, dir.file("hot.wav"));
    engine.trigger(hot);
    engine.device().render(8820); // it plays out
    engine.bass.setMasterGain(0.25f);
    engine.device().render(100);
    engine.trigger(hot);
    const std::vector<float> out = engine.device().render(4410);
    const float expected = 0.25f * (32767.0f / 32768.0f);
    for (const float x : out) {
        ASSERT_EQ(x, expected);
    }
    // Out of range: clamped, the output never above unity, never silenced.
    engine.bass.setMasterGain(4.0f);
    engine.device().render(100);
    engine.trigger(hot);
    EXPECT_EQ(engine.device().render(1)[0], 32767.0f / 32768.0f);
    engine.bass.setMasterGain(0.0f);
    engine.device().render(4410);
    engine.trigger(hot);
    EXPECT_EQ(engine.device().render(1)[0], Mixer::kMinMasterGain * (32767.0f / 32768.0f));
}

} // namespace
} // namespace zumbo::engine::test
