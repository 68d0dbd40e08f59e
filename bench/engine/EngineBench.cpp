// Engine figures, one per line as `metric <name> value=<number> unit=<unit>`:
// trigger latency, mixing cost per voice and frame, worst callback time,
// load speed per format, the loudness measure's share of it, and memory per
// second of stored audio.
//
// Run a Release build: bench/engine/zumbo_engine_bench [--quick]

#include "engine/Bass.h"
#include "engine/Loudness.h"
#include "engine/OfflineDevice.h"
#include "engine/PreparedSample.h"
#include "engine/SdlDevice.h"
#include "support/OfflineOutput.h"
#include "support/ScratchDir.h"
#include "support/WavFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <thread>
#include <vector>

using namespace zumbo::engine;
using Clock = std::chrono::steady_clock;

namespace {

void metric(const char *name, double value, const char *unit)
{
    std::printf("metric %s value=%.6g unit=%s\n", name, value, unit);
    std::fflush(stdout);
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

using zumbo::test::ScratchDir;

// Noise shaped like a drum hit, different for every seed, at `amp`.
bool writeNoise(const std::string &path, int format, int rate, int channels, double secondsLong,
                double amp, std::uint32_t seed)
{
    const auto frames = static_cast<std::size_t>(secondsLong * rate);
    std::vector<float> data(frames * static_cast<std::size_t>(channels));
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < data.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        const double white = static_cast<double>(x >> 8) / double(1 << 24) * 2.0 - 1.0;
        const double tone =
            std::sin(2.0 * std::numbers::pi * 180.0 * static_cast<double>(i / 2) / rate);
        data[i] = static_cast<float>(amp * (0.5 * white + 0.5 * tone));
    }
    return zumbo::test::writeSamples(path, format, rate, channels, data);
}

// Loads `samples` distinct samples of `path` (max 3, takeover) into `bass`.
std::vector<HSAMPLE> loadSet(Bass &bass, const std::vector<std::string> &paths)
{
    std::vector<HSAMPLE> set;
    for (const std::string &p : paths) {
        const HSAMPLE s = bass.BASS_SampleLoad(0, p.c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
        if (s == 0) {
            std::fprintf(stderr, "cannot load %s\n", p.c_str());
            std::exit(1);
        }
        set.push_back(s);
    }
    return set;
}

void trigger(Bass &bass, HSAMPLE s, bool restart = false)
{
    bass.BASS_ChannelPlay(bass.BASS_SampleGetChannel(s, 0), restart ? 1 : 0);
}

// Starts `voices` voices over `set`, three per sample as a full bank allows,
// one per period so that no two read the same frames.
void startVoices(Bass &bass, OfflineDevice &device, const std::vector<HSAMPLE> &set, int voices)
{
    std::vector<float> out(2 * device.periodFrames());
    for (int v = 0; v < voices; ++v) {
        trigger(bass, set[static_cast<std::size_t>(v) % set.size()]);
        device.render(out.data(), device.periodFrames());
    }
}

// Offline: average mixing cost per voice and frame, and the worst callback.
void mixFigures(const ScratchDir &scratch, bool quick)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 26; ++i) {
        const std::string p = scratch.file("mix" + std::to_string(i) + ".wav");
        // Quiet enough that 78 uncorrelated voices rarely reach full scale.
        if (!writeNoise(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 12.0, 0.05,
                        static_cast<std::uint32_t>(i))) {
            std::exit(1);
        }
        paths.push_back(p);
    }
    constexpr std::size_t kPeriod = OfflineDevice::kDefaultPeriod;
    const double periodSeconds = static_cast<double>(kPeriod) / 44100.0;
    const int blocks = quick ? 400 : 3000; // ~1 s or ~8.7 s of audio, within the 12 s samples
    std::vector<float> out(2 * kPeriod);

    // Unity gain (as the files are); then every voice at a matched pad's
    // gain (one multiply per sample more); then that under toddler mode's
    // ceiling (one more pass over the period, not per voice).
    struct Variant
    {
        const char *suffix;
        float padGain;
        float masterGain;
    };
    constexpr Variant kVariants[] = {{"", 1.0f, 1.0f},
                                     {"_gain", 0.70794576f, 1.0f},
                                     {"_gain_ceiling", 0.70794576f, 0.25118864f}};
    for (const int voices : {8, 26, 78}) {
        for (const Variant &variant : kVariants) {
            if (voices != 78 && variant.padGain != 1.0f) {
                continue;
            }
            zumbo::test::OfflineOutput output(kPeriod);
            Bass bass(output.factory());
            bass.BASS_Init(-1, 44100, 0, nullptr, nullptr);
            bass.setMasterGain(variant.masterGain);
            auto &device = *output.device();
            const std::vector<HSAMPLE> set = loadSet(bass, paths);
            for (const HSAMPLE s : set) {
                bass.setSampleGain(s, variant.padGain);
            }
            startVoices(bass, device, set, voices);
            device.render(out.data(), kPeriod); // warm the caches and the voice list
            double worst = 0.0;
            const auto start = Clock::now();
            for (int b = 0; b < blocks; ++b) {
                const auto t0 = Clock::now();
                device.render(out.data(), kPeriod);
                worst = std::max(worst, seconds(Clock::now() - t0));
            }
            const double total = seconds(Clock::now() - start);
            const double ns = total * 1e9 / (static_cast<double>(voices) * blocks * kPeriod);
            metric(("mix_ns_per_voice_frame_" + std::to_string(voices) + variant.suffix).c_str(),
                   ns, "ns");
            if (voices == 78) {
                const std::string suffix = variant.suffix;
                metric(("callback_max_over_period" + suffix).c_str(), worst / periodSeconds,
                       "ratio");
                metric(("callback_mean_over_period" + suffix).c_str(),
                       total / blocks / periodSeconds, "ratio");
            }
        }
    }

    // The same 78 voices, all loud and in step, with the limiter at work.
    {
        const std::string loud = scratch.file("loud.wav");
        writeNoise(loud, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 12.0, 0.8, 7);
        zumbo::test::OfflineOutput output(kPeriod);
        Bass bass(output.factory());
        bass.BASS_Init(-1, 44100, 0, nullptr, nullptr);
        auto &device = *output.device();
        const std::vector<HSAMPLE> set = loadSet(bass, std::vector<std::string>(26, loud));
        startVoices(bass, device, set, 78);
        device.render(out.data(), kPeriod);
        double worst = 0.0;
        const auto start = Clock::now();
        for (int b = 0; b < blocks; ++b) {
            const auto t0 = Clock::now();
            device.render(out.data(), kPeriod);
            worst = std::max(worst, seconds(Clock::now() - t0));
        }
        const double total = seconds(Clock::now() - start);
        metric("mix_ns_per_voice_frame_78_limiting", total * 1e9 / (78.0 * blocks * kPeriod), "ns");
        metric("callback_max_over_period_78_limiting", worst / periodSeconds, "ratio");
    }
}

// The real SDL output (dummy driver unless one is chosen), with a probe
// between the device and the mixer that notes when a trigger's first frame
// is rendered.
class ProbeDevice final : public AudioDevice, private AudioSource
{
public:
    explicit ProbeDevice(std::unique_ptr<AudioDevice> inner) : m_inner(std::move(inner)) {}
    std::uint32_t sampleRate() const override { return m_inner->sampleRate(); }
    std::size_t periodFrames() const override { return m_inner->periodFrames(); }
    void start(AudioSource &source) override
    {
        m_source = &source;
        m_inner->start(*this);
    }
    void stop() override { m_inner->stop(); }

    // Arms the probe; returns once armed.
    void arm() { m_found.store(-1.0, std::memory_order_release); }
    // Seconds on the steady clock at which the first nonzero frame is due,
    // or negative while not yet seen.
    double found() const { return m_found.load(std::memory_order_acquire); }

private:
    void render(float *out, std::size_t frames) noexcept override
    {
        const double now = seconds(Clock::now().time_since_epoch());
        m_source->render(out, frames);
        if (m_found.load(std::memory_order_relaxed) < 0.0) {
            for (std::size_t f = 0; f < frames; ++f) {
                if (out[2 * f] != 0.0f) {
                    m_found.store(now + static_cast<double>(f) / sampleRate(),
                                  std::memory_order_release);
                    break;
                }
            }
        }
    }

    std::unique_ptr<AudioDevice> m_inner;
    AudioSource *m_source = nullptr;
    std::atomic<double> m_found{1.0};
};

void latencyFigures(const ScratchDir &scratch, bool quick)
{
    const std::string click = scratch.file("click.wav");
    writeNoise(click, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 0.01, 0.5, 3);

    // Offline: frames between the trigger and the sample in the output.
    {
        zumbo::test::OfflineOutput output;
        Bass bass(output.factory());
        bass.BASS_Init(-1, 44100, 0, nullptr, nullptr);
        auto &device = *output.device();
        const HSAMPLE s = bass.BASS_SampleLoad(0, click.c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
        device.render(1000);
        trigger(bass, s);
        const std::vector<float> out = device.render(256);
        std::size_t first = 0;
        while (first < 256 && out[2 * first] == 0.0f) {
            ++first;
        }
        metric("trigger_latency_frames_offline", static_cast<double>(first), "frames");
    }

    if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    ProbeDevice *probe = nullptr;
    Bass bass([&probe](std::uint32_t frequency) -> std::unique_ptr<AudioDevice> {
        std::unique_ptr<AudioDevice> inner = SdlDevice::open(frequency);
        if (!inner) {
            return nullptr;
        }
        auto p = std::make_unique<ProbeDevice>(std::move(inner));
        probe = p.get();
        return p;
    });
    if (bass.BASS_Init(-1, 44100, 0, nullptr, nullptr) == 0) {
        std::fprintf(stderr, "no SDL output; trigger_latency_frames skipped\n");
        return;
    }
    const HSAMPLE s = bass.BASS_SampleLoad(0, click.c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
    const double rate = probe->sampleRate();
    const int triggers = quick ? 50 : 300;
    std::vector<double> latencies;
    std::uint32_t jitter = 12345;
    for (int i = 0; i < triggers; ++i) {
        // Trigger at varying points of the period, as a person would.
        jitter = jitter * 1664525u + 1013904223u;
        const auto until = Clock::now() + std::chrono::microseconds(3000 + (jitter >> 20) % 4000);
        while (Clock::now() < until) {
            std::this_thread::yield();
        }
        probe->arm();
        const double pressed = seconds(Clock::now().time_since_epoch());
        trigger(bass, s);
        while (probe->found() < 0.0) {
            std::this_thread::yield();
        }
        latencies.push_back(std::max(0.0, (probe->found() - pressed) * rate));
    }
    // The worst case includes the scheduler waking SDL's thread late, which
    // a busy machine does now and then; the median and the 99th percentile
    // show the engine's own share.
    std::sort(latencies.begin(), latencies.end());
    double sum = 0.0;
    for (const double l : latencies) {
        sum += l;
    }
    metric("trigger_latency_frames", latencies.back(), "frames");
    metric("trigger_latency_frames_p99", latencies[latencies.size() * 99 / 100], "frames");
    metric("trigger_latency_frames_median", latencies[latencies.size() / 2], "frames");
    metric("trigger_latency_frames_mean", sum / static_cast<double>(latencies.size()), "frames");
    metric("period_frames", static_cast<double>(probe->periodFrames()), "frames");
}

void loadFigures(const ScratchDir &scratch, bool quick)
{
    struct Case
    {
        const char *name;
        const char *file;
        int format;
        int rate;
    };
    const double length = quick ? 3.0 : 10.0;
    const Case cases[] = {
        {"wav16_44k", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
        {"wav24_48k", "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000},
        {"ogg_44k", "c.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
        {"mp3_44k", "d.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
    };
    Bass bass(OfflineDevice::factory());
    bass.BASS_Init(-1, 44100, 0, nullptr, nullptr);
    std::vector<double> loadMs; // per second of audio, by case
    for (const Case &c : cases) {
        const std::string path = scratch.file(c.file);
        writeNoise(path, c.format, c.rate, 2, length, 0.5, 11);
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            const auto t0 = Clock::now();
            const HSAMPLE s = bass.BASS_SampleLoad(0, path.c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
            times.push_back(seconds(Clock::now() - t0));
            if (s == 0) {
                std::fprintf(stderr, "cannot load %s\n", c.name);
                std::exit(1);
            }
            bass.BASS_SampleFree(s);
        }
        std::sort(times.begin(), times.end());
        loadMs.push_back(times[2] * 1000.0 / length);
        metric((std::string("load_ms_per_audio_s_") + c.name).c_str(), loadMs.back(), "ms");
    }

    // The loudness measure alone, on the stored samples a load makes; the
    // load figures above include it.
    for (const int channels : {2, 1}) {
        const std::string path = scratch.file("measure" + std::to_string(channels) + ".wav");
        writeNoise(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, channels, length, 0.5, 3);
        const auto prepared = bass.prepare(path.c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
        std::vector<double> times;
        double sink = 0.0;
        for (int run = 0; run < 5; ++run) {
            const auto t0 = Clock::now();
            sink += measureLoudness(prepared->data(), prepared->frames(), prepared->channels(),
                                    prepared->rate())
                        .lufs;
            times.push_back(seconds(Clock::now() - t0));
        }
        std::sort(times.begin(), times.end());
        const double ms = times[2] * 1000.0 / length;
        const char *which = channels == 2 ? "stereo" : "mono";
        metric((std::string("loudness_ms_per_audio_s_") + which).c_str(), ms, "ms");
        if (channels == 2) {
            metric("loudness_share_of_load_wav16", ms / loadMs[0], "ratio");
            metric("loudness_share_of_load_ogg", ms / loadMs[2], "ratio");
        }
        if (!std::isfinite(sink)) {
            std::fprintf(stderr, "no loudness for %s\n", which);
        }
    }

    for (const int channels : {2, 1}) {
        const std::string path = scratch.file("stored" + std::to_string(channels) + ".wav");
        writeNoise(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, channels, length, 0.5, 5);
        const auto prepared = bass.prepare(path.c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
        metric(channels == 2 ? "stored_bytes_per_audio_s_stereo" : "stored_bytes_per_audio_s_mono",
               static_cast<double>(prepared->storedBytes()) / length, "bytes");
    }
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const ScratchDir scratch("zumbo-bench");
    mixFigures(scratch, quick);
    loadFigures(scratch, quick);
    latencyFigures(scratch, quick);
    return 0;
}
