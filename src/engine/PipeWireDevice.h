#pragma once

// The sound card through PipeWire itself: a playback stream whose process
// callback renders on PipeWire's real-time data thread exactly the frames
// each graph cycle asks for, at the graph's own rate where asked to, so that
// nothing buffers or resamples in between. At rest the stream is paused
// (deactivated), which costs nothing and leaves the graph's quantum alone;
// the connection stays, so that a server that goes away is noticed at once.

#include "engine/AudioDevice.h"

#include <functional>
#include <memory>

namespace zumbo::engine {

class PipeWireDevice final : public AudioDevice
{
public:
    // Connects to the PipeWire server and makes the stream; null when there
    // is no server, or it does not answer within a second. With `exact`
    // false the stream takes the graph's rate instead of `frequency`.
    // `period` frames is the latency asked of the graph. `serverSeen` (when
    // given) tells whether a PipeWire server took the connection at all.
    static std::unique_ptr<AudioDevice> open(std::uint32_t frequency, bool exact,
                                             std::size_t period, bool *serverSeen = nullptr);

    ~PipeWireDevice() override;
    PipeWireDevice(const PipeWireDevice &) = delete;
    PipeWireDevice &operator=(const PipeWireDevice &) = delete;

    std::uint32_t sampleRate() const override;
    std::size_t periodFrames() const override;
    void start(AudioSource &source) override;
    void stop() override;
    bool lost() const override;
    bool canPause() const override { return true; }
    void pause() override;
    void resume() override;
    void onLoss(std::function<void()> wake) override;

    struct Data;

private:
    explicit PipeWireDevice(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
};

} // namespace zumbo::engine
