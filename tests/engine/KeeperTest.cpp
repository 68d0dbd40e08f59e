// The output kept by the engine's keeper, against a stand-in sound server:
// an output lost and regained, the rest after a quiet spell, and opens that
// fail or hang.

#include "Fixtures.h"
#include "engine/OutputKeeper.h"
#include "support/AllocationCounter.h"
#include "support/FakeServer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace zumbo::engine::test {
namespace {

using namespace std::chrono_literals;
using zumbo::test::FakeServer;

// What the keeper said, on its thread.
struct Heard
{
    mutable std::mutex lock;
    std::vector<std::string> lines;
    std::vector<bool> changes; // the listener's

    std::vector<std::string> linesNow() const
    {
        const std::lock_guard<std::mutex> hold(lock);
        return lines;
    }
    std::vector<bool> changesNow() const
    {
        const std::lock_guard<std::mutex> hold(lock);
        return changes;
    }
    bool said(const std::string &line) const
    {
        const std::vector<std::string> now = linesNow();
        return std::find(now.begin(), now.end(), line) != now.end();
    }
};

OutputOptions optionsFor(Heard &heard)
{
    OutputOptions options;
    options.idle = 60s;
    options.firstRetry = 10ms;
    options.lastRetry = 80ms;
    options.report = [&heard](const std::string &line) {
        const std::lock_guard<std::mutex> hold(heard.lock);
        heard.lines.push_back(line);
    };
    return options;
}

void listen(Bass &bass, Heard &heard)
{
    bass.setOutputListener([&heard](bool hasOutput) {
        const std::lock_guard<std::mutex> hold(heard.lock);
        heard.changes.push_back(hasOutput);
    });
}

HCHANNEL play(Bass &bass, HSAMPLE sample)
{
    const HCHANNEL channel = bass.BASS_SampleGetChannel(sample, 0);
    EXPECT_NE(bass.BASS_ChannelPlay(channel, 1), 0);
    return channel;
}

// Lets the devices render `periods` more periods.
bool renderMore(FakeServer &server, std::uint64_t periods)
{
    const std::uint64_t from = server.periods();
    return FakeServer::await([&] { return server.periods() >= from + periods; });
}

TEST(KeeperTest, LostOutputIsToldOnceReopenedAtItsRateAndWhatItCutOffIsDropped)
{
    struct Case
    {
        const char *name;
        void (*lose)(FakeServer &);
        void (*restore)(FakeServer &);
    };
    const Case cases[] = {
        {"the server goes away", [](FakeServer &s) { s.setUp(false); },
         [](FakeServer &s) { s.setUp(true); }},
        // A hung server: the callbacks stop and the device does not know.
        {"the server hangs", [](FakeServer &s) { s.setHung(true); },
         [](FakeServer &s) { s.setHung(false); }},
        {"it hangs, then goes",
         [](FakeServer &s) {
             s.setHung(true);
             s.setUp(false);
         },
         [](FakeServer &s) {
             s.setHung(false);
             s.setUp(true);
         }},
    };
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("long.wav"), 441000, 4096));
    ASSERT_TRUE(writeLevel(dir.file("short.wav"), 4410, 4096));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(48000);
        Heard heard;
        Bass bass(server.factory(), optionsFor(heard));
        listen(bass, heard);
        ASSERT_NE(bass.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
        // The first open takes the server's rate, and the mixer keeps it.
        ASSERT_FALSE(server.attempts().empty());
        EXPECT_EQ(server.attempts()[0].frequency, 44100u);
        EXPECT_FALSE(server.attempts()[0].exact);
        EXPECT_EQ(bass.outputRate(), 48000u);
        EXPECT_TRUE(bass.hasOutput());

        const HSAMPLE longSample = loadLikeTheStore(bass, dir.file("long.wav"));
        const HSAMPLE shortSample = loadLikeTheStore(bass, dir.file("short.wav"));
        ASSERT_NE(longSample, 0);
        ASSERT_NE(shortSample, 0);
        server.takeHeard();
        play(bass, longSample);
        ASSERT_TRUE(FakeServer::await([&] { return server.takeHeard(); }));

        c.lose(server);
        ASSERT_TRUE(FakeServer::await([&] { return heard.said(kOutputLostLine); }));
        EXPECT_FALSE(bass.hasOutput());
        // Presses go on answering while there is no output.
        for (int i = 0; i < 10; ++i) {
            play(bass, shortSample);
        }
        // It keeps trying.
        const std::size_t tried = server.attempts().size();
        ASSERT_TRUE(FakeServer::await([&] { return server.attempts().size() >= tried + 1; }));

        c.restore(server);
        ASSERT_TRUE(FakeServer::await([&] { return heard.said(kOutputBackLine); }));
        EXPECT_TRUE(bass.hasOutput());
        const FakeServer::Attempt last = server.attempts().back();
        EXPECT_TRUE(last.opened);
        EXPECT_EQ(last.frequency, 48000u);
        EXPECT_TRUE(last.exact);
        EXPECT_EQ(server.devicesOpen(), 1);

        // Neither the voice the loss cut off nor the presses meanwhile sound.
        server.takeHeard();
        ASSERT_TRUE(renderMore(server, 40));
        EXPECT_FALSE(server.takeHeard());
        // A new press does.
        play(bass, shortSample);
        EXPECT_TRUE(FakeServer::await([&] { return server.takeHeard(); }));

        EXPECT_EQ(heard.linesNow(), (std::vector<std::string>{kOutputLostLine, kOutputBackLine}));
        EXPECT_EQ(heard.changesNow(), (std::vector<bool>{false, true}));
        EXPECT_NE(bass.BASS_Free(), 0);
        EXPECT_EQ(server.devicesOpen(), 0);
    }
}

TEST(KeeperTest, QuietOutputRestsClosedAndTheNextPressReopensItWithoutAllocating)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("short.wav"), 2205, 4096));
    ASSERT_TRUE(writeLevel(dir.file("long.wav"), 26460, 4096)); // 0.6 s
    FakeServer server(48000);
    Heard heard;
    OutputOptions options = optionsFor(heard);
    options.idle = 150ms;
    Bass bass(server.factory(), options);
    ASSERT_NE(bass.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
    const HSAMPLE shortSample = loadLikeTheStore(bass, dir.file("short.wav"));
    const HSAMPLE longSample = loadLikeTheStore(bass, dir.file("long.wav"));

    // A sound longer than the idle time keeps the output open to its end.
    const auto started = std::chrono::steady_clock::now();
    play(bass, longSample);
    ASSERT_TRUE(FakeServer::await([&] { return server.devicesOpen() == 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms + options.idle);
    EXPECT_FALSE(bass.outputOpen());
    EXPECT_TRUE(bass.hasOutput()); // resting is not losing

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_FALSE(bass.outputOpen());
        server.takeHeard();
        const HCHANNEL channel = bass.BASS_SampleGetChannel(shortSample, 0);
        std::size_t allocations = 0;
        std::int32_t played = 0;
        {
            const zumbo::test::AllocationCounter counter;
            played = bass.BASS_ChannelPlay(channel, 1);
            allocations = counter.count();
        }
        EXPECT_NE(played, 0);
        if (zumbo::test::AllocationCounter::available()) {
            EXPECT_EQ(allocations, 0u);
        }
        // The press at rest sounds once the output is open again.
        EXPECT_TRUE(FakeServer::await([&] { return server.takeHeard(); }));
        EXPECT_TRUE(server.attempts().back().exact);
        EXPECT_EQ(server.attempts().back().frequency, 48000u);
        ASSERT_TRUE(FakeServer::await([&] { return server.devicesOpen() == 0; }));
    }
    EXPECT_TRUE(heard.linesNow().empty());
    EXPECT_EQ(server.closes(), 4);
}

TEST(KeeperTest, OpeningRetriesWithAGrowingWaitAndNeverHoldsTheCaller)
{
    FakeServer server(44100);
    Heard heard;
    Bass bass(server.factory(), optionsFor(heard));
    server.setUp(false);
    // BASS_Init gives up after its first attempt, and keeps nothing running.
    EXPECT_EQ(bass.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
    EXPECT_EQ(server.attempts().size(), 1u);
    EXPECT_FALSE(bass.hasOutput());
    EXPECT_EQ(bass.BASS_Free(), 0);

    // The two halves: the caller is never held, the keeper keeps trying.
    ASSERT_NE(bass.beginInit(-1, 44100), 0);
    EXPECT_EQ(bass.beginInit(-1, 44100), 0); // already under way
    ASSERT_TRUE(FakeServer::await([&] { return server.attempts().size() >= 7; }));
    EXPECT_FALSE(bass.initDone());
    const std::vector<FakeServer::Attempt> attempts = server.attempts();
    for (std::size_t i = 2; i < 7; ++i) {
        SCOPED_TRACE(i);
        // 10 ms, doubled each time, up to 80 ms.
        const auto wait = std::min(10ms * (1 << (i - 2)), 80ms);
        EXPECT_GE(attempts[i].at - attempts[i - 1].at, wait);
    }
    server.setUp(true);
    ASSERT_TRUE(FakeServer::await([&] { return bass.initDone(); }));
    // Output counts once the opened device has called back, a moment later.
    EXPECT_TRUE(FakeServer::await([&] { return bass.hasOutput(); }));
    EXPECT_EQ(bass.outputRate(), 44100u);
    // A start that finds no output at once is no loss: nothing is said.
    EXPECT_TRUE(heard.linesNow().empty());

    // An open that hangs holds only the keeper.
    EXPECT_NE(bass.BASS_Free(), 0);
    server.setHoldingOpens(true);
    ASSERT_NE(bass.beginInit(-1, 44100), 0);
    EXPECT_FALSE(bass.initDone());
    EXPECT_EQ(bass.BASS_SampleLoad(0, "any.wav", 0, 0, 1, 0), 0);
    server.setHoldingOpens(false);
    ASSERT_TRUE(FakeServer::await([&] { return bass.initDone(); }));
}

} // namespace
} // namespace zumbo::engine::test
