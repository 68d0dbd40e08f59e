#pragma once

// A decoded sample, ready to be adopted by the engine: 16-bit interleaved
// frames (mono or stereo) at the output rate. Immutable once made, so the
// audio thread can read it without any synchronisation beyond its hand-over.

#include "engine/Loudness.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zumbo::engine {

class PreparedSample
{
public:
    // `data` holds frames * channels samples; channels is 1 or 2.
    PreparedSample(std::uint32_t rate, std::uint32_t channels, std::vector<std::int16_t> data,
                   std::uint32_t max, std::uint32_t flags, Loudness loudness = {});

    // Frames per second; always the output rate the sample was made for.
    std::uint32_t rate() const { return m_rate; }
    // 1 (mono) or 2 (stereo, interleaved left/right).
    std::uint32_t channels() const { return m_channels; }
    std::uint32_t frames() const { return m_frames; }
    // How many playbacks may sound at once.
    std::uint32_t max() const { return m_max; }
    // The BASS_SampleLoad flags it was loaded with.
    std::uint32_t flags() const { return m_flags; }
    // The interleaved frames; full scale is 32768.
    const std::int16_t *data() const { return m_data.data(); }
    // How loud it sounds, measured when it was decoded.
    const Loudness &loudness() const { return m_loudness; }
    // Memory held for the audio itself.
    std::size_t storedBytes() const { return m_data.capacity() * sizeof(std::int16_t); }

private:
    std::uint32_t m_rate;
    std::uint32_t m_channels;
    std::uint32_t m_frames;
    std::uint32_t m_max;
    std::uint32_t m_flags;
    Loudness m_loudness;
    std::vector<std::int16_t> m_data;
};

} // namespace zumbo::engine
