/*
 * Turns interleaved float frames into 16-bit samples up to a cap. add() either stores its input at
 * once or passes it block by block through soxr; both ways end in keep(), which quantises and cuts
 * at the cap. finish() belongs after the last add(), since it tells soxr that the input has ended,
 * and take() then moves the samples out.
 */
#include "engine/PcmCollector.h"

#include <algorithm>
#include <soxr.h>

namespace zumbo::engine {

namespace {

// Resampled frames asked of the resampler per call, whatever the ratio: it
// keeps what does not fit for the next call.
constexpr std::size_t kResampledFrames = 8192;

inline std::int16_t toPcm16(float x)
{
    const float scaled = std::clamp(x, -1.0f, 1.0f) * 32768.0f;
    // The cast truncates, so the half added away from zero makes it round: 0.5 gives 16384. Full
    // scale, 1.0, gives 32768.5 and needs the second clamp to fit as 32767.
    const float rounded = scaled + (scaled >= 0.0f ? 0.5f : -0.5f);
    return static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
}

} // namespace

struct PcmCollector::Resampler
{
    soxr_t soxr = nullptr;
    ~Resampler() { soxr_delete(soxr); }
};

PcmCollector::PcmCollector(std::size_t channels, std::uint64_t maxSamples)
    : m_channels(channels), m_maxSamples(maxSamples)
{
}

PcmCollector::~PcmCollector() = default;

std::unique_ptr<PcmCollector> PcmCollector::create(std::uint32_t inRate, std::uint32_t outRate,
                                                   std::size_t channels, std::uint64_t maxSamples)
{
    std::unique_ptr<PcmCollector> c(new PcmCollector(channels, maxSamples));
    if (inRate != outRate) {
        const soxr_io_spec_t ioSpec = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        c->m_resampler = std::make_unique<Resampler>();
        c->m_resampler->soxr = soxr_create(inRate, outRate, static_cast<unsigned>(channels), &error,
                                           &ioSpec, &quality, &runtime);
        if (error != nullptr || c->m_resampler->soxr == nullptr) {
            return nullptr;
        }
        c->m_resampled.resize(kResampledFrames * channels);
    }
    return c;
}

bool PcmCollector::add(const float *in, std::size_t frames)
{
    if (m_resampler) {
        return resample(in, frames);
    }
    keep(in, frames);
    return true;
}

bool PcmCollector::finish()
{
    // Equal rates leave no tail, and at the cap keep() would drop it anyway.
    return !m_resampler || full() || resample(nullptr, 0);
}

void PcmCollector::keep(const float *frames, std::size_t count)
{
    const std::size_t at = m_stored.size();
    // Counted in samples, not frames: with a cap of 10 and 8 stored, three stereo frames add only
    // 2. The store never passes the cap, so the subtraction cannot wrap.
    const std::size_t n = std::min<std::size_t>(count * m_channels, m_maxSamples - at);
    m_stored.resize(at + n);
    for (std::size_t i = 0; i < n; ++i) {
        m_stored[at + i] = toPcm16(frames[i]);
    }
}

// in == nullptr flushes the resampler's tail.
bool PcmCollector::resample(const float *in, std::size_t frames)
{
    for (;;) {
        std::size_t used = 0;
        std::size_t made = 0;
        if (soxr_process(m_resampler->soxr, in, frames, in ? &used : nullptr, m_resampled.data(),
                         kResampledFrames, &made) != nullptr) {
            return false;
        }
        keep(m_resampled.data(), made);
        if (full()) {
            return true;
        }
        // soxr may take only part of the input, so the rest is offered again. A completely filled
        // block can mean that more output is waiting, so the loop goes on even with no input left.
        if (in != nullptr) {
            in += used * m_channels;
            frames -= used;
            if (frames == 0 && made < kResampledFrames) {
                return true;
            }
        } else if (made == 0) {
            return true;
        }
    }
}

} // namespace zumbo::engine
