// What a parent may copy into a bank folder: things that are not files,
// files that are cut short or lie about themselves, all under a folder name
// that is not ASCII. Each must give 0 at once through BASS_SampleLoad and
// through prepare() as the bank loader calls it (or, where a partial decode
// is fair, a small, sane sample), never block, and leave good neighbours
// loading.

#include "engine/Bass.h"
#include "engine/OfflineDevice.h"
#include "engine/PreparedSample.h"
#include "support/OfflineOutput.h"
#include "support/ScratchDir.h"
#include "support/WavFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using namespace zumbo::engine;

namespace {

std::vector<char> readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path &path, const std::vector<char> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> seed(const char *name)
{
    auto bytes = readAll(fs::path(ZUMBO_FUZZ_DIR) / "corpus" / name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

std::vector<char> cut(std::vector<char> bytes, std::size_t keep)
{
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

// A 16-bit mono WAV whose header claims 2^31 - 1 frames, followed by eight.
std::vector<char> hugeClaimWav()
{
    zumbo::test::Pcm16Wav wav;
    for (int i = 0; i < 8; ++i) {
        wav.samples.push_back(static_cast<std::int16_t>(i * 1000));
    }
    wav.riffSize = 0xFFFFFFF0u;
    wav.dataSize = 0xFFFFFFFEu; // (2^31 - 1) frames of two bytes
    const std::string bytes = zumbo::test::wavBytes(wav);
    return {bytes.begin(), bytes.end()};
}

std::vector<char> randomBytes(std::size_t n)
{
    std::mt19937 gen(20261218);
    std::vector<char> v(n);
    for (auto &c : v) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return v;
}

class HostileFiles : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_scratch = std::make_unique<zumbo::test::ScratchDir>("zumbo-hostile");
        s_dir = s_scratch->path() / fs::u8path(u8"Schlagzeug \u00fc\u00df \u9f13 \U0001F941");
        fs::create_directories(s_dir);
        ASSERT_EQ(::mkfifo((s_dir / "A.wav").c_str(), 0644), 0);
        fs::create_symlink("/dev/zero", s_dir / "B.wav");
        fs::create_symlink("/dev/urandom", s_dir / "C.ogg");
        fs::create_directory(s_dir / "D.wav");
        writeAll(s_dir / "E.wav", {});
        writeAll(s_dir / "F.wav", cut(seed("pcm_s16_stereo.wav"), 30));
        writeAll(s_dir / "G.ogg", cut(seed("vorbis_mono.ogg"), 100));
        writeAll(s_dir / "H.mp3", cut(seed("mp3_mono.mp3"), 100));
        writeAll(s_dir / "I.mp3", randomBytes(64 * 1024));
        writeAll(s_dir / "J.wav", hugeClaimWav());
        writeAll(s_dir / "K.wav", seed("wavex_s24_stereo.wav"));
        writeAll(s_dir / "L.wav", seed("vorbis_mono.ogg"));
        writeAll(s_dir / "M.wav", seed("pcm_s16_stereo.wav"));
        writeAll(s_dir / "N.ogg", seed("vorbis_stereo_22050.ogg"));
        writeAll(s_dir / "O.mp3", seed("mp3_mono.mp3"));
        fs::create_symlink(s_dir / "P.wav", s_dir / "P.wav"); // a loop
        fs::create_symlink(s_dir / "missing.wav", s_dir / "Q.wav");
        // Cut inside the audio: what is there may play, nothing more.
        writeAll(s_dir / "R.wav", cut(seed("pcm_s16_stereo.wav"), 500));
        writeAll(s_dir / "S.ogg", cut(seed("vorbis_mono.ogg"), 3700));
        writeAll(s_dir / "T.mp3", cut(seed("mp3_mono.mp3"), 1000));
    }

    static void TearDownTestSuite() { s_scratch.reset(); }

    void SetUp() override
    {
        ASSERT_NE(m_bass.BASS_Init(-1, 44100, 0, nullptr, nullptr), 0);
        m_device = m_output.device();
    }

    // The name as the store hands it over: the file system's bytes.
    static std::string name(const char *file) { return (s_dir / file).string(); }

    HSAMPLE load(const char *file)
    {
        return m_bass.BASS_SampleLoad(0, name(file).c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
    }

    std::unique_ptr<PreparedSample> prepare(const char *file) const
    {
        return m_bass.prepare(name(file).c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
    }

    // Plays the sample and returns the peak of its first 100 ms.
    float peakOf(HSAMPLE sample)
    {
        m_bass.BASS_ChannelPlay(m_bass.BASS_SampleGetChannel(sample, 0), 0);
        float peak = 0.0f;
        for (const float x : m_device->render(4410)) {
            EXPECT_TRUE(std::isfinite(x) && x >= -1.0f && x <= 1.0f);
            peak = std::max(peak, std::fabs(x));
        }
        return peak;
    }

    static std::unique_ptr<zumbo::test::ScratchDir> s_scratch;
    static fs::path s_dir;
    zumbo::test::OfflineOutput m_output; // before the engine it serves
    Bass m_bass{m_output.factory()};
    OfflineDevice *m_device = nullptr;
};

std::unique_ptr<zumbo::test::ScratchDir> HostileFiles::s_scratch;
fs::path HostileFiles::s_dir;

TEST_F(HostileFiles, BadFilesGiveZeroThroughBothRoutes)
{
    const char *bad[] = {"A.wav", "B.wav", "C.ogg", "D.wav", "E.wav", "F.wav",
                         "G.ogg", "H.mp3", "I.mp3", "P.wav", "Q.wav", "nothing-here.wav"};
    for (const char *file : bad) {
        EXPECT_EQ(load(file), 0) << file;
        EXPECT_EQ(prepare(file), nullptr) << file;
    }
    // Nothing above may have left the FIFO opened by the loader or changed it.
    EXPECT_TRUE(fs::is_fifo(s_dir / "A.wav"));
}

TEST_F(HostileFiles, GoodFilesLoadWhateverTheirNameSays)
{
    for (const char *file : {"K.wav", "L.wav", "M.wav", "N.ogg", "O.mp3"}) {
        const HSAMPLE sample = load(file);
        ASSERT_NE(sample, 0) << file;
        EXPECT_GT(peakOf(sample), 0.1f) << file;
        m_bass.BASS_SampleFree(sample);
    }
}

TEST_F(HostileFiles, HugeFrameCountClaimKeepsOnlyWhatIsThere)
{
    // Either refused or a handful of frames: never storage sized from the header.
    const auto prepared = prepare("J.wav");
    if (prepared) {
        EXPECT_LE(prepared->frames(), 64u);
        EXPECT_LE(prepared->storedBytes(), 1024u);
    }
    const HSAMPLE sample = load("J.wav");
    if (sample != 0) {
        peakOf(sample);
        m_bass.BASS_SampleFree(sample);
    }
}

TEST_F(HostileFiles, FilesCutInsideTheAudioStayBounded)
{
    // The seeds are 256 frames (WAV, MP3 from 2304) and 2048 (Ogg); a cut file
    // may give part of that, never more than the whole, and must sound sane.
    const struct
    {
        const char *file;
        std::uint32_t wholeFrames;
    } cases[] = {{"R.wav", 256}, {"S.ogg", 2048}, {"T.mp3", 2304 + 1152}};
    for (const auto &c : cases) {
        const auto prepared = prepare(c.file);
        if (prepared) {
            EXPECT_LE(prepared->frames(), c.wholeFrames + 2048) << c.file;
        }
        const HSAMPLE sample = load(c.file);
        if (sample != 0) {
            peakOf(sample);
            m_bass.BASS_SampleFree(sample);
        }
    }
}

} // namespace
