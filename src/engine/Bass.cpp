#include "engine/Bass.h"

#include "engine/AudioDevice.h"
#include "engine/Decoder.h"
#include "engine/Mixer.h"
#include "engine/PipeWireDevice.h"
#include "engine/PreparedSample.h"
#include "engine/SdlDevice.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <unordered_map>

namespace zumbo::engine {

namespace {

// The most playbacks one sample may ask for; each costs a voice, allocated
// up front.
constexpr std::uint32_t kMaxVoicesPerSample = 65535;

// The output a desktop has: PipeWire's own stream where a PipeWire server
// runs, SDL's drivers (PulseAudio, ALSA) otherwise, or only SDL's when
// SDL_AUDIODRIVER names one. Once a route has worked, a reopen keeps to it,
// so that a server that went away is waited for rather than replaced by a
// fallback that plays nowhere.
KeptDeviceFactory desktopOutputs()
{
    enum class Route
    {
        Unknown,
        PipeWire,
        Sdl
    };
    auto route = std::make_shared<Route>(Route::Unknown);
    return [route](std::uint32_t frequency, bool exact) -> std::unique_ptr<AudioDevice> {
        const char *chosen = std::getenv("SDL_AUDIODRIVER");
        const bool sdlOnly = chosen != nullptr && *chosen != '\0';
        if (!sdlOnly && *route != Route::Sdl) {
            if (auto opened =
                    PipeWireDevice::open(frequency, exact, SdlDevice::requestedPeriod())) {
                *route = Route::PipeWire;
                return opened;
            }
            if (*route == Route::PipeWire) {
                return nullptr;
            }
        }
        auto opened = SdlDevice::openKept(frequency, exact);
        if (opened) {
            *route = Route::Sdl;
        }
        return opened;
    };
}

} // namespace

struct Bass::Impl
{
    DeviceFactory factory;         // opened on the spot
    KeptDeviceFactory keptFactory; // or kept by a keeper
    OutputOptions options;
    std::function<void(bool)> listener;
    std::unique_ptr<OutputKeeper> keeper;
    std::unique_ptr<AudioDevice> device;
    std::unique_ptr<Mixer> ownMixer; // on the spot; a keeper owns its own
    Mixer *mixer = nullptr;
    float masterGain = 1.0f; // told to each mixer as it comes
    // Read by prepare() on any thread.
    std::atomic<std::uint32_t> rate{0};

    struct Entry
    {
        Mixer::LoadedSample *loaded = nullptr;
        HCHANNEL firstChannel = 0;
        std::uint32_t voices = 0;
        bool steal = false;
    };
    std::unordered_map<HSAMPLE, Entry> samples;
    // First channel handle of each sample's block of handles, to its sample.
    std::map<HCHANNEL, HSAMPLE> channelBlocks;
    HSAMPLE nextSample = 1;
    HCHANNEL nextChannel = 1;

    HSAMPLE newSampleHandle()
    {
        // Wraps to 1 instead of overflowing, so 0 and negative handles are not issued; the lookup
        // skips numbers still in use after a wrap.
        for (;;) {
            const HSAMPLE h = nextSample;
            nextSample = nextSample == std::numeric_limits<HSAMPLE>::max() ? 1 : nextSample + 1;
            if (samples.find(h) == samples.end()) {
                return h;
            }
        }
    }

    // A block of `count` consecutive channel handles that no live sample uses.
    HCHANNEL newChannelBlock(std::uint32_t count)
    {
        // Blocks do not overlap, so only the last one starting at or before `last` can reach into
        // the range. With 1..4 taken, a request for 3 from handle 1 meets that block and retries
        // at 5, giving 5..7.
        for (;;) {
            // Leaves room for last + 1, so the arithmetic below cannot wrap around.
            if (nextChannel > std::numeric_limits<HCHANNEL>::max() - count) {
                nextChannel = 1;
            }
            const HCHANNEL first = nextChannel;
            const HCHANNEL last = first + count - 1;
            nextChannel = last + 1;
            auto it = channelBlocks.upper_bound(last);
            if (it == channelBlocks.begin()) {
                return first;
            }
            --it;
            const Entry &e = samples.at(it->second);
            if (e.firstChannel + e.voices - 1 < first) {
                return first;
            }
            nextChannel = e.firstChannel + e.voices;
        }
    }

    // The sample and voice a channel handle stands for.
    Entry *findChannel(HCHANNEL handle, int &voice)
    {
        // With a block 5..7, handle 6 yields voice 1, while 9 is 4 past the start and beyond its 3
        // voices. The block found starts at or below the handle, so the unsigned difference cannot
        // wrap.
        auto it = channelBlocks.upper_bound(handle);
        if (it == channelBlocks.begin()) {
            return nullptr;
        }
        --it;
        Entry &e = samples.at(it->second);
        if (handle - e.firstChannel >= e.voices) {
            return nullptr;
        }
        voice = static_cast<int>(handle - e.firstChannel);
        return &e;
    }
};

Bass::Bass() : Bass(desktopOutputs(), OutputOptions::fromEnvironment()) {}

Bass::Bass(DeviceFactory factory) : m_impl(std::make_unique<Impl>())
{
    m_impl->factory = std::move(factory);
}

Bass::Bass(KeptDeviceFactory factory, OutputOptions options) : m_impl(std::make_unique<Impl>())
{
    m_impl->keptFactory = std::move(factory);
    m_impl->options = std::move(options);
}

Bass::~Bass()
{
    // Members are destroyed in reverse order, the mixer before the device that pulls from it, so
    // output has to be stopped first.
    BASS_Free();
}

std::uint32_t Bass::BASS_GetVersion() const
{
    return kBassVersion;
}

std::int32_t Bass::BASS_Init(std::int32_t device, std::uint32_t freq, std::uint32_t, void *,
                             const void *)
{
    Impl &d = *m_impl;
    if (!d.keptFactory) {
        return beginInit(device, freq);
    }
    if (d.keeper || beginInit(device, freq) == 0) {
        return 0;
    }
    d.keeper->awaitFirstOutcome();
    if (!initDone()) {
        d.keeper.reset();
        return 0;
    }
    return 1;
}

std::int32_t Bass::beginInit(std::int32_t device, std::uint32_t freq)
{
    Impl &d = *m_impl;
    // -1 is the default output; 1, the first real device, is the default too.
    if (d.mixer || d.keeper || (device != -1 && device != 1) || freq == 0) {
        return 0;
    }
    if (d.keptFactory) {
        d.keeper = std::make_unique<OutputKeeper>(d.keptFactory, freq, d.options);
        d.keeper->setListener(d.listener);
        return 1;
    }
    if (!d.factory) {
        return 0;
    }
    std::unique_ptr<AudioDevice> opened = d.factory(freq);
    if (!opened) {
        return 0;
    }
    d.ownMixer = std::make_unique<Mixer>(opened->sampleRate());
    d.mixer = d.ownMixer.get();
    d.mixer->setMasterGain(d.masterGain);
    d.rate.store(opened->sampleRate(), std::memory_order_release);
    d.device = std::move(opened);
    d.device->start(*d.mixer);
    return 1;
}

bool Bass::initDone()
{
    Impl &d = *m_impl;
    if (d.mixer == nullptr && d.keeper && d.keeper->mixer() != nullptr) {
        d.mixer = d.keeper->mixer();
        d.mixer->setMasterGain(d.masterGain);
        d.rate.store(d.keeper->rate(), std::memory_order_release);
    }
    return d.mixer != nullptr;
}

bool Bass::hasOutput() const
{
    const Impl &d = *m_impl;
    return d.keeper ? d.keeper->hasOutput() : d.device != nullptr;
}

bool Bass::outputOpen() const
{
    const Impl &d = *m_impl;
    return d.keeper ? d.keeper->isOpen() : d.device != nullptr;
}

void Bass::setOutputListener(std::function<void(bool)> listener)
{
    Impl &d = *m_impl;
    d.listener = std::move(listener);
    if (d.keeper) {
        d.keeper->setListener(d.listener);
    }
}

std::uint32_t Bass::outputRate() const
{
    return m_impl->rate.load(std::memory_order_acquire);
}

std::unique_ptr<PreparedSample> Bass::prepare(const void *file, std::uint64_t offset,
                                              std::uint32_t length, std::uint32_t max,
                                              std::uint32_t flags) const
{
    const std::uint32_t rate = m_impl->rate.load(std::memory_order_acquire);
    if (rate == 0 || file == nullptr || max == 0 || max > kMaxVoicesPerSample) {
        return nullptr;
    }
    return decodeFile(static_cast<const char *>(file), offset, length, rate, max, flags);
}

HSAMPLE Bass::adopt(std::unique_ptr<PreparedSample> sample)
{
    Impl &d = *m_impl;
    // A sample prepared at 44100 is refused if the engine has since been reopened at 48000, since
    // its frames were resampled for the old rate.
    if (!sample || !d.mixer || sample->rate() != d.rate.load(std::memory_order_relaxed) ||
        sample->max() == 0 || sample->max() > kMaxVoicesPerSample) {
        return 0;
    }
    d.mixer->collectGarbage();
    Impl::Entry entry;
    entry.voices = sample->max();
    entry.steal = (sample->flags() & BASS_SAMPLE_OVER_POS) != 0;
    entry.firstChannel = d.newChannelBlock(entry.voices);
    const HSAMPLE handle = d.newSampleHandle();
    entry.loaded = d.mixer->add(std::move(sample));
    d.samples.emplace(handle, entry);
    d.channelBlocks.emplace(entry.firstChannel, handle);
    return handle;
}

HSAMPLE Bass::BASS_SampleLoad(std::int32_t mem, const void *file, std::uint64_t offset,
                              std::uint32_t length, std::uint32_t max, std::uint32_t flags)
{
    if (!m_impl->mixer || mem != 0) {
        return 0;
    }
    return adopt(prepare(file, offset, length, max, flags));
}

std::int32_t Bass::BASS_SampleFree(HSAMPLE handle)
{
    Impl &d = *m_impl;
    auto it = d.samples.find(handle);
    if (handle == 0 || it == d.samples.end()) {
        return 0;
    }
    // The entry supplies the block's key and the mixer's pointer, so it is erased last. Old
    // channel handles now find no block and are refused until the numbers are issued again.
    d.channelBlocks.erase(it->second.firstChannel);
    d.mixer->retire(it->second.loaded);
    d.samples.erase(it);
    return 1;
}

HCHANNEL Bass::BASS_SampleGetChannel(HSAMPLE handle, std::int32_t onlynew)
{
    Impl &d = *m_impl;
    auto it = d.samples.find(handle);
    if (handle == 0 || it == d.samples.end()) {
        return 0;
    }
    // No garbage collection here: the press path frees nothing. The window
    // collects from a timer once a switch has released samples.
    const Impl::Entry &e = it->second;
    const int voice = d.mixer->acquireVoice(*e.loaded, e.steal && onlynew == 0);
    if (voice < 0) {
        return 0;
    }
    return e.firstChannel + static_cast<HCHANNEL>(voice);
}

std::int32_t Bass::BASS_ChannelPlay(HCHANNEL handle, std::int32_t restart)
{
    Impl &d = *m_impl;
    int voice = 0;
    Impl::Entry *e = handle == 0 ? nullptr : d.findChannel(handle, voice);
    if (e == nullptr) {
        return 0;
    }
    // A start that the stalled output has no room for is dropped; the
    // channel still answers as started.
    d.mixer->play(*e->loaded, voice, restart != 0);
    if (d.keeper) {
        d.keeper->noteStart();
    }
    return 1;
}

std::int32_t Bass::setSampleGain(HSAMPLE handle, float gain)
{
    Impl &d = *m_impl;
    auto it = d.samples.find(handle);
    if (handle == 0 || it == d.samples.end() || !std::isfinite(gain) || gain < 0.0f) {
        return 0;
    }
    d.mixer->setGain(*it->second.loaded, gain);
    return 1;
}

void Bass::setMasterGain(float gain)
{
    Impl &d = *m_impl;
    d.masterGain = gain;
    if (d.mixer) {
        d.mixer->setMasterGain(gain);
    }
}

std::int32_t Bass::BASS_Free()
{
    Impl &d = *m_impl;
    const bool running = d.mixer != nullptr;
    if (!d.device && !d.keeper) {
        return 0;
    }
    if (d.device) {
        d.device->stop();
    }
    d.samples.clear();
    d.channelBlocks.clear();
    d.mixer = nullptr;
    // The audio thread is gone: everything is deleted here.
    d.keeper.reset();
    d.ownMixer.reset();
    d.device.reset();
    d.rate.store(0, std::memory_order_release);
    return running ? 1 : 0;
}

void Bass::collectGarbage()
{
    if (m_impl->mixer) {
        m_impl->mixer->collectGarbage();
    }
}

std::size_t Bass::retiredPending() const
{
    return m_impl->mixer ? m_impl->mixer->retiredPending() : 0;
}

} // namespace zumbo::engine
