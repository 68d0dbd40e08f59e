// Bank switch figures, one per line as `metric <name> value=<number> unit=<unit>`:
//   bank_switch_ms                 a switch to a 26-file bank of mixed formats
//                                  and rates, 2 s per file (median)
//   bank_switch_over_slowest_file  that switch over the load of its slowest
//                                  file alone; near 1 when the files decode
//                                  side by side
//   bank_switch_sequential_ms      the same files loaded one after another,
//                                  for comparison
//
// Run a Release build: bin/zumbo_banks_bench [--quick]

#include "banks/PadView.h"
#include "banks/SoundBankStore.h"
#include "engine/Bass.h"
#include "engine/OfflineDevice.h"
#include "support/OfflineOutput.h"
#include "support/SettleSwitch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <sndfile.h>
#include <thread>
#include <vector>

using namespace zumbo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kFileSeconds = 2.0;

void metric(const char *name, double value, const char *unit)
{
    std::printf("metric %s value=%.6g unit=%s\n", name, value, unit);
    std::fflush(stdout);
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct FileKind
{
    const char *ext;
    int format;
    int rate;
    int channels;
};

// Cycled over the 26 letters: every format at several rates, mono and stereo.
const FileKind kKinds[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, 1},
};

// A drum-like hit: a falling pitch with noise, decaying over the file.
bool writeFile(const QString &path, const FileKind &kind, unsigned seed)
{
    SF_INFO info{};
    info.samplerate = kind.rate;
    info.channels = kind.channels;
    info.format = kind.format;
    SNDFILE *sf = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!sf) {
        return false;
    }
    const auto frames = static_cast<std::size_t>(kFileSeconds * kind.rate);
    std::vector<float> data(frames * static_cast<std::size_t>(kind.channels));
    unsigned noise = seed * 2654435761u + 1;
    double phase = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kind.rate;
        phase += 2 * std::numbers::pi * (60 + 200 * std::exp(-t * 8) + seed) / kind.rate;
        noise = noise * 1664525u + 1013904223u;
        const double n = static_cast<double>(noise >> 8) / (1 << 24) - 0.5;
        const auto v = static_cast<float>((0.6 * std::sin(phase) + 0.3 * n) * std::exp(-t * 1.5));
        for (int c = 0; c < kind.channels; ++c) {
            data[i * static_cast<std::size_t>(kind.channels) + static_cast<std::size_t>(c)] = v;
        }
    }
    const bool ok = sf_writef_float(sf, data.data(), static_cast<sf_count_t>(frames)) ==
                    static_cast<sf_count_t>(frames);
    sf_close(sf);
    return ok;
}

class NullPad : public banks::PadView
{
public:
    QString Caption() const override { return {}; }
    void setCaption(const QString &) override {}
    bool Highlighted() const override { return m_lit; }
    void setHighlighted(bool lit) override { m_lit = lit; }

private:
    bool m_lit = false;
};

} // namespace

int main(int argc, char **argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int runs = quick ? 3 : 9;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 1;
    }
    QDir().mkpath(dir.path() + QStringLiteral("/samples/0"));
    std::vector<QString> files;
    for (int slot = 0; slot < banks::kSlotCount; ++slot) {
        const FileKind &kind = kKinds[static_cast<std::size_t>(slot) % std::size(kKinds)];
        const QString path =
            dir.path() +
            QStringLiteral("/samples/0/%1.%2").arg(QChar(u'A' + slot), QLatin1String(kind.ext));
        if (!writeFile(path, kind, static_cast<unsigned>(slot))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        files.push_back(path);
    }

    zumbo::test::OfflineOutput output;
    engine::Bass bass(output.factory());
    if (!bass.BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        return 1;
    }
    std::array<NullPad, banks::kBankCount> pads;
    std::array<banks::PadView *, banks::kBankCount> indicators{};
    for (std::size_t i = 0; i < indicators.size(); ++i) {
        indicators[i] = &pads[i];
    }
    banks::SoundBankStore store(bass, dir.path(), indicators);
    // The offline device is not rendered on its own: a switch that waits for
    // it to let go of the last bank renders a period.
    engine::OfflineDevice *device = output.device();
    const auto render = [device] { device->render(engine::OfflineDevice::kDefaultPeriod); };
    zumbo::test::switchAndSettle(store, bass, 0, render); // warm the page cache and the allocator
    for (engine::HSAMPLE h : store.hSample()) {
        if (h == 0) {
            std::fprintf(stderr, "a bench file did not load\n");
            return 1;
        }
    }

    // Each file alone, one after another, as the switch would without threads.
    std::vector<double> slowest;
    std::vector<double> sequential;
    const std::uint32_t flags = engine::BASS_SAMPLE_OVER_POS;
    for (int r = 0; r < runs; ++r) {
        double worst = 0;
        const auto all = Clock::now();
        for (const QString &path : files) {
            const auto one = Clock::now();
            const engine::HSAMPLE h =
                bass.BASS_SampleLoad(0, QFile::encodeName(path).constData(), 0, 0, 3, flags);
            worst = std::max(worst, msSince(one));
            bass.BASS_SampleFree(h);
        }
        sequential.push_back(msSince(all));
        slowest.push_back(worst);
    }

    std::vector<double> switches;
    for (int r = 0; r < runs; ++r) {
        render(); // the last switch's samples go before the clock starts
        bass.collectGarbage();
        const auto start = Clock::now();
        zumbo::test::switchAndSettle(store, bass, 0, render);
        switches.push_back(msSince(start));
    }

    const double switchMs = median(switches);
    metric("bank_switch_ms", switchMs, "ms");
    metric("bank_switch_over_slowest_file", switchMs / median(slowest), "ratio");
    metric("bank_switch_sequential_ms", median(sequential), "ms");
    metric("bank_switch_cores", std::thread::hardware_concurrency(), "count");
    return 0;
}
