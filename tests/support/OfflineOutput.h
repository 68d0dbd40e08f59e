#pragma once

// Offline devices for an engine under test, with a hold on the one it opened:
//
//   OfflineOutput output;             // declared before the engine it serves
//   engine::Bass bass(output.factory());
//   bass.BASS_Init(-1, 44100, 0, nullptr, nullptr);
//   output.device()->render(512);     // what the engine plays
//
// The engine owns the device; device() is valid from the BASS_Init that
// opened it until the BASS_Free that closes it (Bass::outputOpen() tells).

#include "engine/Bass.h"
#include "engine/OfflineDevice.h"

#include <cstddef>

namespace zumbo::test {

class OfflineOutput
{
public:
    explicit OfflineOutput(std::size_t period = engine::OfflineDevice::kDefaultPeriod)
        : m_period(period)
    {
    }

    // Opens an offline device at the asked frequency, as
    // OfflineDevice::factory does, and remembers it.
    engine::DeviceFactory factory()
    {
        return [this](std::uint32_t frequency) -> std::unique_ptr<engine::AudioDevice> {
            auto device = std::make_unique<engine::OfflineDevice>(frequency, m_period);
            m_device = device.get();
            return device;
        };
    }

    // The device opened last; null until one is.
    engine::OfflineDevice *device() const { return m_device; }

private:
    std::size_t m_period;
    engine::OfflineDevice *m_device = nullptr;
};

} // namespace zumbo::test
