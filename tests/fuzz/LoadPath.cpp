#include "fuzz/LoadPath.h"

#include "engine/OfflineDevice.h"
#include "engine/PreparedSample.h"

#include <cmath>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace zumbo::fuzz {

using namespace zumbo::engine;

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kMax = 3;
// Bounds the playback of a short input that decodes to a long sound (a
// quarter of a second: the end of a voice is reached by every shorter one).
// Shorter sounds play to their end and a little beyond, no longer: rendering
// silence finds nothing and cost the fuzzer most of its time.
constexpr std::size_t kPlayFrames = kRate / 4;
constexpr std::size_t kBlock = 2048;
// Long enough for any fade-out a freed voice may get.
constexpr std::size_t kReleaseFrames = 4096;

std::u16string utf16(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// The output check runs over every rendered value; coverage of it tells the
// fuzzer nothing, and its instrumentation would cost more than the mix.
#if defined(__clang__)
#define ZUMBO_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define ZUMBO_NO_COVERAGE
#endif

struct Range
{
    bool finite = true;
    float peak = 0.0f; // largest magnitude
};

ZUMBO_NO_COVERAGE Range rangeOf(const std::vector<float> &out)
{
    Range r;
    for (const float x : out) {
        const float m = std::fabs(x);
        r.finite = r.finite && std::isfinite(x);
        r.peak = std::isfinite(x) ? std::max(r.peak, m) : r.peak;
    }
    return r;
}

} // namespace

LoadPath::LoadPath() : m_bass(OfflineDevice::factory())
{
    if (m_bass.BASS_Init(-1, kRate, 0, nullptr, nullptr) == 0) {
        throw std::runtime_error("the offline engine did not open");
    }
    m_device = static_cast<OfflineDevice *>(m_bass.device());
    m_scratch = ::memfd_create("zumbo-fuzz-input", MFD_CLOEXEC);
    if (m_scratch < 0) {
        throw std::runtime_error("memfd_create failed");
    }
    m_scratchName = "/proc/self/fd/" + std::to_string(m_scratch);
}

LoadPath::~LoadPath()
{
    m_bass.BASS_Free();
    if (m_scratch >= 0) {
        ::close(m_scratch);
    }
}

LoadOutcome LoadPath::run(const std::uint8_t *data, std::size_t size)
{
    LoadOutcome outcome;
    std::size_t frames = 0;
    outcome.fromFile = loadFromFile(data, size, frames);
    const HSAMPLE sample = m_bass.BASS_SampleLoad(1, data, 0, static_cast<std::uint32_t>(size),
                                                  kMax, BASS_SAMPLE_OVER_POS);
    outcome.fromMemory = sample != 0;
    if (sample != 0) {
        // The same bytes decode to the same length either way; when the file
        // route failed, play the longest.
        play(sample, outcome.fromFile ? std::min(frames, kPlayFrames) : kPlayFrames, outcome);
    }
    return outcome;
}

bool LoadPath::loadFromFile(const std::uint8_t *data, std::size_t size, std::size_t &frames)
{
    if (::ftruncate(m_scratch, 0) != 0) {
        throw std::runtime_error("ftruncate failed");
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n =
            ::pwrite(m_scratch, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0) {
            throw std::runtime_error("pwrite failed");
        }
        written += static_cast<std::size_t>(n);
    }
    // The program's own route: decode off the UI thread, adopt on it.
    const std::u16string name = utf16(m_scratchName);
    auto prepared = m_bass.prepare(name.c_str(), 0, 0, kMax, BASS_SAMPLE_OVER_POS | BASS_UNICODE);
    if (!prepared) {
        return false;
    }
    frames = prepared->frames();
    const HSAMPLE sample = m_bass.adopt(std::move(prepared));
    m_bass.BASS_SampleFree(sample);
    return sample != 0;
}

void LoadPath::play(HSAMPLE sample, std::size_t frames, LoadOutcome &outcome)
{
    std::vector<float> out(2 * kBlock);
    auto check = [&](bool whilePlaying) {
        const Range r = rangeOf(out);
        if (!r.finite || r.peak > 1.0f) {
            outcome.soundOk = false;
        }
        if (whilePlaying) {
            outcome.peak = std::max(outcome.peak, r.peak);
        }
    };
    // One more trigger than `max`, so that the takeover path runs too.
    for (std::uint32_t i = 0; i <= kMax; ++i) {
        m_bass.BASS_ChannelPlay(m_bass.BASS_SampleGetChannel(sample, 0), 0);
        m_device->render(out.data(), 64);
        check(true);
    }
    for (std::size_t done = 0; done < frames + kBlock; done += kBlock) {
        m_device->render(out.data(), kBlock);
        check(true);
    }
    m_bass.BASS_ChannelPlay(m_bass.BASS_SampleGetChannel(sample, 0), 0);
    m_bass.BASS_SampleFree(sample);
    for (std::size_t done = 0; done < kReleaseFrames; done += kBlock) {
        m_device->render(out.data(), kBlock);
        check(false);
    }
    m_device->render(out.data(), kBlock);
    check(false);
    for (const float x : out) {
        if (x != 0.0f) {
            outcome.silentWhenFreed = false;
            break;
        }
    }
}

} // namespace zumbo::fuzz
