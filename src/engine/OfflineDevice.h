#pragma once

// A device without a thread: the caller renders frames when it wants them.
// Tests and benchmarks drive the whole engine through it deterministically.

#include "engine/AudioDevice.h"
#include "engine/Bass.h"

#include <vector>

namespace zumbo::engine {

class OfflineDevice final : public AudioDevice
{
public:
    // A device at `rate` whose render calls are at most `period` frames long.
    explicit OfflineDevice(std::uint32_t rate, std::size_t period = kDefaultPeriod);

    // A factory for Bass that opens offline devices at the asked frequency.
    static DeviceFactory factory(std::size_t period = kDefaultPeriod);

    // Renders `frames` frames into `out` (2 * frames floats), period by
    // period as a sound card would ask for them. Silence before start().
    void render(float *out, std::size_t frames);
    // The same, returned as interleaved stereo samples.
    std::vector<float> render(std::size_t frames);

    std::uint32_t sampleRate() const override { return m_rate; }
    std::size_t periodFrames() const override { return m_period; }
    void start(AudioSource &source) override { m_source = &source; }
    void stop() override { m_source = nullptr; }

    static constexpr std::size_t kDefaultPeriod = 128;

private:
    std::uint32_t m_rate;
    std::size_t m_period;
    AudioSource *m_source = nullptr;
};

} // namespace zumbo::engine
