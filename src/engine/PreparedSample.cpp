/*
 * Takes over a decoded buffer and derives its frame count once.
 */
#include "engine/PreparedSample.h"

namespace zumbo::engine {

// m_frames must stay declared before m_data, whose initialiser moves `data` away; 6 samples make 3
// stereo frames.
PreparedSample::PreparedSample(std::uint32_t rate, std::uint32_t channels,
                               std::vector<std::int16_t> data, std::uint32_t max,
                               std::uint32_t flags, Loudness loudness)
    : m_rate(rate), m_channels(channels == 2 ? 2 : 1),
      m_frames(static_cast<std::uint32_t>(data.size() / (channels == 2 ? 2 : 1))), m_max(max),
      m_flags(flags), m_loudness(loudness), m_data(std::move(data))
{
}

} // namespace zumbo::engine
