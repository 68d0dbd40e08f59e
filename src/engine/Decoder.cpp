#include "engine/Decoder.h"

#include "engine/ByteWindow.h"
#include "engine/ChannelFold.h"
#include "engine/ContainerSniff.h"
#include "engine/Loudness.h"
#include "engine/PcmCollector.h"

#include <algorithm>
#include <new>
#include <sndfile.h>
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

// libsndfile's virtual I/O on a ByteWindow.
sf_count_t windowLength(void *user)
{
    return static_cast<ByteWindow *>(user)->size();
}

sf_count_t windowSeek(sf_count_t offset, int whence, void *user)
{
    auto *w = static_cast<ByteWindow *>(user);
    sf_count_t target = offset;
    if (whence == SEEK_CUR) {
        target = w->position() + offset;
    } else if (whence == SEEK_END) {
        target = w->size() + offset;
    }
    return w->seek(target) ? w->position() : -1;
}

sf_count_t windowRead(void *ptr, sf_count_t count, void *user)
{
    return static_cast<ByteWindow *>(user)->read(ptr, count);
}

sf_count_t windowWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t windowTell(void *user)
{
    return static_cast<ByteWindow *>(user)->position();
}

struct SndfileCloser
{
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Opens the window with libsndfile without letting it probe the file system:
// unknown content is refused here, and for a bare MPEG stream the length is
// hidden while libsndfile identifies it (it only probes streams of nonzero
// length; the MPEG decoder reads to the end either way).
SndfilePtr openDecoder(ByteWindow &w, SF_INFO &info)
{
    const Container container = identify(w);
    if (container == Container::Unknown) {
        return nullptr;
    }
    SF_VIRTUAL_IO io{windowLength, windowSeek, windowRead, windowWrite, windowTell};
    w.hideLength(container == Container::Mpeg);
    SndfilePtr file(sf_open_virtual(&io, SFM_READ, &info, &w));
    w.hideLength(false);
    return file;
}

// The fold of a file with more than two channels, from the positions it
// names or, failing that, the WAVE order.
FoldWeights foldFor(SNDFILE *file, std::size_t channels)
{
    std::vector<int> positions(channels, SF_CHANNEL_MAP_INVALID);
    const bool known = sf_command(file, SFC_GET_CHANNEL_MAP_INFO, positions.data(),
                                  static_cast<int>(positions.size() * sizeof(int))) == SF_TRUE;
    return foldWeights(std::move(positions), known);
}

// Reads until the decoder runs dry or the store is full; the header's frame
// count is not to be trusted (truncated Ogg files claim INT64_MAX frames).
// False on a resampler error.
bool readAll(SNDFILE *file, std::size_t inChannels, PcmCollector &out)
{
    const std::size_t outChannels = inChannels == 1 ? 1 : 2;
    FoldWeights fold;
    if (inChannels > 2) {
        fold = foldFor(file, inChannels);
    }
    const std::size_t chunk = std::max<std::size_t>(kChunkSamples / inChannels, 1);
    std::vector<float> decoded(chunk * inChannels);
    std::vector<float> folded(chunk * outChannels);
    while (!out.full()) {
        const sf_count_t got = sf_readf_float(file, decoded.data(), static_cast<sf_count_t>(chunk));
        if (got <= 0) {
            break;
        }
        const auto frames = static_cast<std::size_t>(got);
        foldFrames(fold, inChannels, decoded.data(), frames, folded.data());
        if (!out.add(folded.data(), frames)) {
            return false;
        }
    }
    return out.finish();
}

std::unique_ptr<PreparedSample> decode(ByteWindow &window, std::uint32_t outRate, std::uint32_t max,
                                       std::uint32_t flags)
{
    SF_INFO info{};
    SndfilePtr file = openDecoder(window, info);
    if (!file || info.channels < 1 || info.samplerate < kMinInputRate ||
        info.samplerate > kMaxInputRate) {
        return nullptr;
    }
    const auto inChannels = static_cast<std::size_t>(info.channels);
    const std::size_t outChannels = inChannels == 1 ? 1 : 2;
    auto collector = PcmCollector::create(static_cast<std::uint32_t>(info.samplerate), outRate,
                                          outChannels, kMaxStoredSeconds * outRate * outChannels);
    if (!collector || !readAll(file.get(), inChannels, *collector)) {
        return nullptr;
    }
    std::vector<std::int16_t> stored = collector->take();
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

} // namespace

std::unique_ptr<PreparedSample> decodeFile(const std::string &path, std::uint64_t offset,
                                           std::uint64_t length, std::uint32_t outRate,
                                           std::uint32_t max, std::uint32_t flags)
{
    if (outRate == 0) {
        return nullptr;
    }
    try {
        ByteWindow window(path, offset, length);
        return window.isOpen() ? decode(window, outRate, max, flags) : nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace zumbo::engine
