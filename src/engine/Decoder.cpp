#include "engine/Decoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <new>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zumbo::engine {

namespace {

// Frames asked of the decoder per read: small enough to keep the working
// buffers in cache, large enough that call overhead does not count.
constexpr sf_count_t kChunkFrames = 4096;

// A stray hour-long recording in a bank folder must not exhaust memory: ten
// minutes (about 100 MB of stereo) is far beyond any drum sample, and keeps a
// bank of 26 such files within reach of an ordinary machine.
constexpr std::uint64_t kMaxStoredSeconds = 10 * 60;

// Beyond what any real file uses at either end; keeps the resampler's ratio,
// and with it the working buffer of one chunk's output, sane. A header that
// claims 1 Hz would otherwise ask for gigabytes of upsampled audio.
constexpr int kMinInputRate = 1'000;
constexpr int kMaxInputRate = 1'536'000;

// Where the encoded bytes come from: a window [base, base + size) of a file
// descriptor or of a memory block.
struct ByteWindow
{
    int fd = -1;
    const unsigned char *memory = nullptr;
    std::uint64_t base = 0;
    sf_count_t size = 0;
    sf_count_t position = 0;
};

sf_count_t windowLength(void *user)
{
    return static_cast<ByteWindow *>(user)->size;
}

sf_count_t windowSeek(sf_count_t offset, int whence, void *user)
{
    auto *w = static_cast<ByteWindow *>(user);
    sf_count_t target = offset;
    if (whence == SEEK_CUR) {
        target = w->position + offset;
    } else if (whence == SEEK_END) {
        target = w->size + offset;
    }
    if (target < 0) {
        return -1;
    }
    w->position = std::min(target, w->size);
    return w->position;
}

sf_count_t windowRead(void *ptr, sf_count_t count, void *user)
{
    auto *w = static_cast<ByteWindow *>(user);
    const sf_count_t wanted = std::clamp<sf_count_t>(w->size - w->position, 0, count);
    auto *out = static_cast<unsigned char *>(ptr);
    if (w->memory != nullptr) {
        std::copy_n(w->memory + w->position, wanted, out);
        w->position += wanted;
        return wanted;
    }
    sf_count_t got = 0;
    while (got < wanted) {
        const auto at = static_cast<off_t>(w->base + static_cast<std::uint64_t>(w->position));
        const ssize_t n = ::pread(w->fd, out + got, static_cast<size_t>(wanted - got), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += n;
        w->position += n;
    }
    return got;
}

sf_count_t windowWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t windowTell(void *user)
{
    return static_cast<ByteWindow *>(user)->position;
}

// How much of each input channel goes to the left and to the right when a
// file with more than two channels is folded to stereo.
struct FoldWeights
{
    std::vector<float> left;
    std::vector<float> right;
};

constexpr float kSide = 0.70710678f; // -3 dB, equal power

void weightsFor(int position, float &l, float &r)
{
    switch (position) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
        l = 1.0f, r = 0.0f;
        break;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
        l = 0.0f, r = 1.0f;
        break;
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        l = kSide, r = 0.0f;
        break;
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        l = 0.0f, r = kSide;
        break;
    case SF_CHANNEL_MAP_LFE:
        l = 0.0f, r = 0.0f;
        break;
    default: // centre, mono, or a position we cannot place
        l = kSide, r = kSide;
        break;
    }
}

FoldWeights foldWeights(SNDFILE *file, int channels)
{
    std::vector<int> map(static_cast<std::size_t>(channels), SF_CHANNEL_MAP_INVALID);
    const bool known = sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                                  static_cast<int>(map.size() * sizeof(int))) == SF_TRUE;
    if (!known) {
        // The WAVE order of speaker positions, which most untagged files follow.
        static constexpr int kWaveOrder[] = {SF_CHANNEL_MAP_FRONT_LEFT,
                                             SF_CHANNEL_MAP_FRONT_RIGHT,
                                             SF_CHANNEL_MAP_FRONT_CENTER,
                                             SF_CHANNEL_MAP_LFE,
                                             SF_CHANNEL_MAP_REAR_LEFT,
                                             SF_CHANNEL_MAP_REAR_RIGHT,
                                             SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
                                             SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
                                             SF_CHANNEL_MAP_REAR_CENTER,
                                             SF_CHANNEL_MAP_SIDE_LEFT,
                                             SF_CHANNEL_MAP_SIDE_RIGHT};
        for (std::size_t i = 0; i < map.size(); ++i) {
            map[i] = i < std::size(kWaveOrder) ? kWaveOrder[i] : SF_CHANNEL_MAP_INVALID;
        }
    }
    FoldWeights w;
    w.left.resize(map.size());
    w.right.resize(map.size());
    float sumL = 0.0f;
    float sumR = 0.0f;
    for (std::size_t i = 0; i < map.size(); ++i) {
        weightsFor(map[i], w.left[i], w.right[i]);
        sumL += w.left[i];
        sumR += w.right[i];
    }
    // Scale so that the fold can never exceed full scale: a clean, slightly
    // quieter result beats a clipped one.
    const float norm = std::max({sumL, sumR, 1.0f});
    for (std::size_t i = 0; i < map.size(); ++i) {
        w.left[i] /= norm;
        w.right[i] /= norm;
    }
    return w;
}

// Out-of-range decoder output (float files, damaged MP3 frames) is clamped;
// NaN becomes silence.
inline float sanitize(float x)
{
    if (!(x == x)) {
        return 0.0f;
    }
    return std::clamp(x, -1.0f, 1.0f);
}

inline std::int16_t toPcm16(float x)
{
    const float scaled = std::clamp(x, -1.0f, 1.0f) * 32768.0f;
    const float rounded = scaled + (scaled >= 0.0f ? 0.5f : -0.5f);
    return static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
}

struct SndfileCloser
{
    void operator()(SNDFILE *f) const { sf_close(f); }
};

struct SoxrCloser
{
    void operator()(soxr *s) const { soxr_delete(s); }
};

std::unique_ptr<PreparedSample> decode(ByteWindow &window, std::uint32_t outRate, std::uint32_t max,
                                       std::uint32_t flags)
{
    if (outRate == 0) {
        return nullptr;
    }
    SF_VIRTUAL_IO io{windowLength, windowSeek, windowRead, windowWrite, windowTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &window));
    if (!file || info.channels < 1 || info.samplerate < kMinInputRate ||
        info.samplerate > kMaxInputRate) {
        return nullptr;
    }

    const auto inChannels = static_cast<std::size_t>(info.channels);
    const std::size_t outChannels = inChannels == 1 ? 1 : 2;
    FoldWeights fold;
    if (inChannels > 2) {
        fold = foldWeights(file.get(), info.channels);
    }

    std::unique_ptr<soxr, SoxrCloser> resampler;
    const auto inRate = static_cast<std::uint32_t>(info.samplerate);
    if (inRate != outRate) {
        const soxr_io_spec_t ioSpec = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        resampler.reset(soxr_create(inRate, outRate, static_cast<unsigned>(outChannels), &error,
                                    &ioSpec, &quality, &runtime));
        if (error != nullptr || !resampler) {
            return nullptr;
        }
    }

    const std::uint64_t maxStored = kMaxStoredSeconds * outRate * outChannels;
    const auto chunk = static_cast<std::size_t>(kChunkFrames);
    std::vector<float> decoded(chunk * inChannels);
    std::vector<float> folded(chunk * outChannels);
    // Room for one chunk's worth of resampled output at any ratio we accept,
    // plus the resampler's tail.
    const std::size_t resampledFrames =
        chunk * (outRate / inRate + 1) + static_cast<std::size_t>(outRate / 100) + 1024;
    std::vector<float> resampled(resampler ? resampledFrames * outChannels : 0);
    std::vector<std::int16_t> stored;

    auto keep = [&](const float *frames, std::size_t count) {
        const std::size_t n = count * outChannels;
        const std::size_t at = stored.size();
        stored.resize(at + n);
        for (std::size_t i = 0; i < n; ++i) {
            stored[at + i] = toPcm16(frames[i]);
        }
        return stored.size() <= maxStored;
    };

    // in == nullptr flushes the resampler's tail.
    auto resample = [&](const float *in, std::size_t frames) {
        for (;;) {
            std::size_t used = 0;
            std::size_t made = 0;
            if (soxr_process(resampler.get(), in, frames, in ? &used : nullptr, resampled.data(),
                             resampledFrames, &made) != nullptr) {
                return false;
            }
            if (!keep(resampled.data(), made)) {
                return false;
            }
            if (in != nullptr) {
                in += used * outChannels;
                frames -= used;
                if (frames == 0 && made < resampledFrames) {
                    return true;
                }
            } else if (made == 0) {
                return true;
            }
        }
    };

    // Read until the decoder runs dry; the header's frame count is not to be
    // trusted (truncated Ogg files claim INT64_MAX frames).
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), decoded.data(), kChunkFrames);
        if (got <= 0) {
            break;
        }
        const auto frames = static_cast<std::size_t>(got);
        if (inChannels <= 2) {
            for (std::size_t i = 0; i < frames * inChannels; ++i) {
                folded[i] = sanitize(decoded[i]);
            }
        } else {
            for (std::size_t f = 0; f < frames; ++f) {
                const float *in = &decoded[f * inChannels];
                float l = 0.0f;
                float r = 0.0f;
                for (std::size_t c = 0; c < inChannels; ++c) {
                    const float x = sanitize(in[c]);
                    l += fold.left[c] * x;
                    r += fold.right[c] * x;
                }
                folded[2 * f] = l;
                folded[2 * f + 1] = r;
            }
        }
        const bool ok = resampler ? resample(folded.data(), frames) : keep(folded.data(), frames);
        if (!ok) {
            return nullptr;
        }
    }
    if (resampler && !resample(nullptr, 0)) {
        return nullptr;
    }
    if (stored.empty()) {
        return nullptr;
    }
    stored.shrink_to_fit();
    return std::make_unique<PreparedSample>(outRate, static_cast<std::uint32_t>(outChannels),
                                            std::move(stored), max, flags);
}

struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

std::unique_ptr<PreparedSample> decodeFile(const std::string &path, std::uint64_t offset,
                                           std::uint64_t length, std::uint32_t outRate,
                                           std::uint32_t max, std::uint32_t flags)
{
    try {
        // Refuse FIFOs and device nodes before opening them: opening a FIFO
        // blocks, and opening some devices has side effects.
        struct stat st
        {
        };
        if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return nullptr;
        }
        // O_NONBLOCK in case the name was swapped for a FIFO since the stat.
        FdCloser fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
        if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            return nullptr;
        }
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (offset >= size) {
            return nullptr;
        }
        ByteWindow window;
        window.fd = fd.fd;
        window.base = offset;
        const std::uint64_t available = size - offset;
        window.size =
            static_cast<sf_count_t>(length == 0 ? available : std::min(length, available));
        return decode(window, outRate, max, flags);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

std::unique_ptr<PreparedSample> decodeMemory(const void *data, std::uint64_t length,
                                             std::uint32_t outRate, std::uint32_t max,
                                             std::uint32_t flags)
{
    if (data == nullptr || length == 0) {
        return nullptr;
    }
    try {
        ByteWindow window;
        window.memory = static_cast<const unsigned char *>(data);
        window.size = static_cast<sf_count_t>(length);
        return decode(window, outRate, max, flags);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace zumbo::engine
