#pragma once

// The audio engine's facade: the seven operations the program calls, with the
// argument and result conventions the rest of the program relies on.
//
// All seven are called from the UI thread only, one at a time. A 0 handle is
// accepted everywhere and does nothing.

#include "engine/OutputKeeper.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace zumbo::engine {

class AudioDevice;
class PreparedSample;

using HSAMPLE = std::int32_t;   // 0 = no sample
using HCHANNEL = std::uint32_t; // 0 = no channel

inline constexpr std::uint32_t kBassVersion = 0x02040000;      // 2.4.0.0
inline constexpr std::uint32_t BASS_SAMPLE_OVER_POS = 0x20000; // steal the longest-playing voice

// Opens the output for BASS_Init: (frequency) -> an opened device, or null
// when no output can be had.
using DeviceFactory = std::function<std::unique_ptr<AudioDevice>(std::uint32_t frequency)>;

class Bass
{
public:
    // The sound server's output, kept open by an OutputKeeper (options from
    // the environment).
    Bass();
    // BASS_Init opens whatever the factory gives, on the spot and with no
    // thread of the engine's own (an offline device, or one a benchmark
    // times). The factory's caller keeps what it needs of the device.
    explicit Bass(DeviceFactory factory);
    // The factory's outputs, kept open by an OutputKeeper.
    Bass(KeptDeviceFactory factory, OutputOptions options);
    ~Bass();
    Bass(const Bass &) = delete;
    Bass &operator=(const Bass &) = delete;

    // The engine's version; the upper 16 bits are 0x0204.
    std::uint32_t BASS_GetVersion() const;

    // Opens the output: device -1 (or 1, the first device) is the default
    // output; other devices, and freq 0, give 0. Nonzero on success, 0 when no
    // output can be opened or the engine is already running. flags, win and
    // clsid are accepted and ignored. With a kept output this waits for the
    // first attempt to open and gives up when it fails.
    std::int32_t BASS_Init(std::int32_t device, std::uint32_t freq, std::uint32_t flags, void *win,
                           const void *clsid);

    // BASS_Init in two halves, for a caller that must stay live meanwhile.
    // beginInit starts opening the output off the calling thread and returns
    // at once: nonzero when BASS_Init would accept the arguments (without a
    // keeper it does all of BASS_Init's work). Then initDone() is true once
    // the output has opened, as after a BASS_Init that succeeded; until then
    // the keeper goes on trying. BASS_Free abandons it.
    std::int32_t beginInit(std::int32_t device, std::uint32_t freq);
    bool initDone();

    // Any thread. Whether the output plays: false while it is lost, true at
    // rest. `listener` hears of each change, on the keeper's thread.
    bool hasOutput() const;
    void setOutputListener(std::function<void(bool hasOutput)> listener);
    // The output's frames per second; 0 before BASS_Init.
    std::uint32_t outputRate() const;
    // Whether an output is open right now (false at rest or while lost).
    bool outputOpen() const;

    // Loads a file from `offset`; `length` 0 means to its end. `file` points
    // to a NUL-terminated name as the file system spells it (bytes, as
    // QFile::encodeName gives them). The engine loads from files only, so
    // mem must be 0. `max` (1..65535) caps the simultaneous playbacks.
    // Decoding and resampling to the output rate happen here, so that
    // playing costs nothing. Returns a nonzero handle, or 0 when the file
    // cannot be loaded (also before BASS_Init, and for mem nonzero).
    HSAMPLE BASS_SampleLoad(std::int32_t mem, const void *file, std::uint64_t offset,
                            std::uint32_t length, std::uint32_t max, std::uint32_t flags);

    // Releases a sample; voices still sounding it stop. Nonzero on success.
    std::int32_t BASS_SampleFree(HSAMPLE handle);

    // A channel on which the sample can be played: an idle one; when all
    // `max` are busy, onlynew 0 with BASS_SAMPLE_OVER_POS takes over the one
    // triggered longest ago, otherwise 0. 0 for a 0 or unknown handle.
    HCHANNEL BASS_SampleGetChannel(HSAMPLE handle, std::int32_t onlynew);

    // Starts the channel from its beginning. With restart 0 a channel that is
    // still sounding (and was not just taken over) carries on. Nonzero on
    // success, 0 for a 0 or unknown handle.
    std::int32_t BASS_ChannelPlay(HCHANNEL handle, std::int32_t restart);

    // The gain the sample's later playbacks start at (those sounding keep
    // theirs); 1 plays the file as it is. Nonzero on success, 0 for a 0 or
    // unknown handle or a gain that is negative or not finite.
    std::int32_t setSampleGain(HSAMPLE handle, float gain);

    // The master gain after the limiter, 0.001 to 1, so the output's peak
    // never goes above it: reached over about 50 ms (Mixer::setMasterGain),
    // kept across BASS_Free and BASS_Init. 1 until set.
    void setMasterGain(float gain);

    // Stops output and releases every loaded sample. Nonzero when the engine
    // was running.
    std::int32_t BASS_Free();

    // Split loading, so that a bank can decode its files concurrently:
    // prepare() is thread-safe and touches no engine state beyond the output
    // rate fixed by BASS_Init; adopt() is the UI-thread half and returns the
    // handle BASS_SampleLoad would have. prepare() gives null where
    // BASS_SampleLoad would give 0.
    std::unique_ptr<PreparedSample> prepare(const void *file, std::uint64_t offset,
                                            std::uint32_t length, std::uint32_t max,
                                            std::uint32_t flags) const;
    HSAMPLE adopt(std::unique_ptr<PreparedSample> sample);

    // UI thread. Deletes the samples the audio thread has let go of since
    // the last call (loading a sample does this too; playing one never
    // does, so that a key press frees nothing).
    void collectGarbage();
    // UI thread. Freed samples whose memory the audio thread still holds (0
    // before BASS_Init and after BASS_Free). A stalled audio thread keeps
    // this above 0.
    std::size_t retiredPending() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zumbo::engine
