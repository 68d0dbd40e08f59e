/*
 * Splits each request into chunks of at most one period and has the started source fill them on
 * the caller's thread, or writes silence without one.
 */
#include "engine/OfflineDevice.h"

#include <algorithm>

namespace zumbo::engine {

// A period of 0 becomes 1, since render() would otherwise advance by 0 frames and loop forever.
OfflineDevice::OfflineDevice(std::uint32_t rate, std::size_t period)
    : m_rate(rate), m_period(std::max<std::size_t>(period, 1))
{
}

DeviceFactory OfflineDevice::factory(std::size_t period)
{
    return [period](std::uint32_t frequency) -> std::unique_ptr<AudioDevice> {
        return std::make_unique<OfflineDevice>(frequency, period);
    };
}

void OfflineDevice::render(float *out, std::size_t frames)
{
    while (frames > 0) {
        // With a period of 128, 300 frames go out as 128, 128 and 44.
        const std::size_t n = std::min(frames, m_period);
        if (m_source != nullptr) {
            m_source->render(out, n);
        } else {
            std::fill(out, out + 2 * n, 0.0f);
        }
        out += 2 * n;
        frames -= n;
    }
}

std::vector<float> OfflineDevice::render(std::size_t frames)
{
    std::vector<float> out(2 * frames);
    render(out.data(), frames);
    return out;
}

} // namespace zumbo::engine
