// The engine with a real audio thread: loading, triggering and freeing on
// this thread while another one mixes. Meant for the ASan and TSan builds,
// where a missing hand-over or an early delete shows up.

#include "Fixtures.h"
#include "engine/PreparedSample.h"
#include "engine/SchedAttr.h"
#include "engine/SdlDevice.h"
#include "engine/SpscQueue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sndfile.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zumbo::engine::test {
namespace {

// Renders on a thread of its own as fast as it can, like a sound card that
// never waits; stop() joins it.
class ThreadedDevice final : public AudioDevice
{
public:
    explicit ThreadedDevice(std::uint32_t rate) : m_rate(rate) {}
    ~ThreadedDevice() override { stop(); }

    std::uint32_t sampleRate() const override { return m_rate; }
    std::size_t periodFrames() const override { return 128; }
    void start(AudioSource &source) override
    {
        m_thread = std::thread([this, &source] {
            float buffer[2 * 128];
            while (!m_stop.load(std::memory_order_relaxed)) {
                source.render(buffer, 128);
                m_callbacks.fetch_add(1, std::memory_order_relaxed);
                std::this_thread::yield();
            }
        });
    }
    void stop() override
    {
        m_stop.store(true);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    std::uint64_t callbacks() const { return m_callbacks.load(std::memory_order_relaxed); }

private:
    std::uint32_t m_rate;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_callbacks{0};
};

// Waits, without a fixed sleep, until `done` holds or a generous deadline.
template <typename Condition> bool awaitCondition(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(ThreadTest, FreeingWhilePlayingAndFreeWhileVoicesSoundAreClean)
{
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("long.wav"), 44100, 4096));
    ASSERT_TRUE(writeLevel(dir.file("short.wav"), 64, 2048));
    ThreadedDevice *device = nullptr;
    Bass bass([&device](std::uint32_t rate) {
        auto d = std::make_unique<ThreadedDevice>(rate);
        device = d.get();
        return d;
    });
    for (int round = 0; round < 4; ++round) {
        ASSERT_NE(bass.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
        std::vector<HSAMPLE> loaded;
        for (int i = 0; i < 60; ++i) {
            const HSAMPLE s =
                loadLikeTheStore(bass, dir.file(i % 3 == 0 ? "short.wav" : "long.wav"));
            ASSERT_NE(s, 0);
            for (int t = 0; t < 4; ++t) {
                bass.BASS_ChannelPlay(bass.BASS_SampleGetChannel(s, 0), 0);
            }
            loaded.push_back(s);
            if (loaded.size() > 5) {
                // Let the audio thread mix the sample for a moment, then pull
                // it away from under it.
                const std::uint64_t seen = device->callbacks();
                ASSERT_TRUE(awaitCondition([&] { return device->callbacks() > seen + 2; }));
                EXPECT_NE(bass.BASS_SampleFree(loaded.front()), 0);
                loaded.erase(loaded.begin());
            }
        }
        // The short sample's voices end by themselves on the audio thread.
        const HSAMPLE once = bass.BASS_SampleLoad(0, dir.file("short.wav").c_str(), 0, 0, 1, 0);
        const HCHANNEL channel = bass.BASS_SampleGetChannel(once, 0);
        bass.BASS_ChannelPlay(channel, 0);
        EXPECT_TRUE(awaitCondition([&] { return bass.BASS_SampleGetChannel(once, 0) != 0; }));
        // Voices of the long samples are still sounding here.
        EXPECT_NE(bass.BASS_Free(), 0);
    }
}

TEST(ThreadTest, QueueKeepsOrderAcrossThreadsAndRefusesWhenFull)
{
    SpscQueue<std::uint64_t> queue(5); // rounds up to 8
    for (std::uint64_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(queue.tryPush(i));
    }
    EXPECT_FALSE(queue.tryPush(99));
    std::uint64_t value = 0;
    ASSERT_TRUE(queue.tryPop(value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(queue.tryPush(8));
    for (std::uint64_t i = 1; i <= 8; ++i) {
        ASSERT_TRUE(queue.tryPop(value));
        EXPECT_EQ(value, i);
    }
    EXPECT_FALSE(queue.tryPop(value));

    // Many times round the ring, with the two sides on two threads. The
    // values are checked here once both are done, and both give up at a
    // deadline, so a lost or repeated value fails the test instead of
    // leaving one side waiting for ever.
    constexpr std::uint64_t kFirst = 9;
    constexpr std::uint64_t kCount = 200000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto late = [deadline] { return std::chrono::steady_clock::now() > deadline; };
    std::vector<std::uint64_t> received;
    received.reserve(kCount - kFirst);
    std::thread consumer([&queue, &received, &late] {
        std::uint64_t got = 0;
        while (received.size() < kCount - kFirst && !late()) {
            if (queue.tryPop(got)) {
                received.push_back(got);
            }
        }
    });
    std::uint64_t pushed = kFirst;
    while (pushed < kCount && !late()) {
        if (queue.tryPush(pushed)) {
            ++pushed;
        }
    }
    consumer.join();
    EXPECT_EQ(pushed, kCount) << "the producer gave up: the queue stayed full";
    ASSERT_EQ(received.size(), kCount - kFirst) << "values were lost";
    for (std::size_t i = 0; i < received.size(); ++i) {
        ASSERT_EQ(received[i], kFirst + i) << "at position " << i;
    }
    EXPECT_FALSE(queue.tryPop(value));
}

TEST(ThreadTest, PrepareRunsOnSeveralThreadsAtOnceAndAdoptTakesTheResults)
{
    ScratchDir dir;
    Tone tone;
    tone.rate = 48000; // every load resamples
    tone.frames = 4800;
    const char *names[] = {"a.wav", "b.ogg", "c.mp3", "d.wav"};
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                           SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                           SF_FORMAT_WAVEX | SF_FORMAT_FLOAT};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(writeTone(dir.file(names[i]), formats[i], tone));
    }
    OfflineEngine engine;
    constexpr int kThreads = 4;
    constexpr int kEach = 12;
    std::vector<std::unique_ptr<PreparedSample>> prepared(kThreads * kEach);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string path = dir.file(names[(t + i) % 4]);
                prepared[static_cast<std::size_t>(t * kEach + i)] =
                    engine.bass.prepare(path.c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
            }
        });
    }
    for (std::thread &w : workers) {
        w.join();
    }
    for (auto &p : prepared) {
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(static_cast<double>(p->frames()), 4410.0, 2.0);
        const HSAMPLE s = engine.bass.adopt(std::move(p));
        ASSERT_NE(s, 0);
        engine.trigger(s);
    }
    EXPECT_GT(rms(channelOf(engine.device().render(2000), 0), 1000, 2000), 0.0);
}

TEST(ThreadTest, SdlOutputPlaysAndStopsCleanly)
{
    // The dummy driver gives a real SDL audio thread on any machine.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("short.wav"), 441, 4096));
    ASSERT_TRUE(writeLevel(dir.file("long.wav"), 441000, 4096));
    Bass bass;
    ASSERT_NE(bass.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
    EXPECT_EQ(bass.outputRate(), 44100u);
    EXPECT_TRUE(bass.hasOutput());

    const HSAMPLE once = bass.BASS_SampleLoad(0, dir.file("short.wav").c_str(), 0, 0, 1, 0);
    ASSERT_NE(once, 0);
    const HCHANNEL channel = bass.BASS_SampleGetChannel(once, 0);
    ASSERT_NE(bass.BASS_ChannelPlay(channel, 0), 0);
    EXPECT_EQ(bass.BASS_SampleGetChannel(once, 0), 0u);
    // The voice can only free itself if SDL's thread is running the mixer.
    EXPECT_TRUE(awaitCondition([&] { return bass.BASS_SampleGetChannel(once, 0) != 0; }));

    const HSAMPLE long1 = loadLikeTheStore(bass, dir.file("long.wav"));
    const HSAMPLE long2 = loadLikeTheStore(bass, dir.file("long.wav"));
    for (int i = 0; i < 3; ++i) {
        bass.BASS_ChannelPlay(bass.BASS_SampleGetChannel(long1, 0), 0);
        bass.BASS_ChannelPlay(bass.BASS_SampleGetChannel(long2, 0), 0);
    }
    EXPECT_NE(bass.BASS_SampleFree(long1), 0);
    EXPECT_NE(bass.BASS_Free(), 0);
    ::unsetenv("SDL_AUDIODRIVER");
}

bool schedAttrOf(long tid, SchedAttr &attr)
{
    attr = SchedAttr{};
    return ::syscall(SYS_sched_getattr, tid, &attr, static_cast<unsigned>(sizeof attr), 0u) == 0;
}

struct ThreadScheduling
{
    int realtime = 0;   // SCHED_FIFO at the audio thread's priority
    int shortSlice = 0; // SCHED_OTHER with a 0.1 ms slice
    int other = 0;      // anything else
};

ThreadScheduling schedulingOfThisProcess()
{
    ThreadScheduling counts;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        SchedAttr attr;
        if (!schedAttrOf(std::stol(entry.path().filename().string()), attr)) {
            continue; // gone meanwhile
        }
        if (attr.policy == SCHED_FIFO && attr.priority == 10) {
            ++counts.realtime;
        } else if (attr.policy == SCHED_OTHER && attr.runtime == 100'000) {
            ++counts.shortSlice;
        } else {
            ++counts.other;
        }
    }
    return counts;
}

// What this process may do, found out on a scratch thread.
struct SchedulingRights
{
    bool realtime = false;
    bool customSlice = false;
};

SchedulingRights probeSchedulingRights()
{
    SchedulingRights rights;
    std::thread([&rights] {
        sched_param param{};
        param.sched_priority = 10;
        rights.realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        param.sched_priority = 0;
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
        SchedAttr attr{};
        attr.size = sizeof attr;
        attr.policy = SCHED_OTHER;
        attr.runtime = 100'000;
        SchedAttr back;
        rights.customSlice = ::syscall(SYS_sched_setattr, 0, &attr, 0u) == 0 &&
                             schedAttrOf(::syscall(SYS_gettid), back) && back.runtime == 100'000;
    }).join();
    return rights;
}

// Plays a short sound to its end, which takes callbacks on SDL's thread.
void playThroughOnce(Bass &bass, const std::string &file)
{
    const HSAMPLE once = bass.BASS_SampleLoad(0, file.c_str(), 0, 0, 1, 0);
    ASSERT_NE(once, 0);
    ASSERT_NE(bass.BASS_ChannelPlay(bass.BASS_SampleGetChannel(once, 0), 0), 0);
    ASSERT_TRUE(awaitCondition([&] { return bass.BASS_SampleGetChannel(once, 0) != 0; }));
}

TEST(ThreadTest, SdlAudioThreadAloneIsScheduledForAudio)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("ZUMBO_AUDIO_NO_REALTIME");
    ScratchDir dir;
    ASSERT_TRUE(writeLevel(dir.file("short.wav"), 441, 4096));
    const SchedulingRights rights = probeSchedulingRights();
    {
        Bass bass;
        ASSERT_NE(bass.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
        playThroughOnce(bass, dir.file("short.wav"));
        const ThreadScheduling s = schedulingOfThisProcess();
        if (rights.realtime) {
            EXPECT_EQ(s.realtime, 1);   // the audio thread
            EXPECT_EQ(s.shortSlice, 0); // and no other
        } else {
            EXPECT_EQ(s.realtime, 0);
            EXPECT_EQ(s.shortSlice, rights.customSlice ? 1 : 0);
        }
        EXPECT_GE(s.other, 1); // this thread is left alone
    }
    // Closed: the thread is gone, nothing else took its scheduling.
    const ThreadScheduling closed = schedulingOfThisProcess();
    EXPECT_EQ(closed.realtime, 0);
    EXPECT_EQ(closed.shortSlice, 0);

    // Asked not to, the engine leaves SDL's thread alone.
    ::setenv("ZUMBO_AUDIO_NO_REALTIME", "1", 1);
    {
        Bass bass;
        ASSERT_NE(bass.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
        playThroughOnce(bass, dir.file("short.wav"));
        const ThreadScheduling s = schedulingOfThisProcess();
        EXPECT_EQ(s.realtime, 0);
        EXPECT_EQ(s.shortSlice, 0);
    }
    ::unsetenv("ZUMBO_AUDIO_NO_REALTIME");
    ::unsetenv("SDL_AUDIODRIVER");
}

TEST(ThreadTest, PeriodComesFromTheEnvironmentWithinLimits)
{
    struct Case
    {
        const char *value;
        std::size_t period;
    };
    for (const Case c : {Case{nullptr, 128}, Case{"", 128}, Case{"512", 512}, Case{"64", 64},
                         Case{"8", 128}, Case{"100000", 128}, Case{"256x", 128}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value != nullptr) {
            ::setenv("ZUMBO_AUDIO_PERIOD", c.value, 1);
        } else {
            ::unsetenv("ZUMBO_AUDIO_PERIOD");
        }
        EXPECT_EQ(SdlDevice::requestedPeriod(), c.period);
    }
    ::unsetenv("ZUMBO_AUDIO_PERIOD");
}

} // namespace
} // namespace zumbo::engine::test
