#include "engine/Decoder.h"

#include "engine/Loudness.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zumbo::engine {

namespace {

// Samples asked of the decoder per read (4096 stereo frames): small enough to
// keep the working buffers in cache, large enough that call overhead does not
// count. A file claiming hundreds of channels reads fewer frames at a time
// rather than making the buffer huge.
constexpr std::size_t kChunkSamples = 8192;

// A stray hour-long recording in a bank folder must not exhaust memory: ten
// minutes (about 100 MB of stereo) is far beyond any drum sample, and keeps a
// bank of 26 such files within reach of an ordinary machine. Longer files are
// cut there: the first ten minutes still play.
constexpr std::uint64_t kMaxStoredSeconds = 10 * 60;

// Beyond what any real file uses at either end; keeps the resampler's ratio,
// and with it the working buffer of one chunk's output, sane. A header that
// claims 1 Hz would otherwise ask for gigabytes of upsampled audio.
constexpr int kMinInputRate = 1'000;
constexpr int kMaxInputRate = 1'536'000;

// Resampled frames asked of the resampler per call, whatever the ratio: it
// keeps what does not fit for the next call.
constexpr std::size_t kResampledFrames = 8192;

// Where the encoded bytes come from: a window [base, base + size) of a file
// descriptor.
struct ByteWindow
{
    int fd = -1;
    std::uint64_t base = 0;
    sf_count_t size = 0;
    sf_count_t position = 0;
    // Reports a length of 0 while set; see openSafely().
    bool hideLength = false;
};

sf_count_t windowLength(void *user)
{
    const auto *w = static_cast<ByteWindow *>(user);
    return w->hideLength ? 0 : w->size;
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

// What the first bytes of a window say it holds.
enum class Container
{
    Unknown,
    Marked, // a container that libsndfile recognises by its leading marker
    Mpeg,   // a bare MPEG audio stream (an ID3 tag before it already skipped)
};

bool readAt(ByteWindow &w, sf_count_t at, unsigned char *out, sf_count_t count)
{
    w.position = at;
    const bool ok = windowRead(out, count, &w) == count;
    w.position = 0;
    return ok;
}

bool isMpegFrameHeader(const unsigned char *h)
{
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 // frame sync
           && ((h[1] >> 3) & 3) != 1             // version: not reserved
           && ((h[1] >> 1) & 3) != 0             // layer: not reserved
           && (h[2] >> 4) != 15                  // bitrate: not the bad index
           && ((h[2] >> 2) & 3) != 3;            // sample rate: not reserved
}

// The containers libsndfile names from their first twelve bytes, before it
// would start guessing. Anything else makes it look for a Mac resource fork
// next to the file (for a stream without a name: "._" and ".AppleDouble/" in
// the working directory) with a blocking open, which a FIFO of that name
// hangs for good; a bare MPEG stream is only recognised after that probe.
bool isMarkedContainer(const unsigned char *b)
{
    auto at = [b](int offset, const char *tag) { return std::memcmp(b + offset, tag, 4) == 0; };
    if ((at(0, "RIFF") || at(0, "RIFX") || at(0, "RF64")) && at(8, "WAVE")) {
        return true; // WAV in every variant
    }
    if (at(0, "FORM")) {
        return at(8, "AIFF") || at(8, "AIFC") || at(8, "8SVX") || at(8, "16SV");
    }
    if (at(0, "caff") && at(8, "desc")) {
        return true; // CAF
    }
    if (at(0, "Crea") && at(4, "tive")) {
        return true; // VOC
    }
    if (at(0, "ALaw") && at(4, "Soun") && at(8, "dFil")) {
        return true; // WVE
    }
    if (at(0, "Exte") && at(4, "nded") && at(8, " Ins")) {
        return true; // XI
    }
    if (at(0, "MATL") && at(4, "AB 5")) {
        return true; // MAT5
    }
    static constexpr const char *kLeading[] = {"OggS", "fLaC", "riff" /* W64 */, ".snd",
                                               "dns.", "NIST", "fap ",           " paf",
                                               "PVF1", "2BIT" /* AVR */};
    for (const char *tag : kLeading) {
        if (at(0, tag)) {
            return true;
        }
    }
    return false;
}

// Identifies the window's content. An ID3v2 tag (or several) in front of
// the audio is skipped by narrowing the window: it carries nothing we play.
Container identify(ByteWindow &w)
{
    unsigned char head[12] = {};
    for (;;) {
        if (!readAt(w, 0, head, sizeof head)) {
            return Container::Unknown; // too short for any container we read
        }
        if (std::memcmp(head, "ID3", 3) != 0) {
            break;
        }
        const unsigned char *size = head + 6;
        if (head[3] == 0xFF || head[4] == 0xFF || (size[0] | size[1] | size[2] | size[3]) & 0x80) {
            return Container::Unknown;
        }
        const sf_count_t skip = 10 +
                                (sf_count_t{size[0]} << 21 | sf_count_t{size[1]} << 14 |
                                 sf_count_t{size[2]} << 7 | sf_count_t{size[3]}) +
                                ((head[5] & 0x10) != 0 ? 10 : 0); // footer
        if (skip >= w.size) {
            return Container::Unknown;
        }
        w.base += static_cast<std::uint64_t>(skip);
        w.size -= skip;
    }
    if (isMarkedContainer(head)) {
        return Container::Marked;
    }
    if (isMpegFrameHeader(head)) {
        return Container::Mpeg;
    }
    return Container::Unknown;
}

// Opens the window with libsndfile without letting it probe the file system:
// unknown content is refused here, and for a bare MPEG stream the length is
// hidden while libsndfile identifies it (it only probes streams of nonzero
// length; the MPEG decoder reads to the end either way).
SNDFILE *openSafely(ByteWindow &w, SF_INFO &info)
{
    const Container container = identify(w);
    if (container == Container::Unknown) {
        return nullptr;
    }
    SF_VIRTUAL_IO io{windowLength, windowSeek, windowRead, windowWrite, windowTell};
    w.hideLength = container == Container::Mpeg;
    SNDFILE *file = sf_open_virtual(&io, SFM_READ, &info, &w);
    w.hideLength = false;
    return file;
}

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
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(openSafely(window, info));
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
    const std::size_t chunk = std::max<std::size_t>(kChunkSamples / inChannels, 1);
    std::vector<float> decoded(chunk * inChannels);
    std::vector<float> folded(chunk * outChannels);
    const std::size_t resampledFrames = kResampledFrames;
    std::vector<float> resampled(resampler ? resampledFrames * outChannels : 0);
    std::vector<std::int16_t> stored;
    bool full = false; // cut at the cap: the rest of the file is not read

    auto keep = [&](const float *frames, std::size_t count) {
        const std::size_t at = stored.size();
        const std::size_t n = std::min<std::size_t>(count * outChannels, maxStored - at);
        stored.resize(at + n);
        for (std::size_t i = 0; i < n; ++i) {
            stored[at + i] = toPcm16(frames[i]);
        }
        full = stored.size() >= maxStored;
    };

    // in == nullptr flushes the resampler's tail. False on a resampler error.
    auto resample = [&](const float *in, std::size_t frames) {
        for (;;) {
            std::size_t used = 0;
            std::size_t made = 0;
            if (soxr_process(resampler.get(), in, frames, in ? &used : nullptr, resampled.data(),
                             resampledFrames, &made) != nullptr) {
                return false;
            }
            keep(resampled.data(), made);
            if (full) {
                return true;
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
        const sf_count_t got =
            sf_readf_float(file.get(), decoded.data(), static_cast<sf_count_t>(chunk));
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
        if (resampler) {
            if (!resample(folded.data(), frames)) {
                return nullptr;
            }
        } else {
            keep(folded.data(), frames);
        }
        if (full) {
            break;
        }
    }
    if (resampler && !full && !resample(nullptr, 0)) {
        return nullptr;
    }
    if (stored.empty()) {
        return nullptr;
    }
    stored.shrink_to_fit();
    // Measured here, on the loading thread, as the pad will play it.
    const Loudness loudness = measureLoudness(stored.data(), stored.size() / outChannels,
                                              static_cast<std::uint32_t>(outChannels), outRate);
    return std::make_unique<PreparedSample>(outRate, static_cast<std::uint32_t>(outChannels),
                                            std::move(stored), max, flags, loudness);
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

} // namespace zumbo::engine
