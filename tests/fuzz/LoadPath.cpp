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
// As the bank loader loads every pad.
constexpr std::uint32_t kMax = 3;
constexpr std::uint32_t kFlags = BASS_SAMPLE_OVER_POS;
// Bounds the playback of a short input that decodes to a long sound (a
// quarter of a second: the end of a voice is reached by every shorter one).
// Shorter sounds play to their end and a little beyond, no longer: rendering
// silence finds nothing and cost the fuzzer most of its time.
constexpr std::size_t kPlayFrames = kRate / 4;
constexpr std::size_t kBlock = 2048;
// Long enough for any fade-out a freed voice may get.
constexpr std::size_t kReleaseFrames = 4096;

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

LoadPath::LoadPath() : m_bass(m_output.factory())
{
    if (m_bass.BASS_Init(-1, kRate, 0, nullptr, nullptr) == 0) {
        throw std::runtime_error("the offline engine did not open");
    }
    m_device = m_output.device();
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
    const HSAMPLE sample = loadFromFile(data, size, frames);
    outcome.loaded = sample != 0;
    if (sample != 0) {
        play(sample, std::min(frames, kPlayFrames), outcome);
    }
    return outcome;
}

HSAMPLE LoadPath::loadFromFile(const std::uint8_t *data, std::size_t size, std::size_t &frames)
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
    auto prepared = m_bass.prepare(m_scratchName.c_str(), 0, 0, kMax, kFlags);
    if (!prepared) {
        return 0;
    }
    frames = prepared->frames();
    return m_bass.adopt(std::move(prepared));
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
