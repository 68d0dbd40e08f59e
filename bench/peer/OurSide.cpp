// Our engine through its own SDL device, exactly as the program opens it
// (Bass() and BASS_Init). The bench executable is linked with
// --wrap=SDL_OpenAudioDevice, so the engine's device opens through
// __wrap_SDL_OpenAudioDevice below, which puts a timing shim around the
// engine's callback and otherwise opens the same device in the same format.
// The period is the engine's default, or ZUMBO_AUDIO_PERIOD set by the
// harness.

#include "CallbackLog.h"
#include "Clock.h"
#include "Side.h"
#include "banks/SoundBankStore.h"
#include "engine/AudioDevice.h"
#include "engine/Bass.h"
#include "engine/PreparedSample.h"
#include "engine/SdlDevice.h"
#include "support/SettleSwitch.h"

#include <SDL.h>
#include <array>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <string>

extern "C" SDL_AudioDeviceID __real_SDL_OpenAudioDevice(const char *device, int iscapture,
                                                        const SDL_AudioSpec *desired,
                                                        SDL_AudioSpec *obtained,
                                                        int allowed_changes);

namespace {

struct WrappedCallback
{
    SDL_AudioCallback callback = nullptr;
    void *userdata = nullptr;
};

WrappedCallback g_wrapped; // set before the device starts, then only read
bool g_fifoWanted = false; // diagnosis only: ZUMBO_BENCH_AUDIO_FIFO=1
bool g_fifoDone = false;   // audio thread only

void SDLCALL timedCallback(void *, Uint8 *stream, int len)
{
    if (g_fifoWanted && !g_fifoDone) {
        // To tell scheduling delays from the engine's own: the audio thread
        // as a real-time thread, which the product does not ask for.
        sched_param param{};
        param.sched_priority = 10;
        const bool ok = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        zumbo::bench::audioFifoState().store(ok ? 1 : -1);
        g_fifoDone = true;
    }
    const std::int64_t start = zumbo::bench::nowNs();
    g_wrapped.callback(g_wrapped.userdata, stream, len);
    const std::int64_t end = zumbo::bench::nowNs();
    const auto frames = static_cast<std::size_t>(len) / (2 * sizeof(float));
    zumbo::bench::callbackLog().record(
        start, end, static_cast<std::uint32_t>(frames),
        zumbo::bench::firstAudibleFrame(reinterpret_cast<const float *>(stream), frames));
}

} // namespace

extern "C" SDL_AudioDeviceID __wrap_SDL_OpenAudioDevice(const char *device, int iscapture,
                                                        const SDL_AudioSpec *desired,
                                                        SDL_AudioSpec *obtained,
                                                        int allowed_changes)
{
    if (desired == nullptr || desired->callback == nullptr || iscapture != 0 ||
        desired->format != AUDIO_F32SYS || desired->channels != 2) {
        // Not the engine's output; nothing to time.
        return __real_SDL_OpenAudioDevice(device, iscapture, desired, obtained, allowed_changes);
    }
    g_wrapped = {desired->callback, desired->userdata};
    const char *fifo = std::getenv("ZUMBO_BENCH_AUDIO_FIFO");
    g_fifoWanted = fifo != nullptr && std::string(fifo) == "1";
    SDL_AudioSpec timed = *desired;
    timed.callback = &timedCallback;
    timed.userdata = nullptr;
    return __real_SDL_OpenAudioDevice(device, iscapture, &timed, obtained, allowed_changes);
}

namespace zumbo::bench {
namespace {

namespace eng = zumbo::engine;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kPlaybacksPerPad = 3;

class OurSide final : public Side
{
public:
    // The engine's SDL device, opened on the spot, so that its callbacks run
    // through the timing shim.
    explicit OurSide(SideOptions options)
        : m_options(std::move(options)), m_bass([this](std::uint32_t frequency) {
              auto device = eng::SdlDevice::open(frequency);
              m_device = device.get();
              return device;
          })
    {
    }
    ~OurSide() override { close(); }

    bool open() override
    {
        if (m_bass.BASS_Init(-1, kRate, 0, nullptr, nullptr) == 0) {
            m_error = std::string("BASS_Init failed: ") + SDL_GetError();
            return false;
        }
        m_open = true;
        if (m_device == nullptr || m_device->sampleRate() != kRate) {
            m_error = "the device did not open at 44100 Hz";
            return false;
        }
        if (g_wrapped.callback == nullptr) {
            m_error = "the engine's SDL device did not open through the timing shim";
            return false;
        }
        const std::array<banks::PadView *, banks::kBankCount> noIndicators{};
        m_store = std::make_unique<banks::SoundBankStore>(
            m_bass, QString::fromStdString(m_options.bankRoot), noIndicators);
        return true;
    }

    std::size_t period() const override
    {
        return m_open && m_device != nullptr ? m_device->periodFrames() : 0;
    }

    bool loadBank() override { return switchBank(); }

    bool loadSlots(const std::vector<int> &which) override
    {
        for (int slot : which) {
            const auto s = static_cast<std::size_t>(slot);
            const eng::HSAMPLE h =
                m_bass.BASS_SampleLoad(0, m_options.files[s].path.c_str(), 0, 0, kPlaybacksPerPad,
                                       eng::BASS_SAMPLE_OVER_POS);
            if (h == 0) {
                m_error = m_options.files[s].path + ": BASS_SampleLoad failed";
                return false;
            }
            m_bass.BASS_SampleFree(m_loose[s]);
            m_loose[s] = h;
        }
        return true;
    }

    bool switchBank() override
    {
        zumbo::test::switchAndSettle(*m_store, m_bass, 0); // the device lets go of the last bank
        for (std::size_t s = 0; s < m_store->hSample().size(); ++s) {
            if (m_store->hSample()[s] == 0) {
                m_error = m_options.files[s].path + ": switchbank left the slot empty";
                return false;
            }
        }
        return true;
    }

    // The decode a bank switch runs for each file, without keeping it.
    std::vector<double> decodeEachMs() override
    {
        std::vector<double> times;
        for (const ReferenceFile &f : m_options.files) {
            const std::int64_t start = nowNs();
            const auto prepared =
                m_bass.prepare(f.path.c_str(), 0, 0, kPlaybacksPerPad, eng::BASS_SAMPLE_OVER_POS);
            times.push_back(static_cast<double>(nowNs() - start) / 1e6);
            if (!prepared) {
                return {};
            }
        }
        return times;
    }

    void trigger(int slot) override
    {
        const auto s = static_cast<std::size_t>(slot);
        eng::HSAMPLE h = m_loose[s];
        if (h == 0 && m_store) {
            h = m_store->hSample()[s];
        }
        m_bass.BASS_ChannelPlay(m_bass.BASS_SampleGetChannel(h, 0), 0);
    }

    // The facade tells only whether a sample has a free playback: asking
    // for a new one without taking over (onlynew 1) gives 0 when all three
    // are busy. A pad with a free one counts as two.
    std::optional<int> soundingVoices() override
    {
        int voices = 0;
        for (std::size_t s = 0; s < m_loose.size(); ++s) {
            eng::HSAMPLE h = m_loose[s];
            if (h == 0 && m_store) {
                h = m_store->hSample()[s];
            }
            voices += m_bass.BASS_SampleGetChannel(h, 1) == 0 ? 3 : 2;
        }
        return voices;
    }

    void close() override
    {
        if (m_open) {
            m_bass.BASS_Free();
            m_open = false;
        }
    }

private:
    SideOptions m_options;
    eng::AudioDevice *m_device = nullptr; // the engine's, while open
    eng::Bass m_bass;
    bool m_open = false;
    std::array<eng::HSAMPLE, kReferenceSlots> m_loose{};
    std::unique_ptr<banks::SoundBankStore> m_store;
};

} // namespace

std::unique_ptr<Side> makeOurSide(const SideOptions &options)
{
    return std::make_unique<OurSide>(options);
}

} // namespace zumbo::bench
