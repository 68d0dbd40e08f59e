// A child on the keyboard: a random pad every millisecond and a bank switch
// every 200 ms on the UI thread, while the offline device renders on a
// thread of its own at the pace of a sound card. Under the sanitizer builds
// this is also where races between loading, freeing and mixing would show.

#include "engine/Bass.h"
#include "engine/OfflineDevice.h"
#include "stress/BankStress.h"
#include "support/OfflineOutput.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zumbo;
using namespace std::chrono;

namespace {

milliseconds stressDuration()
{
    // Long enough for a few dozen switches; ZUMBO_STRESS_SECONDS for longer runs.
    const char *env = std::getenv("ZUMBO_STRESS_SECONDS");
    return seconds(env != nullptr ? std::atoi(env) : 6);
}

TEST(BankStress, PadsAndSwitchesWhileRenderingKeepTheOutputExact)
{
    const fs::path folder =
        fs::temp_directory_path() / ("zumbo-stress-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    stress::writeBanks(folder);

    zumbo::test::OfflineOutput output;
    engine::Bass bass(output.factory());
    ASSERT_NE(bass.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
    engine::OfflineDevice *device = output.device();

    stress::OutputCheck check;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        constexpr std::size_t kPeriod = engine::OfflineDevice::kDefaultPeriod;
        std::vector<float> out(2 * kPeriod);
        const auto period =
            duration_cast<steady_clock::duration>(duration<double>(kPeriod / 44100.0));
        auto next = steady_clock::now();
        while (!stop.load(std::memory_order_relaxed)) {
            device->render(out.data(), kPeriod);
            check.inspect(out.data(), kPeriod);
            next += period;
            std::this_thread::sleep_until(next);
        }
    });

    const stress::HammerCounts counts =
        stress::hammer(bass, QString::fromStdString(folder.string()), 20261218, stressDuration());
    stop = true;
    audio.join();
    EXPECT_NE(bass.BASS_Free(), 0);
    fs::remove_all(folder);

    if (check.firstBadFrame != 0) {
        ADD_FAILURE() << "first bad frame " << check.firstBadFrame - 1 << ": "
                      << check.firstBadValue << " = octal " << std::oct
                      << std::lround(check.firstBadValue * 32768.0f / 2.0f) << " probe units";
    }
    EXPECT_EQ(check.notFinite.load(), 0u);
    EXPECT_EQ(check.outOfRange.load(), 0u);
    EXPECT_EQ(check.notExact.load(), 0u) << "output that is no sum of whole voices";
    EXPECT_EQ(check.tooManyVoices.load(), 0u) << "frames in which a sample had more than 3 voices";
    EXPECT_TRUE(counts.refusedEmptyBank);
    // The run did what it claims: pads sounded, banks changed.
    EXPECT_GT(counts.triggers, 0u);
    EXPECT_GT(counts.bankChanges, 0u);
    EXPECT_GT(check.soundingFrames.load(), 0u);
    std::printf("%llu triggers, %llu switches (%llu changed the bank), %llu frames checked\n",
                static_cast<unsigned long long>(counts.triggers),
                static_cast<unsigned long long>(counts.switches),
                static_cast<unsigned long long>(counts.bankChanges),
                static_cast<unsigned long long>(check.frames.load()));
}

} // namespace
