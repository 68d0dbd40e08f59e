#pragma once

// The sound card, through SDL2's audio subsystem: float32 stereo at the
// asked frequency, with a small period so that a press is heard at once.

#include "engine/AudioDevice.h"

#include <memory>

namespace zumbo::engine {

class SdlDevice final : public AudioDevice
{
public:
    // Opens the default output at `frequency`; null when no output can be
    // opened. The period is 128 frames unless ZUMBO_AUDIO_PERIOD asks for
    // another number of frames (16 to 8192), for machines that need more.
    // Without SDL_AUDIODRIVER, PipeWire's own driver is tried first, then
    // SDL's usual order. At its first callback the audio thread becomes a
    // real-time thread (SCHED_FIFO) where the system allows it, else asks
    // for a short time slice; ZUMBO_AUDIO_NO_REALTIME (non-empty) leaves it
    // as SDL made it.
    static std::unique_ptr<AudioDevice> open(std::uint32_t frequency);
    // The same for an output keeper: with `exact` false, on PipeWire and
    // PulseAudio the output opens at the rate of the server's default sink,
    // so that the server has nothing to resample.
    static std::unique_ptr<AudioDevice> openKept(std::uint32_t frequency, bool exact);

    ~SdlDevice() override;
    SdlDevice(const SdlDevice &) = delete;
    SdlDevice &operator=(const SdlDevice &) = delete;

    std::uint32_t sampleRate() const override;
    std::size_t periodFrames() const override;
    void start(AudioSource &source) override;
    void stop() override;
    bool lost() const override;
    // Not on SDL's disk and dummy drivers, which tests use as a capture.
    bool mayRest() const override;

    // The period asked for: the default, or the environment's override.
    static std::size_t requestedPeriod();

    static constexpr std::size_t kDefaultPeriod = 128;

private:
    struct Data;
    explicit SdlDevice(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
};

} // namespace zumbo::engine
