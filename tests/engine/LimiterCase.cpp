/*
 * Synthesises a steady tone and a set of square waves, plays them through the engine offline, and
 * reduces what comes back to a few numbers about its gain. renderBurst returns the engine's output
 * next to the plain sum, both interleaved stereo starting at the same frame; gainEnvelopeDb
 * divides one by the other step by step, and envelopeFigures summarises the result. A failed
 * render is two empty vectors, which pass through the later stages as an empty envelope and
 * default figures, so callers need to check for it.
 */
#include "LimiterCase.h"

#include "engine/Bass.h"
#include "engine/OfflineDevice.h"
#include "support/OfflineOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sndfile.h>
#include <string>

namespace zumbo::engine::test {

namespace {

bool writeMono16(const std::string &path, const std::vector<std::int16_t> &samples)
{
    SF_INFO info{};
    info.samplerate = BurstCase::kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        return false;
    }
    const auto n = static_cast<sf_count_t>(samples.size());
    const bool ok = sf_write_short(f, samples.data(), n) == n;
    // The close comes first in the condition so the handle is released even after a short write.
    return sf_close(f) == 0 && ok;
}

std::size_t framesOf(double seconds)
{
    return static_cast<std::size_t>(seconds * BurstCase::kRate);
}

} // namespace

BurstRender renderBurst(const std::filesystem::path &dir, float masterGain)
{
    const std::size_t total = framesOf(BurstCase::kLength);
    const std::size_t burstAt = framesOf(BurstCase::kBurstStart);
    std::vector<std::vector<std::int16_t>> waves;
    std::vector<std::int16_t> tone(total);
    for (std::size_t i = 0; i < total; ++i) {
        tone[i] = static_cast<std::int16_t>(
            std::lround(32767.0 * BurstCase::kToneLevel *
                        std::sin(2.0 * std::numbers::pi * BurstCase::kToneHz *
                                 static_cast<double>(i) / BurstCase::kRate)));
    }
    // The tone has to stay at index 0: playback and the dry sum both treat every later entry as
    // part of the burst.
    waves.push_back(tone);
    for (int k = 0; k < BurstCase::kSquares; ++k) {
        // 61 Hz up to about 800 Hz, no two in a simple ratio.
        const double hz = 61.0 * std::pow(1.113, k);
        std::vector<std::int16_t> square(framesOf(BurstCase::kBurstLength));
        for (std::size_t i = 0; i < square.size(); ++i) {
            const double phase = std::fmod(hz * static_cast<double>(i) / BurstCase::kRate, 1.0);
            square[i] = phase < 0.5 ? 32767 : -32767;
        }
        waves.push_back(std::move(square));
    }

    // Declared before the engine, so it is destroyed after it.
    zumbo::test::OfflineOutput output;
    Bass bass(output.factory());
    if (bass.BASS_Init(-1, BurstCase::kRate, 0, nullptr, nullptr) == 0) {
        return {};
    }
    bass.setMasterGain(masterGain);
    std::vector<HSAMPLE> samples;
    for (std::size_t w = 0; w < waves.size(); ++w) {
        const std::string path = (dir / ("wave" + std::to_string(w) + ".wav")).string();
        if (!writeMono16(path, waves[w])) {
            return {};
        }
        samples.push_back(bass.BASS_SampleLoad(0, path.c_str(), 0, 0, 1, 0));
        if (samples.back() == 0) {
            return {};
        }
    }
    OfflineDevice &device = *output.device();
    auto play = [&](HSAMPLE s) { bass.BASS_ChannelPlay(bass.BASS_SampleGetChannel(s, 0), 0); };

    BurstRender result;
    play(samples[0]);
    // Rendering stops at frame 8820 (0.2 s), and the squares are then triggered with no render
    // between them, so they share one start frame. Each begins in its positive half, so the sum
    // jumps at once to about 25 times full scale.
    result.out = device.render(burstAt);
    for (std::size_t w = 1; w < samples.size(); ++w) {
        play(samples[w]);
    }
    const std::vector<float> rest = device.render(total - burstAt);
    result.out.insert(result.out.end(), rest.begin(), rest.end());

    // The sum is neither clipped nor scaled by masterGain, so any effect of that gain shows up in
    // the envelope too.
    result.dry.assign(2 * total, 0.0f);
    for (std::size_t w = 0; w < waves.size(); ++w) {
        const std::size_t at = w == 0 ? 0 : burstAt;
        for (std::size_t i = 0; i < waves[w].size() && at + i < total; ++i) {
            const float x = static_cast<float>(waves[w][i]) / 32768.0f;
            result.dry[2 * (at + i)] += x;
            result.dry[2 * (at + i) + 1] += x;
        }
    }
    return result;
}

std::vector<double> gainEnvelopeDb(const std::vector<float> &out, const std::vector<float> &dry)
{
    std::vector<double> envelope;
    const std::size_t frames = std::min(out.size(), dry.size()) / 2;
    // A last partial step is dropped: 66150 frames give 3006 values and leave 18 frames out.
    for (std::size_t at = 0; at + BurstCase::kEnvelopeFrames <= frames;
         at += BurstCase::kEnvelopeFrames) {
        std::size_t loudest = at;
        for (std::size_t f = at; f < at + BurstCase::kEnvelopeFrames; ++f) {
            if (std::fabs(dry[2 * f]) > std::fabs(dry[2 * loudest])) {
                loudest = f;
            }
        }
        const double in = dry[2 * loudest];
        // Near silence the ratio means nothing, so the previous value is repeated, or 0 dB at the
        // start. The 1e-9 floor keeps the logarithm finite when output is zero or of opposite
        // sign, reading as -180 dB.
        envelope.push_back(std::fabs(in) < 1e-4
                               ? (envelope.empty() ? 0.0 : envelope.back())
                               : 20.0 * std::log10(std::max(1e-9, out[2 * loudest] / in)));
    }
    return envelope;
}

EnvelopeFigures envelopeFigures(const std::vector<double> &envelopeDb)
{
    const double step = static_cast<double>(BurstCase::kEnvelopeFrames) / BurstCase::kRate;
    auto index = [step](double seconds) { return static_cast<std::size_t>(seconds / step); };
    // Truncates to 10 steps, as one step is 22 / 44100 s, about 0.499 ms.
    const std::size_t window = index(0.005);
    const std::size_t begin = index(BurstCase::kBurstStart + 0.005);
    const std::size_t end =
        std::min(envelopeDb.size(), index(BurstCase::kBurstStart + BurstCase::kBurstLength));
    EnvelopeFigures figures;
    for (std::size_t i = begin; i + window <= end; ++i) {
        const auto [lo, hi] =
            std::minmax_element(envelopeDb.begin() + static_cast<std::ptrdiff_t>(i),
                                envelopeDb.begin() + static_cast<std::ptrdiff_t>(i + window));
        figures.maxStepDb = std::max(figures.maxStepDb, *hi - *lo);
    }
    for (std::size_t i = index(BurstCase::kBurstStart); i < end; ++i) {
        figures.minGainDb = std::min(figures.minGainDb, envelopeDb[i]);
    }
    // One past the last value below -1 dB, so a later dip restarts the count. If none is low, it
    // stays at end and recovery is 0 ms; 20 steps past end gives about 10 ms.
    std::size_t lastLow = end;
    for (std::size_t i = end; i < envelopeDb.size(); ++i) {
        if (envelopeDb[i] < -1.0) {
            lastLow = i + 1;
        }
    }
    // When the final value is still low, recoveryMs keeps its -1, meaning no recovery was seen.
    if (lastLow < envelopeDb.size()) {
        figures.recoveryMs = 1000.0 * static_cast<double>(lastLow - end) * step;
    }
    return figures;
}

} // namespace zumbo::engine::test
