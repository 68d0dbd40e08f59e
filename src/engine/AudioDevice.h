#pragma once

// The output side of the engine: a device pulls interleaved stereo float
// frames from a source, period by period, in a context of its own (the SDL
// audio thread) or on demand (the offline device).

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zumbo::engine {

// What a device plays. render() runs under the real-time rules: it must not
// allocate, lock, block or do I/O.
class AudioSource
{
public:
    virtual ~AudioSource() = default;
    // Writes `frames` interleaved stereo frames (2 * frames floats) to `out`.
    virtual void render(float *out, std::size_t frames) noexcept = 0;
};

class AudioDevice
{
public:
    virtual ~AudioDevice() = default;

    // Frames per second of the output, as opened.
    virtual std::uint32_t sampleRate() const = 0;
    // The largest number of frames one render call asks for.
    virtual std::size_t periodFrames() const = 0;
    // Begins pulling from `source`, which must outlive stop().
    virtual void start(AudioSource &source) = 0;
    // Once this returns, no render call is running and none will follow.
    virtual void stop() = 0;
    // Whether the output was lost (its server went away, it was unplugged):
    // it will render no more.
    virtual bool lost() const { return false; }
    // Whether closing it while nothing sounds saves anything. A capture to a
    // file, which a reopen would start over, says no.
    virtual bool mayRest() const { return true; }
    // Whether it can pause in place of closing at rest: no render call, no
    // cost, no hold on the sound server, and a resume as quick as a period.
    virtual bool canPause() const { return false; }
    virtual void pause() {}
    virtual void resume() {}
    // `wake` is called (on any thread) once the output is lost, for a device
    // that can tell so while paused.
    virtual void onLoss(std::function<void()> wake) { (void)wake; }
};

} // namespace zumbo::engine
