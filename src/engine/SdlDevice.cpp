#include "engine/SdlDevice.h"

#include "engine/AudioThread.h"

#include <SDL.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace zumbo::engine {

namespace {

constexpr std::size_t kMinPeriod = 16;
constexpr std::size_t kMaxPeriod = 8192;

// alsa-lib writes every error to standard error, and SDL's ALSA driver
// meets one for each period while its server is gone ("underrun occurred",
// thousands a minute). The keeper notices the loss and says so in one line;
// alsa-lib is told to keep quiet. SDL loads alsa-lib itself, so it is
// looked up the same way, and left alone where it is missing.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

void silenceAlsa()
{
    static const bool done = [] {
        void *alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr) {
            return false;
        }
        using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
        using SetHandler = int (*)(Handler);
        auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"));
        if (set != nullptr) {
            set(&quietAlsa);
        }
        return true; // stays loaded: the handler must outlive every use
    }();
    (void)done;
}

// One SDL audio subsystem reference per open device.
bool startSubsystem()
{
    silenceAlsa();
    // SDL would otherwise turn SIGINT and SIGTERM into events nobody reads,
    // and the program would ignore a plain kill.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

} // namespace

struct SdlDevice::Data
{
    SDL_AudioDeviceID id = 0;
    std::uint32_t rate = 0;
    std::size_t period = 0;
    bool mayRest = true;
    AudioSource *source = nullptr;
    bool tune = true;       // ZUMBO_AUDIO_NO_REALTIME unset; read before the start
    bool scheduled = false; // audio thread: scheduling already seen to

    static void callback(void *user, Uint8 *stream, int len)
    {
        auto *d = static_cast<Data *>(user);
        if (!d->scheduled) {
            // Once, from SDL's own thread: it gives us no other hook there.
            d->scheduled = true;
            if (d->tune) {
                scheduleForAudio();
            }
        }
        auto *out = reinterpret_cast<float *>(stream);
        const auto frames = static_cast<std::size_t>(len) / (2 * sizeof(float));
        if (d->source != nullptr) {
            d->source->render(out, frames);
        } else {
            std::memset(stream, 0, static_cast<std::size_t>(len));
        }
    }
};

std::size_t SdlDevice::requestedPeriod()
{
    const char *text = std::getenv("ZUMBO_AUDIO_PERIOD");
    if (text == nullptr || *text == '\0') {
        return kDefaultPeriod;
    }
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value < kMinPeriod || value > kMaxPeriod) {
        return kDefaultPeriod;
    }
    return value;
}

std::unique_ptr<AudioDevice> SdlDevice::open(std::uint32_t frequency)
{
    return openKept(frequency, true);
}

std::unique_ptr<AudioDevice> SdlDevice::openKept(std::uint32_t frequency, bool exact)
{
    if (frequency == 0 || frequency > 384000) {
        return nullptr;
    }
    auto data = std::make_unique<Data>();
    data->tune = realtimeWanted();

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(frequency);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(requestedPeriod());
    want.callback = &Data::callback;
    want.userdata = data.get();

    auto tryOpen = [&]() -> bool {
        if (!startSubsystem()) {
            return false;
        }
        want.freq = static_cast<int>(frequency);
        if (!exact) {
            const char *driver = SDL_GetCurrentAudioDriver();
            SDL_AudioSpec server{};
            if (driver != nullptr &&
                (std::strcmp(driver, "pipewire") == 0 || std::strcmp(driver, "pulseaudio") == 0) &&
                SDL_GetDefaultAudioInfo(nullptr, &server, 0) == 0 && server.freq >= 8000 &&
                server.freq <= 384000) {
                want.freq = server.freq;
            }
        }
        SDL_AudioSpec have{};
        // No allowed changes: SDL converts whatever the hardware wants to
        // exactly the format and period asked for.
        data->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (data->id == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        data->rate = static_cast<std::uint32_t>(have.freq);
        data->period = have.samples;
        const char *driver = SDL_GetCurrentAudioDriver();
        data->mayRest = driver == nullptr ||
                        (std::strcmp(driver, "disk") != 0 && std::strcmp(driver, "dummy") != 0);
        return true;
    };

    const char *chosen = std::getenv("SDL_AUDIODRIVER");
    bool opened = false;
    if (chosen == nullptr || *chosen == '\0') {
        // PipeWire's own driver has lower latency than its PulseAudio layer.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "pipewire", SDL_HINT_OVERRIDE);
        opened = tryOpen();
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    }
    if (!opened) {
        opened = tryOpen();
    }
    if (!opened) {
        return nullptr;
    }
    return std::unique_ptr<AudioDevice>(new SdlDevice(std::move(data)));
}

SdlDevice::SdlDevice(std::unique_ptr<Data> data) : m_data(std::move(data)) {}

SdlDevice::~SdlDevice()
{
    stop();
}

std::uint32_t SdlDevice::sampleRate() const
{
    return m_data->rate;
}

std::size_t SdlDevice::periodFrames() const
{
    return m_data->period;
}

void SdlDevice::start(AudioSource &source)
{
    if (m_data->id == 0) {
        return;
    }
    SDL_LockAudioDevice(m_data->id);
    m_data->source = &source;
    SDL_UnlockAudioDevice(m_data->id);
    SDL_PauseAudioDevice(m_data->id, 0);
}

bool SdlDevice::mayRest() const
{
    return m_data->mayRest;
}

bool SdlDevice::lost() const
{
    return m_data->id != 0 && SDL_GetAudioDeviceStatus(m_data->id) == SDL_AUDIO_STOPPED;
}

void SdlDevice::stop()
{
    if (m_data->id == 0) {
        return;
    }
    // Closing joins SDL's audio thread: no callback runs after this.
    SDL_CloseAudioDevice(m_data->id);
    m_data->id = 0;
    m_data->source = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace zumbo::engine
