// Loading: every format and depth we accept, resampling, channel handling,
// names, offsets, and the files that must be refused.

#include "Fixtures.h"
#include "engine/PreparedSample.h"

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zumbo::engine::test {
namespace {

// One row describes a tone to write and what must come back after loading. FormatTest writes it
// with libsndfile, then loads the file twice: prepare() shows the stored rate, channels and
// frames, while a handle from loadLikeTheStore() is triggered and rendered to measure what is
// heard. The number of amps doubles as the channel count, so a row has no separate field for it.
struct FormatCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char *name;
    const char *file;
    // A libsndfile container code combined with a sample encoding code.
    int format;
    int rate;
    std::vector<double> amps; // per channel; order shows up swapped channels
    double levelTolerance;    // relative, on the RMS of each channel
    int lengthTolerance;      // frames at 44100 Hz (resampler rounding)
};

// GoogleTest finds this overload through the namespace of FormatCase and prints the row's name in
// failures instead of the raw bytes of the struct.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

// Empty on purpose: it only ties the parameter type to the suite.
class FormatTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatTest, LoadsToTheRightLengthRateAndLevel)
{
    const FormatCase &c = GetParam();
    ScratchDir dir;
    const std::string path = dir.file(c.file);
    Tone tone;
    tone.rate = c.rate;
    // Half a second is 22050 frames at the output rate whatever the file's rate. A 96000 Hz file
    // has 48000 frames, and 48000 * 44100 / 96000 = 22050.
    tone.frames = c.rate / 2; // half a second
    tone.hz = 1000.0;
    tone.amps = c.amps;
    ASSERT_TRUE(writeTone(path, c.format, tone));

    OfflineEngine engine;
    const std::size_t channels = c.amps.size();
    std::unique_ptr<PreparedSample> prepared =
        engine.bass.prepare(path.c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->rate(), 44100u);
    // Mono stays mono in storage and is spread to both sides only when played, which the loop
    // below relies on.
    EXPECT_EQ(prepared->channels(), channels == 1 ? 1u : 2u);
    EXPECT_NEAR(static_cast<double>(prepared->frames()), 22050.0, c.lengthTolerance);

    const HSAMPLE sample = loadLikeTheStore(engine.bass, path);
    ASSERT_NE(sample, 0);
    engine.trigger(sample);
    // One second is twice the length of the sound, so its end falls inside the render and
    // soundingLength() can find it.
    const std::vector<float> out = engine.device().render(44100);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch == 0 ? "left" : "right");
        const std::vector<float> x = channelOf(out, ch);
        // A mono file must play at the same level on both sides. A stereo row is compared side by
        // side, 0.5 on the left and 0.25 on the right.
        const double amp = channels == 1 ? c.amps[0] : c.amps[static_cast<std::size_t>(ch)];
        EXPECT_NEAR(static_cast<double>(soundingLength(x)), 22050.0, c.lengthTolerance);
        // The RMS of a sine is its amplitude over the square root of 2, so 0.5 gives about 0.354.
        // The window leaves out the first and last 4410 frames, where codecs and the resampler
        // disturb the edges, and its 13230 frames hold exactly 300 periods of 1000 Hz.
        EXPECT_NEAR(rms(x, 4410, 17640), amp / std::sqrt(2.0),
                    amp / std::sqrt(2.0) * c.levelTolerance);
        EXPECT_NEAR(measureFrequency(x, 44100, 4410, 17640), 1000.0, 0.5);
    }
}

const std::vector<double> kMono{0.5};
const std::vector<double> kStereo{0.5, 0.25};

// The tolerances follow the encoding. Lossless files already at 44100 Hz must keep their exact
// length, while resampled and lossy ones may be off by 2 frames. The level may be off by 5% for
// Vorbis and MP3, by 2% for 8 bits with their coarse steps, and by 0.2% or less for the rest.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(
        FormatCase{"wav_u8", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, kMono, 0.02, 0},
        FormatCase{"wav_16_mono", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, kMono, 0.001,
                   0},
        FormatCase{"wav_16_stereo", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, kStereo,
                   0.001, 0},
        FormatCase{"wav_24_48k", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, kStereo, 0.002,
                   2},
        FormatCase{"wav_32_22k", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 22050, kMono, 0.002, 2},
        FormatCase{"wav_float", "a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, kStereo, 0.001, 0},
        FormatCase{"wav_double_96k", "a.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 96000, kMono, 0.002,
                   2},
        FormatCase{"wavex_16", "a.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100, kStereo, 0.001,
                   0},
        FormatCase{"ogg_vorbis", "a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, kStereo, 0.05,
                   2},
        FormatCase{"mp3", "a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, kStereo, 0.05,
                   2},
        FormatCase{"mp3_48k", "a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, kMono,
                   0.05, 2},
        // The content decides, not the name.
        FormatCase{"ogg_named_wav", "a.wav", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, kMono, 0.05,
                   2},
        FormatCase{"flac_named_mp3", "a.mp3", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, kMono,
                   0.001, 0},
        FormatCase{"aiff_24", "a.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, kStereo, 0.001, 0},
        FormatCase{"rf64_16", "a.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 44100, kStereo, 0.001, 0},
        FormatCase{"w64_16", "a.wav", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100, kMono, 0.001, 0},
        FormatCase{"caf_16", "a.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 44100, kMono, 0.001, 0},
        FormatCase{"au_16", "a.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 44100, kMono, 0.001, 0}),
    [](const ::testing::TestParamInfo<FormatCase> &p) { return std::string(p.param.name); });

TEST(LoadTest, ResampledToneKeepsItsFrequencyAndLength)
{
    ScratchDir dir;
    // The list goes both ways, up from 8000 Hz and down from 192000 Hz, and mixes simple 2:1
    // ratios (22050, 88200) with awkward ones such as 48000.
    for (const int rate : {8000, 22050, 32000, 48000, 88200, 96000, 192000}) {
        SCOPED_TRACE(rate);
        const std::string path = dir.file(std::to_string(rate) + "hz.wav");
        Tone tone;
        tone.rate = rate;
        tone.frames = rate; // one second
        // Far below 4000 Hz, half the lowest rate in the list, so the tone can be represented in
        // every one of these files.
        tone.hz = 441.0;
        tone.amps = {0.5};
        ASSERT_TRUE(writeTone(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, tone));
        OfflineEngine engine;
        const auto prepared = engine.bass.prepare(path.c_str(), 0, 0, 1, 0);
        ASSERT_NE(prepared, nullptr);
        EXPECT_NEAR(static_cast<double>(prepared->frames()), 44100.0, 1.0);

        engine.trigger(loadLikeTheStore(engine.bass, path));
        // 5900 frames more than the expected length, so a sound that runs too long shows up
        // instead of being cut off by the render.
        const std::vector<float> left = channelOf(engine.device().render(50000), 0);
        EXPECT_NEAR(static_cast<double>(soundingLength(left)), 44100.0, 2.0);
        EXPECT_NEAR(measureFrequency(left, 44100, 4410, 39690), 441.0, 0.05);
        EXPECT_NEAR(rms(left, 4410, 39690), 0.5 / std::sqrt(2.0), 0.002);
    }
}

TEST(LoadTest, MoreThanTwoChannelsFoldToStereoByPosition)
{
    ScratchDir dir;
    // One channel at a time carries the tone, and the two flags say on which sides it must be
    // heard. In WAVE order 0 and 1 are front left and right, 2 is the centre, and 4 and 5 are the
    // rear pair. Channel 3, the low-frequency one, has no row, so nothing is asserted about it.
    struct Case
    {
        int channel; // which of the 5.1 channels (WAVE order) carries the tone
        bool left;
        bool right;
    };
    for (const Case c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true},
                         Case{4, true, false}, Case{5, false, true}}) {
        SCOPED_TRACE(c.channel);
        // Five silent channels around the tone: whatever is heard on a side can only have come
        // from the channel under test.
        std::vector<double> amps(6, 0.0);
        amps[static_cast<std::size_t>(c.channel)] = 0.5;
        Tone tone;
        tone.amps = amps;
        const std::string path = dir.file("six" + std::to_string(c.channel) + ".wav");
        ASSERT_TRUE(writeTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, tone));
        OfflineEngine engine;
        const auto prepared = engine.bass.prepare(path.c_str(), 0, 0, 1, 0);
        ASSERT_NE(prepared, nullptr);
        EXPECT_EQ(prepared->channels(), 2u);
        engine.trigger(loadLikeTheStore(engine.bass, path));
        const std::vector<float> out = engine.device().render(22050);
        // This tells sound from silence and leaves the mixing gain open. The tone's RMS is about
        // 0.354, so a fold passes as long as it keeps more than about a seventh of the level.
        EXPECT_EQ(rms(channelOf(out, 0), 0, 22050) > 0.05, c.left);
        EXPECT_EQ(rms(channelOf(out, 1), 0, 22050) > 0.05, c.right);
    }
}

TEST(LoadTest, SixteenBitFramesPlayBitExactAndOutOfRangeIsClamped)
{
    ScratchDir dir;
    OfflineEngine engine;
    // 16-bit input survives storage and an unclipped mix unchanged.
    const std::string exact = dir.file("exact.wav");
    // Three stereo frames holding the smallest steps and both ends of the 16-bit range. Four
    // frames are rendered, so the last pair of expected values is the silence after the end.
    ASSERT_TRUE(writePcm16(exact, 44100, 2, {1, -1, 12345, -32768, 32767, 0}));
    engine.trigger(loadLikeTheStore(engine.bass, exact));
    const std::vector<float> out = engine.device().render(4);
    const std::vector<float> expected{1, -1, 12345, -32768, 32767, 0, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Dividing by a power of two is exact in float, so the comparison can demand equality.
        EXPECT_EQ(out[i], expected[i] / 32768.0f) << i;
    }
    // A float file may hold anything; the engine keeps to -1..1 and drops NaN.
    const std::string wild = dir.file("wild.wav");
    ASSERT_TRUE(writeFloat(wild, 44100, 1, {4.0f, -7.5f, std::nanf(""), 0.5f}));
    // The first sound lasted 3 frames and 4 were rendered, so this one plays alone. Expected are
    // 4.0 at the highest 16-bit value, 32767, -7.5 at -1, NaN as 0, and 0.5 unchanged.
    engine.trigger(loadLikeTheStore(engine.bass, wild));
    const std::vector<float> left = channelOf(engine.device().render(4), 0);
    EXPECT_EQ(left, (std::vector<float>{32767.0f / 32768.0f, -1.0f, 0.0f, 0.5f}));
}

// A NaN that reached the channel fold or the resampler would take its
// neighbours with it: the other channels of its frame, or a whole stretch of
// resampled output. Stored as silence, it plays exactly as a zero would.
TEST(LoadTest, NanPlaysExactlyAsAZeroInItsPlace)
{
    struct Case
    {
        const char *name;
        int rate;
        int channels;
    };
    const Case cases[] = {
        {"resampled mono", 22050, 1},
        {"folded three channels", 44100, 3},
        {"folded and resampled four channels", 48000, 4},
    };
    constexpr int kFrames = 4096;
    constexpr int kHole = 2000; // frame of the odd sample, channel 0
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> frames(static_cast<std::size_t>(kFrames * c.channels), 0.5f);
        const auto hole = static_cast<std::size_t>(kHole * c.channels);
        const auto play = [&](float odd) {
            frames[hole] = odd;
            const std::string path = dir.file(std::string(c.name) + ".wav");
            EXPECT_TRUE(writeFloat(path, c.rate, c.channels, frames));
            OfflineEngine engine;
            const HSAMPLE sample = loadLikeTheStore(engine.bass, path);
            EXPECT_NE(sample, 0);
            engine.trigger(sample);
            return engine.device().render(
                static_cast<std::size_t>(kFrames) * 44100 / static_cast<std::size_t>(c.rate) + 64);
        };
        const std::vector<float> withZero = play(0.0f);
        const std::vector<float> withNan = play(std::nanf(""));
        ASSERT_EQ(withNan.size(), withZero.size());
        ASSERT_GT(rms(channelOf(withZero, 0), 0, 1000), 0.1); // the file plays
        std::size_t differing = 0;
        for (std::size_t i = 0; i < withNan.size(); ++i) {
            differing += withNan[i] != withZero[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u) << "of " << withNan.size() << " output samples";
    }
}

// Names reach the engine as the file system spells them (the store passes
// QFile::encodeName's bytes): UTF-8 letters of every plane, and bytes that
// are no UTF-8 at all, name their files.
TEST(LoadTest, NonAsciiNamesLoadByTheirBytes)
{
    ScratchDir dir;
    const std::string utf8Leaf = "\xC3\x9Cn\xC3\xAF"
                                 "c\xC3\xB8"
                                 "d\xC3\xA9-\xC3\x9F-"
                                 "\xD0\xB4\xD1\x80\xD0\xBE\xD0\xB6\xD1\x8C-\xE9\xBC\x93-"
                                 "\xF0\x9F\xA5\x81.wav";
    const std::string latin1Leaf = "caf\xE9-\xFF.wav"; // not UTF-8
    OfflineEngine engine;
    for (const std::string &leaf : {utf8Leaf, latin1Leaf}) {
        SCOPED_TRACE(leaf);
        ASSERT_TRUE(writeLevel(dir.file(leaf), 100, 4096));
        const HSAMPLE sample = loadLikeTheStore(engine.bass, dir.file(leaf));
        ASSERT_NE(sample, 0);
        engine.trigger(sample);
        EXPECT_EQ(engine.device().render(1)[0], 0.125f);
        engine.bass.BASS_SampleFree(sample);
        engine.device().render(4096);
    }
    // A name one byte off names no file.
    EXPECT_EQ(loadLikeTheStore(engine.bass, dir.file("caf\xC3\xA9-\xFF.wav")), 0);
}

TEST(LoadTest, OffsetAndLengthSelectAnEmbeddedFile)
{
    ScratchDir dir;
    const std::string inner = dir.file("inner.wav");
    ASSERT_TRUE(writeLevel(inner, 1000, 8192));
    std::ifstream in(inner, std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), {});
    const std::string junk(1000, 'x');
    const std::string outer = dir.file("outer.bin");
    std::ofstream(outer, std::ios::binary) << junk << wav << junk;

    OfflineEngine engine;
    const HSAMPLE sample = engine.bass.BASS_SampleLoad(
        0, outer.c_str(), junk.size(), static_cast<std::uint32_t>(wav.size()), 1, 0);
    ASSERT_NE(sample, 0);
    engine.trigger(sample);
    const std::vector<float> left = channelOf(engine.device().render(2000), 0);
    EXPECT_EQ(soundingLength(left), 1000u);
    EXPECT_EQ(left[500], 0.25f);
    // Past the end of the file there is nothing to load.
    EXPECT_EQ(engine.bass.BASS_SampleLoad(0, outer.c_str(), 1u << 20, 0, 1, 0), 0);
    // The engine loads from files alone: no memory route.
    EXPECT_EQ(
        engine.bass.BASS_SampleLoad(1, wav.data(), 0, static_cast<std::uint32_t>(wav.size()), 1, 0),
        0);
}

// Every kind of file that must be refused gives 0 at once, and leaves what
// is loaded playing.
TEST(LoadTest, BadFilesGiveZeroAndLeaveEverythingElseUntouched)
{
    ScratchDir dir;
    OfflineEngine engine;
    const std::string good = dir.file("good.wav");
    ASSERT_TRUE(writeLevel(good, 100, 4096));
    // Loaded before the bad files and triggered after them, to show that the refusals did not
    // disturb it.
    const HSAMPLE kept = loadLikeTheStore(engine.bass, good);
    ASSERT_NE(kept, 0);

    const std::string fifo = dir.file("fifo.wav");
    // Nobody writes to this FIFO, so a plain blocking open for reading would never return. A
    // loader that opens before checking the file type hangs here rather than failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.wav"));
    std::filesystem::create_symlink(fifo, dir.file("link-to-fifo.wav"));
    std::filesystem::create_symlink(dir.file("folder.wav"), dir.file("link-to-folder.wav"));
    // Reading this device never reaches an end, so a loader that follows the link and reads the
    // whole file would not finish.
    std::filesystem::create_symlink("/dev/zero", dir.file("link-to-zero.wav"));
    std::ofstream(dir.file("empty.wav"));
    std::ofstream(dir.file("text.mp3")) << "This is not a sound, just words in a file.\n";
    std::ifstream in(good, std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), {});
    // 44 bytes are the length of a plain PCM WAV header: the format is described, but no audio
    // follows.
    std::ofstream(dir.file("header-only.wav"), std::ios::binary) << wav.substr(0, 44);
    // 20 bytes end right after the size field of the "fmt " chunk, before the format itself.
    std::ofstream(dir.file("cut-header.wav"), std::ios::binary) << wav.substr(0, 20);
    ASSERT_TRUE(writeLevel(dir.file("silent-zero-frames.wav"), 0, 0));

    for (const std::string &path :
         {dir.file("missing.wav"), fifo, dir.file("folder.wav"), dir.file("link-to-fifo.wav"),
          dir.file("link-to-folder.wav"), dir.file("link-to-zero.wav"), std::string("/dev/zero"),
          std::string("/dev/null"), dir.file("empty.wav"), dir.file("text.mp3"),
          dir.file("header-only.wav"), dir.file("cut-header.wav"),
          dir.file("silent-zero-frames.wav"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(loadLikeTheStore(engine.bass, path), 0);
    }
    EXPECT_EQ(engine.bass.BASS_SampleLoad(0, nullptr, 0, 0, 3, 0), 0);
    // The file itself loads, so this refusal can only come from the arguments.
    EXPECT_EQ(engine.bass.BASS_SampleLoad(0, good.c_str(), 0, 0, 0, 0), 0) << "max 0";

    engine.trigger(kept);
    EXPECT_EQ(engine.device().render(1)[0], 0.125f);
}

// A header may claim any size; only what is really there is kept.
TEST(LoadTest, MemoryFollowsTheAudioNotTheHeader)
{
    ScratchDir dir;
    const std::string good = dir.file("good.wav");
    ASSERT_TRUE(writeLevel(good, 1000, 4096));
    std::ifstream in(good, std::ios::binary);
    std::string wav((std::istreambuf_iterator<char>(in)), {});
    // Claim nearly 4 GB of data in both the RIFF and the data chunk sizes.
    const std::size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    // Both sizes are 4-byte little-endian fields: the RIFF size sits at offset 4, and the data
    // size follows the 4 letters of its tag. The bytes written below read as 0x7FF0F0F0, about 2.1
    // billion, while the file holds 1000 frames.
    for (const std::size_t at : {std::size_t{4}, data + 4}) {
        wav[at] = wav[at + 1] = wav[at + 2] = '\xF0';
        wav[at + 3] = '\x7F';
    }
    const std::string liar = dir.file("liar.wav");
    std::ofstream(liar, std::ios::binary) << wav;

    // A truncated Ogg file, whose length the decoder cannot know.
    Tone tone;
    tone.frames = 44100;
    const std::string ogg = dir.file("whole.ogg");
    ASSERT_TRUE(writeTone(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, tone));
    std::ifstream oggIn(ogg, std::ios::binary);
    const std::string oggBytes((std::istreambuf_iterator<char>(oggIn)), {});
    const std::string cut = dir.file("cut.ogg");
    std::ofstream(cut, std::ios::binary) << oggBytes.substr(0, oggBytes.size() / 2);

    OfflineEngine engine;
    for (const std::string &path : {liar, cut}) {
        SCOPED_TRACE(path);
        const auto prepared = engine.bass.prepare(path.c_str(), 0, 0, 3, 0);
        // The truncated Ogg file may be refused or loaded in part. What matters is the bound: no
        // more than the 44100 frames of the whole file, at 2 bytes each.
        if (prepared) {
            EXPECT_LE(prepared->frames(), 44100u);
            EXPECT_LE(prepared->storedBytes(), 44100u * sizeof(std::int16_t));
        }
    }
    const auto liarSample = engine.bass.prepare(liar.c_str(), 0, 0, 3, 0);
    ASSERT_NE(liarSample, nullptr) << "the real frames of a lying header still load";
    EXPECT_EQ(liarSample->frames(), 1000u);
}

// A long recording dropped into a bank is cut at ten minutes rather than
// filling memory, whether or not it is resampled. A low output rate keeps the
// files small.
TEST(LoadTest, RecordingsLongerThanTenMinutesAreCutAtTenMinutes)
{
    constexpr int kRate = 8000;
    ScratchDir dir;
    const std::string under = dir.file("under.wav");
    const std::string over = dir.file("over.wav");
    const std::string overResampled = dir.file("over-4k.wav");
    ASSERT_TRUE(writeLevel(under, 599 * kRate, 1000, kRate));
    ASSERT_TRUE(writeLevel(over, 601 * kRate, 1000, kRate));
    // 601 seconds at half the output rate are 2404000 frames in the file but 4808000 after
    // resampling. The limit of 4800000 therefore has to count output frames, not file frames.
    ASSERT_TRUE(writeLevel(overResampled, 601 * kRate / 2, 1000, kRate / 2));

    // Built directly instead of through OfflineEngine because this test needs its own output rate.
    Bass bass(OfflineDevice::factory());
    ASSERT_NE(bass.BASS_Init(-1, kRate, 0, nullptr, nullptr), 0);
    const auto kept = bass.prepare(under.c_str(), 0, 0, 3, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->frames(), 599u * kRate);
    for (const std::string &path : {over, overResampled}) {
        SCOPED_TRACE(path);
        const auto cut = bass.prepare(path.c_str(), 0, 0, 3, 0);
        ASSERT_NE(cut, nullptr);
        // The cut is exact: 600 * 8000 = 4800000 frames, or 9600000 bytes in mono. Since storage
        // is mono, the frame number also serves as the index into data() below.
        EXPECT_EQ(cut->frames(), 600u * kRate);
        EXPECT_EQ(cut->storedBytes(), 600u * kRate * sizeof(std::int16_t));
        // The last stored frame is still the file's level, not silence.
        EXPECT_NEAR(cut->data()[cut->frames() - 1], 1000, 20);
    }
}

// Watches a folder for anything opened in it.
class OpenWatch
{
public:
    explicit OpenWatch(const std::string &dir)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(::inotify_add_watch(m_fd, dir.c_str(), IN_OPEN))
    {
    }
    // Closing the inotify descriptor removes its watch too. A copy would close the same descriptor
    // twice, hence the deleted copy operations.
    ~OpenWatch() { ::close(m_fd); }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;
    // The constructor reports nothing itself, so call this before relying on opened(): without a
    // valid watch the list would be empty whatever was opened.
    bool ok() const { return m_fd >= 0 && m_watch >= 0; }
    // The names opened since the last call.
    std::vector<std::string> opened()
    {
        std::vector<std::string> names;
        // Events are read in place through a cast, so the buffer needs their alignment. It holds
        // many events, and even one with the longest file name fits.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // The descriptor does not block, so an empty queue makes read() fail, which ends the
            // loop.
            if (n <= 0) {
                return names;
            }
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // An event about the watched folder itself carries no name and is listed as ".".
                names.emplace_back(event->len > 0 ? event->name : ".");
                // len counts the padding after the name as well, so this step lands exactly on the
                // next event.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    // Must stay declared before m_watch: members are initialised in declaration order, and adding
    // the watch needs this descriptor.
    int m_fd;
    int m_watch;
};

// Gives an empty string if the file cannot be opened.
std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// libsndfile looks for a Mac resource fork with a blocking open whenever it
// cannot name a file's format from its first bytes, and for a stream with no
// name it looks in the working directory: a FIFO there would hang loading for
// good. Loading may open nothing but the file it was given, for
// good files and junk alike.
TEST(LoadTest, LoadingOpensNothingButTheFileItself)
{
    ScratchDir dir;
    ScratchDir cwd;
    Tone tone;
    tone.frames = 4410;
    const std::string mp3 = dir.file("a.mp3");
    ASSERT_TRUE(writeTone(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, tone));
    const std::string wav = dir.file("a.wav");
    ASSERT_TRUE(writeTone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, tone));
    const std::string mp3Bytes = bytesOf(mp3);
    ASSERT_EQ(static_cast<unsigned char>(mp3Bytes[0]), 0xFFu) << "a bare MPEG stream";
    // An ID3v2 tag of 20 bytes (size is 7 bits a byte) before the stream.
    const std::string id3 =
        std::string("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + std::string(20, '\0');
    std::string noise(3000, '\0');
    std::uint32_t x = 12345;
    for (char &c : noise) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    struct Case
    {
        const char *name;
        std::string bytes;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"mp3", mp3Bytes, true},
        {"id3-mp3", id3 + mp3Bytes, true},
        {"wav", bytesOf(wav), true},
        {"id3-wav", id3 + bytesOf(wav), true},
        {"noise", noise, false},
        {"text", "This is not a sound, just words in a file.\n", false},
        {"mpeg-sync-then-noise", std::string("\xFF\xFB\x90\xC4", 4) + noise, false},
        {"id3-then-noise", id3 + noise, false},
        {"id3-claiming-more-than-there-is",
         std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + noise, false},
        {"riff-then-noise", "RIFF\x10\x00\x00\x00WAVE" + noise, false},
        {"ogg-then-noise", "OggS" + noise, false},
        {"form-unknown", "FORMxxxxJUNK" + noise, false},
    };

    // What libsndfile would probe: a FIFO "._" and a folder ".AppleDouble"
    // in the working directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    ASSERT_EQ(::mkfifo("._", 0600), 0);
    std::filesystem::create_directory(".AppleDouble");
    // Held open for writing, a probe of the FIFO returns at once and is seen
    // below instead of hanging the test.
    const int writer = ::open("._", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    OpenWatch watch(cwd.path().string());
    ASSERT_TRUE(watch.ok());
    {
        // Check that the watch sees an open, the way libsndfile's probe opens.
        const int probe = ::open(".AppleDouble/", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        ::close(probe);
        ASSERT_EQ(watch.opened(), std::vector<std::string>{".AppleDouble"});
    }

    OfflineEngine engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".bin");
        std::ofstream(path, std::ios::binary) << c.bytes;
        const HSAMPLE fromFile = loadLikeTheStore(engine.bass, path);
        EXPECT_EQ(fromFile != 0, c.loads);
        EXPECT_EQ(watch.opened(), std::vector<std::string>{});
        engine.bass.BASS_SampleFree(fromFile);
    }
    ::close(writer);
    std::filesystem::current_path(previous);
}

} // namespace
} // namespace zumbo::engine::test
