#pragma once

// Collects a file's cleaned frames as a pad stores them: resampled to the
// output rate (soxr, high quality) where the file's rate differs, and
// quantised to 16-bit PCM, up to a cap on the stored length.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zumbo::engine {

class PcmCollector
{
public:
    // Null when no resampler can be made for the two rates.
    static std::unique_ptr<PcmCollector> create(std::uint32_t inRate, std::uint32_t outRate,
                                                std::size_t channels, std::uint64_t maxSamples);
    ~PcmCollector();
    PcmCollector(const PcmCollector &) = delete;
    PcmCollector &operator=(const PcmCollector &) = delete;

    // Adds `frames` interleaved frames. False on a resampler error.
    bool add(const float *in, std::size_t frames);
    // Flushes the resampler's tail. False on a resampler error.
    bool finish();
    // The cap is reached: the rest of the file need not be read.
    bool full() const { return m_stored.size() >= m_maxSamples; }
    std::vector<std::int16_t> take() { return std::move(m_stored); }

private:
    struct Resampler;
    PcmCollector(std::size_t channels, std::uint64_t maxSamples);
    void keep(const float *frames, std::size_t count);
    bool resample(const float *in, std::size_t frames);

    std::size_t m_channels;
    std::uint64_t m_maxSamples;
    std::unique_ptr<Resampler> m_resampler; // null at equal rates
    std::vector<float> m_resampled;
    std::vector<std::int16_t> m_stored;
};

} // namespace zumbo::engine
