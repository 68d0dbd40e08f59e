// The stress test's hammer for minutes on the real SDL output (dummy driver
// unless SDL_AUDIODRIVER names another): random pads at 1000 per second, a
// bank switch every 200 ms, every callback timed and its output checked.
//
//   zumbo_soak [seconds]        (default 600)
//
// Prints, as `metric <name> value=<number> unit=<unit>`:
//   soak_callback_max_ms    the slowest render callback
//   soak_callback_p999_ms   99.9th percentile of callback time
//   soak_period_ms          the period the device asked for, for scale
//   soak_triggers, soak_switches
// and exits 1 if any output frame broke the stress test's checks.

#include "engine/AudioDevice.h"
#include "engine/Bass.h"
#include "engine/SdlDevice.h"
#include "stress/BankStress.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zumbo;

namespace {

// Callback times in 10 µs buckets up to 100 ms: fixed, so that recording a
// time on the audio thread never allocates.
constexpr std::size_t kBuckets = 10'000;
constexpr double kBucketMs = 0.01;

// Sits between a device and the engine's mixer: times each render call and
// checks what it produced, on the audio thread, without locks.
class TimedSource final : public engine::AudioSource
{
public:
    void render(float *out, std::size_t frames) noexcept override
    {
        const auto start = std::chrono::steady_clock::now();
        m_inner->render(out, frames);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        if (ns > m_maxNs.load(std::memory_order_relaxed)) {
            m_maxNs.store(ns, std::memory_order_relaxed);
        }
        const auto bucket = static_cast<std::size_t>(static_cast<double>(ns) / 1e6 / kBucketMs);
        m_histogram[std::min(bucket, kBuckets - 1)].fetch_add(1, std::memory_order_relaxed);
        check.inspect(out, frames);
    }

    void wrap(engine::AudioSource &inner) { m_inner = &inner; }
    double maxMs() const { return static_cast<double>(m_maxNs.load()) / 1e6; }
    double percentileMs(double p) const
    {
        std::uint64_t total = 0;
        for (const auto &b : m_histogram) {
            total += b.load();
        }
        const auto wanted = static_cast<std::uint64_t>(p * static_cast<double>(total));
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < kBuckets; ++i) {
            seen += m_histogram[i].load();
            if (seen > wanted) {
                return static_cast<double>(i + 1) * kBucketMs;
            }
        }
        return maxMs();
    }

    stress::OutputCheck check;

private:
    engine::AudioSource *m_inner = nullptr;
    std::atomic<std::int64_t> m_maxNs{0};
    std::array<std::atomic<std::uint64_t>, kBuckets> m_histogram{};
};

// The SDL device, with the timing source slipped in front of the mixer.
class TimedDevice final : public engine::AudioDevice
{
public:
    TimedDevice(std::unique_ptr<engine::AudioDevice> inner, TimedSource &timer)
        : m_inner(std::move(inner)), m_timer(timer)
    {
    }
    std::uint32_t sampleRate() const override { return m_inner->sampleRate(); }
    std::size_t periodFrames() const override { return m_inner->periodFrames(); }
    void start(engine::AudioSource &source) override
    {
        m_timer.wrap(source);
        m_inner->start(m_timer);
    }
    void stop() override { m_inner->stop(); }

private:
    std::unique_ptr<engine::AudioDevice> m_inner;
    TimedSource &m_timer;
};

void metric(const char *name, double value, const char *unit)
{
    std::printf("metric %s value=%.6g unit=%s\n", name, value, unit);
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);

    const fs::path folder =
        fs::temp_directory_path() / ("zumbo-soak-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    stress::writeBanks(folder);

    auto timer = std::make_unique<TimedSource>();
    engine::AudioDevice *device = nullptr;
    engine::Bass bass([&](std::uint32_t frequency) -> std::unique_ptr<engine::AudioDevice> {
        auto sdl = engine::SdlDevice::open(frequency);
        if (!sdl) {
            return nullptr;
        }
        auto timed = std::make_unique<TimedDevice>(std::move(sdl), *timer);
        device = timed.get();
        return timed;
    });
    if (bass.BASS_Init(-1, 44100, 0, nullptr, nullptr) == 0) {
        std::fprintf(stderr, "no audio output could be opened\n");
        return 2;
    }
    const double periodMs =
        1000.0 * static_cast<double>(device->periodFrames()) / device->sampleRate();

    const stress::HammerCounts counts = stress::hammer(
        bass, QString::fromStdString(folder.string()), 20261218, std::chrono::seconds(seconds));
    bass.BASS_Free();
    fs::remove_all(folder);

    const stress::OutputCheck &c = timer->check;
    metric("soak_callback_max_ms", timer->maxMs(), "ms");
    metric("soak_callback_p999_ms", timer->percentileMs(0.999), "ms");
    metric("soak_period_ms", periodMs, "ms");
    metric("soak_triggers", static_cast<double>(counts.triggers), "count");
    metric("soak_switches", static_cast<double>(counts.switches), "count");
    const bool clean = c.notFinite == 0 && c.outOfRange == 0 && c.notExact == 0 &&
                       c.tooManyVoices == 0 && counts.refusedEmptyBank;
    std::fflush(stdout);
    if (!clean) {
        std::fprintf(stderr,
                     "output broke the checks: %llu not finite, %llu out of range, %llu not exact, "
                     "%llu with a voice too many; the first at frame %llu: %g (octal %lo probe "
                     "units)\n",
                     static_cast<unsigned long long>(c.notFinite.load()),
                     static_cast<unsigned long long>(c.outOfRange.load()),
                     static_cast<unsigned long long>(c.notExact.load()),
                     static_cast<unsigned long long>(c.tooManyVoices.load()),
                     static_cast<unsigned long long>(c.firstBadFrame.load() - 1),
                     static_cast<double>(c.firstBadValue.load()),
                     std::lround(c.firstBadValue.load() * 32768.0f / 2.0f));
    }
    return clean ? 0 : 1;
}
