// Playback through the seven operations, observed on the offline device's
// output: voice limits and stealing, voices ending, the limiter, 0 handles,
// and the engine's life cycle.

#include "Fixtures.h"
#include "LimiterCase.h"
#include "engine/Mixer.h"
#include "engine/PreparedSample.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>

namespace zumbo::engine::test {
namespace {

constexpr float kEighth = 4096.0f / 32768.0f; // 0.125, exact in 16 bits and in float

// The mean output level of the left channel over frames [from, to) of `out`.
float levelAt(const std::vector<float> &out, std::size_t from, std::size_t to)
{
    float sum = 0.0f;
    for (std::size_t f = from; f < to; ++f) {
        sum += out[2 * f];
    }
    return sum / static_cast<float>(to - from);
}

TEST(PlaybackTest, VersionAndInitAnswerAsStartUpExpects)
{
    zumbo::test::OfflineOutput output;
    Bass bass(output.factory());
    EXPECT_EQ(bass.BASS_GetVersion() >> 16, 0x0204u);
    EXPECT_EQ(bass.BASS_Free(), 0) << "not running yet";
    EXPECT_FALSE(bass.outputOpen());
    ASSERT_NE(bass.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
    ASSERT_NE(output.device(), nullptr);
    EXPECT_EQ(output.device()->sampleRate(), 44100u);
    EXPECT_TRUE(bass.outputOpen());
    EXPECT_EQ(bass.outputRate(), 44100u);
    EXPECT_EQ(bass.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0) << "already running";
    EXPECT_NE(bass.BASS_Free(), 0);
    EXPECT_FALSE(bass.outputOpen());
    EXPECT_EQ(bass.outputRate(), 0u);

    Bass noOutput([](std::uint32_t) { return std::unique_ptr<AudioDevice>(); });
    EXPECT_EQ(noOutput.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 10, 4096));
    EXPECT_EQ(loadLikeTheStore(noOutput, dir.file("a.wav")), 0) << "nothing loads without output";
}

TEST(PlaybackTest, FourthTriggerOfAMaxThreeSampleTakesOverTheFirstVoice)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("long.wav"), 1000, 4096));
    OfflineEngine engine;
    const HSAMPLE sample = loadLikeTheStore(engine.bass, dir.file("long.wav"), 3);
    ASSERT_NE(sample, 0);

    // Triggers at frames 0, 100, 200 and 300: all four channels are nonzero.
    std::vector<float> out;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(engine.trigger(sample), 0u);
        const std::vector<float> block = engine.device().render(100);
        out.insert(out.end(), block.begin(), block.end());
    }
    const std::vector<float> rest = engine.device().render(1200);
    out.insert(out.end(), rest.begin(), rest.end());

    EXPECT_FLOAT_EQ(levelAt(out, 250, 300), 3 * kEighth);
    EXPECT_FLOAT_EQ(levelAt(out, 300, 400), 3 * kEighth) << "never more than three at once";
    // Had the newest voice been taken over, only two would sound here, as the
    // first trigger ends at 1000. The first voice restarted at 300, so the
    // second (100) and third (200) end at 1100 and 1200, the fourth at 1300.
    EXPECT_FLOAT_EQ(levelAt(out, 1000, 1100), 3 * kEighth);
    EXPECT_FLOAT_EQ(levelAt(out, 1100, 1200), 2 * kEighth);
    EXPECT_FLOAT_EQ(levelAt(out, 1200, 1300), 1 * kEighth);
    EXPECT_FLOAT_EQ(levelAt(out, 1300, 1500), 0.0f);
}

TEST(PlaybackTest, StealingPicksTheOldestTriggerEvenWithinOneCallback)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 1000, 4096));
    OfflineEngine engine;
    const HSAMPLE sample = loadLikeTheStore(engine.bass, dir.file("a.wav"), 2);
    // Three triggers between two callbacks, as fast as a key repeat can come.
    const HCHANNEL first = engine.trigger(sample);
    const HCHANNEL second = engine.trigger(sample);
    const HCHANNEL third = engine.trigger(sample);
    EXPECT_NE(first, second);
    EXPECT_EQ(third, first);
    const HCHANNEL fourth = engine.trigger(sample);
    EXPECT_EQ(fourth, second);
    EXPECT_FLOAT_EQ(levelAt(engine.device().render(10), 0, 10), 2 * kEighth);
}

TEST(PlaybackTest, IndependentSamplesDoNotStealFromEachOther)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 1000, 4096)); // 0.125
    ASSERT_TRUE(writeLevel(dir.file("b.wav"), 1000, 1024)); // 0.03125
    OfflineEngine engine;
    const HSAMPLE a = loadLikeTheStore(engine.bass, dir.file("a.wav"), 3);
    const HSAMPLE b = loadLikeTheStore(engine.bass, dir.file("b.wav"), 3);
    for (int i = 0; i < 3; ++i) {
        engine.trigger(a);
        engine.trigger(b);
    }
    EXPECT_FLOAT_EQ(levelAt(engine.device().render(10), 0, 10), 3 * kEighth + 3 * 0.03125f);
    // Further triggers of a steal only from a.
    engine.trigger(a);
    engine.trigger(a);
    const std::vector<float> out = engine.device().render(1000);
    EXPECT_FLOAT_EQ(levelAt(out, 900, 990), 3 * kEighth + 3 * 0.03125f);
    EXPECT_FLOAT_EQ(levelAt(out, 990, 1000), 2 * kEighth);
}

TEST(PlaybackTest, AVoiceFreesItselfWhenItsSampleEnds)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 300, 4096));
    OfflineEngine engine;
    // max 1, no takeover: a second channel exists only once the first ended.
    const HSAMPLE sample = engine.bass.BASS_SampleLoad(0, dir.file("a.wav").c_str(), 0, 0, 1, 0);
    ASSERT_NE(sample, 0);
    const HCHANNEL channel = engine.bass.BASS_SampleGetChannel(sample, 0);
    ASSERT_NE(channel, 0u);
    ASSERT_NE(engine.bass.BASS_ChannelPlay(channel, 0), 0);
    EXPECT_EQ(engine.bass.BASS_SampleGetChannel(sample, 0), 0u) << "busy, and no takeover";
    std::vector<float> out = engine.device().render(256);
    EXPECT_EQ(engine.bass.BASS_SampleGetChannel(sample, 0), 0u);
    const std::vector<float> tail = engine.device().render(256);
    out.insert(out.end(), tail.begin(), tail.end());
    EXPECT_EQ(soundingLength(channelOf(out, 0)), 300u);
    EXPECT_EQ(engine.bass.BASS_SampleGetChannel(sample, 0), channel) << "ended, so free again";

    // Playing a still-sounding channel with restart 0 lets it carry on;
    // restart 1 starts it over.
    engine.bass.BASS_ChannelPlay(channel, 0);
    engine.device().render(200);
    engine.bass.BASS_ChannelPlay(channel, 0);
    EXPECT_EQ(soundingLength(channelOf(engine.device().render(300), 0)), 100u);
    engine.bass.BASS_ChannelPlay(channel, 0);
    engine.device().render(200);
    engine.bass.BASS_ChannelPlay(channel, 1);
    EXPECT_EQ(soundingLength(channelOf(engine.device().render(400), 0)), 300u);
}

TEST(PlaybackTest, TriggerSoundsInTheVeryNextFrame)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 1000, 4096));
    OfflineEngine engine;
    const HSAMPLE sample = loadLikeTheStore(engine.bass, dir.file("a.wav"));
    engine.device().render(77);
    engine.trigger(sample);
    EXPECT_EQ(engine.device().render(1)[0], kEighth);
}

TEST(PlaybackTest, ZeroAndStaleHandlesDoNothing)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 1000, 4096));
    OfflineEngine engine;
    const HSAMPLE sample = loadLikeTheStore(engine.bass, dir.file("a.wav"));
    const HCHANNEL channel = engine.bass.BASS_SampleGetChannel(sample, 0);
    ASSERT_NE(channel, 0u);
    EXPECT_NE(engine.bass.BASS_SampleFree(sample), 0);

    for (const HSAMPLE h : {HSAMPLE{0}, sample, HSAMPLE{12345}, HSAMPLE{-1}}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(engine.bass.BASS_SampleFree(h), 0);
        EXPECT_EQ(engine.bass.BASS_SampleGetChannel(h, 0), 0u);
    }
    for (const HCHANNEL c : {HCHANNEL{0}, channel, HCHANNEL{0xFFFFFFFF}}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(engine.bass.BASS_ChannelPlay(c, 0), 0);
    }
    EXPECT_EQ(soundingLength(engine.device().render(100), 0.0f), 0u);
}

TEST(PlaybackTest, HandlesStayDistinctAcrossFreesAndLoads)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 100, 4096));
    ASSERT_TRUE(writeLevel(dir.file("b.wav"), 100, 1024));
    OfflineEngine engine;
    const HSAMPLE a = loadLikeTheStore(engine.bass, dir.file("a.wav"));
    const HCHANNEL aChannel = engine.bass.BASS_SampleGetChannel(a, 0);
    engine.bass.BASS_SampleFree(a);
    const HSAMPLE b = loadLikeTheStore(engine.bass, dir.file("b.wav"));
    EXPECT_NE(a, b);
    // The freed sample's channel must not start the new sample.
    EXPECT_EQ(engine.bass.BASS_ChannelPlay(aChannel, 0), 0);
    EXPECT_EQ(soundingLength(engine.device().render(100), 0.0f), 0u);
}

TEST(PlaybackTest, LimiterIsTransparentBelowFullScaleAndStopsClipping)
{
    ScratchDir dir;
    // 0.75 full scale: one voice passes untouched, eight would sum to 6.
    ASSERT_TRUE(writeLevel(dir.file("loud.wav"), 4410, 24576));
    OfflineEngine engine;
    const HSAMPLE loud = loadLikeTheStore(engine.bass, dir.file("loud.wav"), 8);
    engine.trigger(loud);
    std::vector<float> out = engine.device().render(4410);
    for (const float x : out) {
        ASSERT_EQ(x, 0.75f);
    }
    for (int i = 0; i < 8; ++i) {
        engine.trigger(loud);
    }
    out = engine.device().render(4410);
    float peak = 0.0f;
    for (const float x : out) {
        ASSERT_FALSE(std::isnan(x));
        peak = std::max(peak, std::fabs(x));
    }
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.96f) << "limited to just under full scale, not squashed";
    // After the peak is gone, the limiter lets go again.
    engine.trigger(loud);
    engine.device().render(44100);
    engine.trigger(loud);
    EXPECT_EQ(engine.device().render(1)[0], 0.75f);
}

// A quiet tone under a burst of 25 full-scale square waves: the output stays
// within full scale, the gain settles within 5 ms and then holds steady (no
// pumping), and it is back to unity soon after the burst.
TEST(PlaybackTest, LimiterHoldsASteadyGainThroughABurstAndRecovers)
{
    ScratchDir dir;
    const BurstRender render = renderBurst(dir.path());
    ASSERT_FALSE(render.out.empty());
    for (const float x : render.out) {
        ASSERT_TRUE(std::isfinite(x));
        ASSERT_LE(std::fabs(x), 1.0f);
    }
    const std::vector<double> envelope = gainEnvelopeDb(render.out, render.dry);
    const EnvelopeFigures figures = envelopeFigures(envelope);
    EXPECT_LE(figures.maxStepDb, 3.0) << "gain change within 5 ms, after the first 5 ms";
    EXPECT_LT(figures.minGainDb, -20.0) << "25 full-scale waves must be turned down";
    EXPECT_GE(figures.recoveryMs, 0.0);
    EXPECT_LE(figures.recoveryMs, 300.0);
    // Before the burst the tone passes untouched: no added latency, no gain.
    const std::size_t before = static_cast<std::size_t>(BurstCase::kBurstStart * BurstCase::kRate);
    for (std::size_t i = 0; i < 2 * before; ++i) {
        ASSERT_EQ(render.out[i], render.dry[i]) << "frame " << i / 2;
    }
    // And after it, once recovered, untouched again.
    const std::size_t tail = render.out.size() - 2 * 4410;
    for (std::size_t i = tail; i < render.out.size(); ++i) {
        ASSERT_EQ(render.out[i], render.dry[i]) << "frame " << i / 2;
    }
}

TEST(PlaybackTest, FreeingWhilePlayingSilencesOnlyThatSample)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 44100, 4096));
    ASSERT_TRUE(writeLevel(dir.file("b.wav"), 44100, 1024));
    OfflineEngine engine;
    const HSAMPLE a = loadLikeTheStore(engine.bass, dir.file("a.wav"));
    const HSAMPLE b = loadLikeTheStore(engine.bass, dir.file("b.wav"));
    engine.trigger(a);
    engine.trigger(a);
    engine.trigger(b);
    engine.device().render(500);
    EXPECT_NE(engine.bass.BASS_SampleFree(a), 0);
    EXPECT_FLOAT_EQ(levelAt(engine.device().render(100), 0, 100), 0.03125f);
    // Reloading into the same slot, as a bank switch does, plays the new one.
    const HSAMPLE again = loadLikeTheStore(engine.bass, dir.file("a.wav"));
    engine.trigger(again);
    EXPECT_FLOAT_EQ(levelAt(engine.device().render(100), 0, 100), kEighth + 0.03125f);
}

TEST(PlaybackTest, FreeWhileVoicesSoundReleasesEverythingAndInitWorksAgain)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 44100, 4096));
    OfflineEngine engine;
    HSAMPLE a = loadLikeTheStore(engine.bass, dir.file("a.wav"));
    engine.trigger(a);
    engine.trigger(a);
    engine.device().render(100);
    // Freed but not yet rendered: its retirement is still queued.
    HSAMPLE b = loadLikeTheStore(engine.bass, dir.file("a.wav"));
    engine.bass.BASS_SampleFree(b);
    EXPECT_NE(engine.bass.BASS_Free(), 0);
    EXPECT_EQ(engine.bass.BASS_SampleGetChannel(a, 0), 0u);

    ASSERT_NE(engine.bass.BASS_Init(-1, 48000, 0, nullptr, nullptr), 0);
    a = loadLikeTheStore(engine.bass, dir.file("a.wav"));
    ASSERT_NE(a, 0);
    engine.trigger(a);
    // Resampled now, so the step at the start rings; the level after it holds.
    EXPECT_NEAR(engine.device().render(100)[2 * 50], kEighth, 1e-4);
    // The destructor stops a running engine with voices sounding.
}

TEST(PlaybackTest, PreparedSampleIsAdoptedOnlyAtTheRateItWasMadeFor)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 100, 4096, 22050));
    OfflineEngine engine;
    auto prepared = engine.bass.prepare(dir.file("a.wav").c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->frames(), 200u);
    engine.bass.BASS_Free();
    engine.bass.BASS_Init(-1, 48000, 0, nullptr, nullptr);
    EXPECT_EQ(engine.bass.adopt(std::move(prepared)), 0);
    EXPECT_EQ(engine.bass.adopt(nullptr), 0);
    prepared = engine.bass.prepare(dir.file("a.wav").c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
    const HSAMPLE sample = engine.bass.adopt(std::move(prepared));
    ASSERT_NE(sample, 0);
    engine.trigger(sample);
    EXPECT_NEAR(static_cast<double>(soundingLength(channelOf(engine.device().render(500), 0))),
                100.0 * 48000 / 22050, 2.0);
}

TEST(PlaybackTest, StalledOutputDropsStartsWithoutAllocatingAndKeepsEveryRetirement)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("a.wav"), 1000, 4096));
    OfflineEngine engine;
    const HSAMPLE kept = loadLikeTheStore(engine.bass, dir.file("a.wav"));
    ASSERT_NE(kept, 0);
    // The output renders nothing from here on. Loads, starts and frees far
    // beyond what the queue holds: the starts that do not fit are dropped,
    // every retirement waits for its turn.
    const std::size_t capacity = Mixer::commandCapacity();
    for (std::size_t i = 0; i < 2 * capacity; ++i) {
        const HSAMPLE s = loadLikeTheStore(engine.bass, dir.file("a.wav"));
        ASSERT_NE(s, 0);
        engine.trigger(s);
        EXPECT_NE(engine.bass.BASS_SampleFree(s), 0);
    }
    EXPECT_EQ(engine.bass.retiredPending(), 2 * capacity);

    // A stalled press allocates and frees nothing, whatever is queued, and
    // its handles answer as usual.
    std::size_t allocations = 0;
    std::size_t frees = 0;
    int answered = 0;
    {
        const zumbo::test::AllocationCounter counter;
        for (int i = 0; i < 100; ++i) {
            const HCHANNEL channel = engine.bass.BASS_SampleGetChannel(kept, 0);
            answered += channel != 0 && engine.bass.BASS_ChannelPlay(channel, 1) != 0;
        }
        allocations = counter.count();
        frees = counter.frees();
    }
    if (zumbo::test::AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(frees, 0u);
    }
    EXPECT_EQ(answered, 100);

    // The output catches up: no dropped start sounds, and every freed sample
    // is deleted in the end (the sanitizer builds check each is deleted once).
    for (int round = 0; round < 8 && engine.bass.retiredPending() > 0; ++round) {
        engine.device().render(10);
        engine.bass.collectGarbage();
    }
    EXPECT_EQ(engine.bass.retiredPending(), 0u);
    EXPECT_FLOAT_EQ(levelAt(engine.device().render(50), 0, 50), 0.0f);
    // And the engine plays as before.
    engine.trigger(kept);
    EXPECT_FLOAT_EQ(levelAt(engine.device().render(50), 0, 50), kEighth);

    // Shutting down with retirements still waiting frees each sample once.
    for (std::size_t i = 0; i < 2 * capacity; ++i) {
        const HSAMPLE s = loadLikeTheStore(engine.bass, dir.file("a.wav"));
        engine.trigger(s);
        engine.bass.BASS_SampleFree(s);
    }
    EXPECT_NE(engine.bass.BASS_Free(), 0);
}

} // namespace
} // namespace zumbo::engine::test
