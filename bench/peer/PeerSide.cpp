// SDL_mixer 2.6 used the way its documentation describes: one device opened
// with Mix_OpenAudioDevice, 78 channels in 26 groups of three, a free channel
// of the pad's group from Mix_GroupAvailable or else its oldest from
// Mix_GroupOldest, and Mix_PlayChannel.
//
// Timing: Mix_HookMusic's callback is the first thing SDL_mixer runs when it
// mixes a buffer, Mix_SetPostMix's the last; the time between them is the
// mixing work of one SDL callback.

#include "CallbackLog.h"
#include "Clock.h"
#include "Side.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <array>

namespace zumbo::bench {
namespace {

constexpr int kRate = MIX_DEFAULT_FREQUENCY; // 44100
// The chunk size SDL_mixer's documentation calls "often a reasonable default".
constexpr std::size_t kDocumentedChunkSize = 2048;
constexpr int kPlaybacksPerPad = 3;

std::int64_t g_mixStartNs = 0; // audio thread only
bool g_float = true;           // fixed before the device opens

void SDLCALL firstHook(void *, Uint8 *, int)
{
    g_mixStartNs = nowNs();
}

void SDLCALL lastHook(void *, Uint8 *stream, int len)
{
    const std::int64_t end = nowNs();
    const int bytesPerFrame = g_float ? 8 : 4;
    const auto frames = static_cast<std::size_t>(len / bytesPerFrame);
    std::int32_t first = -1;
    if (g_float) {
        first = firstAudibleFrame(reinterpret_cast<const float *>(stream), frames);
    } else {
        const auto *s = reinterpret_cast<const Sint16 *>(stream);
        for (std::size_t i = 0; i < 2 * frames; ++i) {
            if (s[i] != 0) {
                first = static_cast<std::int32_t>(i / 2);
                break;
            }
        }
    }
    callbackLog().record(g_mixStartNs, end, static_cast<std::uint32_t>(frames), first);
}

class PeerSide final : public Side
{
public:
    explicit PeerSide(SideOptions options) : m_options(std::move(options))
    {
        m_period = m_options.period != 0 ? m_options.period : kDocumentedChunkSize;
    }
    ~PeerSide() override { close(); }

    bool open() override
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_AUDIO) != 0) {
            m_error = std::string("SDL_Init: ") + SDL_GetError();
            return false;
        }
        m_sdl = true;
        const int wanted = MIX_INIT_OGG | MIX_INIT_MP3;
        if ((Mix_Init(wanted) & wanted) != wanted) {
            m_error = std::string("Mix_Init: ") + Mix_GetError();
            return false;
        }
        g_float = !m_options.sample16;
        const Uint16 format = m_options.sample16 ? MIX_DEFAULT_FORMAT : AUDIO_F32SYS;
        // No allowed changes: the driver gets exactly this format and period,
        // as it does from our side.
        if (Mix_OpenAudioDevice(kRate, format, MIX_DEFAULT_CHANNELS, static_cast<int>(m_period),
                                nullptr, 0) != 0) {
            m_error = std::string("Mix_OpenAudioDevice: ") + Mix_GetError();
            return false;
        }
        m_open = true;
        int freq = 0;
        Uint16 got = 0;
        int channels = 0;
        if (Mix_QuerySpec(&freq, &got, &channels) == 0 || freq != kRate || got != format ||
            channels != 2) {
            m_error = "the device did not open at 44100 Hz stereo in the asked format";
            return false;
        }
        if (Mix_AllocateChannels(kReferenceSlots * kPlaybacksPerPad) !=
            kReferenceSlots * kPlaybacksPerPad) {
            m_error = "Mix_AllocateChannels did not give 78 channels";
            return false;
        }
        for (int pad = 0; pad < kReferenceSlots; ++pad) {
            const int first = pad * kPlaybacksPerPad;
            if (Mix_GroupChannels(first, first + kPlaybacksPerPad - 1, pad) != kPlaybacksPerPad) {
                m_error = "Mix_GroupChannels failed";
                return false;
            }
        }
        Mix_HookMusic(&firstHook, nullptr);
        Mix_SetPostMix(&lastHook, nullptr);
        return true;
    }

    std::size_t period() const override { return m_period; }

    bool loadBank() override
    {
        std::array<Mix_Chunk *, kReferenceSlots> fresh{};
        if (!loadInto(fresh)) {
            return false;
        }
        m_chunks = fresh;
        return true;
    }

    bool loadSlots(const std::vector<int> &which) override
    {
        for (int slot : which) {
            const auto s = static_cast<std::size_t>(slot);
            Mix_Chunk *chunk = Mix_LoadWAV(m_options.files[s].path.c_str());
            if (chunk == nullptr) {
                m_error = m_options.files[s].path + ": " + Mix_GetError();
                return false;
            }
            Mix_FreeChunk(m_chunks[s]);
            m_chunks[s] = chunk;
        }
        return true;
    }

    bool switchBank() override
    {
        // Load the new bank while the old one plays, then let the old one go,
        // as our bank switch does.
        std::array<Mix_Chunk *, kReferenceSlots> fresh{};
        if (!loadInto(fresh)) {
            return false;
        }
        for (std::size_t s = 0; s < m_chunks.size(); ++s) {
            Mix_FreeChunk(m_chunks[s]); // halts the channels playing it
            m_chunks[s] = fresh[s];
        }
        return true;
    }

    void trigger(int slot) override
    {
        Mix_Chunk *chunk = m_chunks[static_cast<std::size_t>(slot)];
        if (chunk == nullptr) {
            return;
        }
        int channel = Mix_GroupAvailable(slot);
        if (channel == -1) {
            channel = Mix_GroupOldest(slot);
        }
        Mix_PlayChannel(channel, chunk, 0);
    }

    std::optional<int> soundingVoices() override { return Mix_Playing(-1); }

    void close() override
    {
        if (m_open) {
            Mix_HaltChannel(-1);
            Mix_HookMusic(nullptr, nullptr);
            Mix_SetPostMix(nullptr, nullptr);
            for (Mix_Chunk *&c : m_chunks) {
                Mix_FreeChunk(c);
                c = nullptr;
            }
            Mix_CloseAudio();
            m_open = false;
        }
        if (m_sdl) {
            Mix_Quit();
            SDL_Quit();
            m_sdl = false;
        }
    }

private:
    bool loadInto(std::array<Mix_Chunk *, kReferenceSlots> &out)
    {
        for (std::size_t s = 0; s < out.size(); ++s) {
            out[s] = Mix_LoadWAV(m_options.files[s].path.c_str());
            if (out[s] == nullptr) {
                m_error = m_options.files[s].path + ": " + Mix_GetError();
                for (Mix_Chunk *c : out) {
                    Mix_FreeChunk(c);
                }
                return false;
            }
        }
        return true;
    }

    SideOptions m_options;
    std::size_t m_period = 0;
    bool m_sdl = false;
    bool m_open = false;
    std::array<Mix_Chunk *, kReferenceSlots> m_chunks{};
};

} // namespace

std::unique_ptr<Side> makePeerSide(const SideOptions &options)
{
    return std::make_unique<PeerSide>(options);
}

} // namespace zumbo::bench
