#include "banks/SoundBankStore.h"

#include "BankFixture.h"
#include "support/WavFile.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <malloc.h>
#include <optional>
#include <sndfile.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zumbo::banks::test {
namespace {

// Each format gets its own length, so a slot's sound tells which file it holds.
constexpr double kWavSeconds = 0.10;
constexpr double kOggSeconds = 0.25;
constexpr double kMp3Seconds = 0.40;
constexpr double kTolerance = 0.06; // codec delay and padding

using Handles = std::array<engine::HSAMPLE, kSlotCount>;

TEST(HiWord, GivesTheUpperHalfAsUnsigned)
{
    const struct
    {
        std::int32_t in;
        std::int32_t out;
    } cases[] = {
        {-1, 65535},       {65536, 1},        {65535, 0},         {0, 0},
        {0x02040000, 516}, {0x0204FFFF, 516}, {INT32_MIN, 32768},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HiWord(c.in), c.out) << c.in;
    }
}

class SoundBankStoreTest : public BankFixture
{
protected:
    // Bank 0 with A (a short wav) and B, active.
    void startWithBankZero()
    {
        tone(0, "A.wav", kWavSeconds);
        tone(0, "B.ogg", kOggSeconds, 48000);
        switchTo(0);
        ASSERT_NE(m_store->hSample()[0], 0);
        ASSERT_NE(m_store->hSample()[1], 0);
    }

    int nonZeroSlots() const
    {
        return static_cast<int>(std::count_if(m_store->hSample().begin(), m_store->hSample().end(),
                                              [](engine::HSAMPLE h) { return h != 0; }));
    }

    // A freed handle no longer gives a channel.
    bool released(engine::HSAMPLE handle) { return m_bass.BASS_SampleGetChannel(handle, 0) == 0; }
};

TEST_F(SoundBankStoreTest, BankWithoutSampleNamesChangesNothing)
{
    startWithBankZero();
    const Handles before = m_store->hSample();

    // 1: no folder at all. 2: an empty folder.
    QDir().mkpath(file(2, ""));
    // 3: only names that are not samples.
    for (const char *name :
         {"A.flac", "AA.wav", "A.wav.bak", "readme.txt", "A_wav", ".wav", "1.wav"}) {
        tone(3, name, kWavSeconds);
    }
    // 4: a folder named like a sample.
    QDir().mkpath(file(4, "A.wav"));
    // 5: a FIFO named like a sample: never opened, so nothing blocks.
    QDir().mkpath(file(5, ""));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file(5, "B.wav")).constData(), 0644), 0);
    // 6: a link to nowhere.
    QDir().mkpath(file(6, ""));
    ASSERT_TRUE(QFile::link(file(6, "nowhere.wav"), file(6, "C.wav")));

    for (std::int16_t bank = 1; bank <= 6; ++bank) {
        SCOPED_TRACE(bank);
        EXPECT_FALSE(m_store->locations().hasSamples(bank));
        switchTo(bank);
        EXPECT_EQ(m_store->CurrentBank(), 0);
        EXPECT_EQ(m_store->hSample(), before);
        EXPECT_EQ(litIndicators(), std::vector<int>{0});
    }
    EXPECT_NEAR(soundingSeconds(m_store->hSample()[0]), kWavSeconds, kTolerance);
    EXPECT_TRUE(m_store->locations().hasSamples(0));
}

TEST_F(SoundBankStoreTest, BankWithOnlyAnMp3OfZPlaysOnlyZ)
{
    startWithBankZero();
    const Handles before = m_store->hSample();
    tone(1, "Z.mp3", kMp3Seconds, 48000, 2);

    switchTo(1);

    EXPECT_EQ(m_store->CurrentBank(), 1);
    EXPECT_EQ(nonZeroSlots(), 1);
    EXPECT_NEAR(soundingSeconds(m_store->hSample()[25]), kMp3Seconds, kTolerance);
    EXPECT_EQ(litIndicators(), std::vector<int>{1});
    EXPECT_TRUE(released(before[0]));
    EXPECT_TRUE(released(before[1]));
}

TEST_F(SoundBankStoreTest, LoadOrderIsWavOggMp3AndBrokenFilesFallThrough)
{
    const struct
    {
        const char *letter;
        std::vector<const char *> good; // extensions written as tones
        std::vector<const char *> broken;
        double expected; // 0 = no sample
    } cases[] = {
        {"A", {"wav", "mp3"}, {}, kWavSeconds},        {"B", {"ogg", "mp3"}, {}, kOggSeconds},
        {"C", {"ogg"}, {"wav"}, kOggSeconds},          {"D", {"mp3"}, {"wav", "ogg"}, kMp3Seconds},
        {"E", {"wav", "ogg", "mp3"}, {}, kWavSeconds}, {"F", {"ogg", "mp3"}, {"wav"}, kOggSeconds},
        {"G", {}, {"wav", "ogg", "mp3"}, 0.0},         {"H", {}, {}, 0.0},
    };
    const auto seconds = [](const QString &ext) {
        return ext == QLatin1String("wav")   ? kWavSeconds
               : ext == QLatin1String("ogg") ? kOggSeconds
                                             : kMp3Seconds;
    };
    const auto rate = [](const QString &ext) {
        return ext == QLatin1String("wav") ? 22050 : ext == QLatin1String("ogg") ? 48000 : 44100;
    };
    for (const auto &c : cases) {
        for (const char *ext : c.good) {
            tone(0, QStringLiteral("%1.%2").arg(c.letter, ext), seconds(ext), rate(ext));
        }
        for (const char *ext : c.broken) {
            garbage(0, QStringLiteral("%1.%2").arg(c.letter, ext));
        }
    }

    switchTo(0);

    for (const auto &c : cases) {
        SCOPED_TRACE(c.letter);
        const engine::HSAMPLE h = m_store->hSample()[static_cast<std::size_t>(c.letter[0] - 'A')];
        if (c.expected == 0.0) {
            EXPECT_EQ(h, 0);
        } else {
            ASSERT_NE(h, 0);
            EXPECT_NEAR(soundingSeconds(h), c.expected, kTolerance);
        }
    }
}

TEST_F(SoundBankStoreTest, EndStateEqualsLoadingOneFileAfterAnother)
{
    // Every slot gets its own mix of good, broken and missing files: the
    // base-4 digits of slot * 5 spread 26 of the 64 mixes over the letters.
    const char *exts[] = {"wav", "ogg", "mp3"};
    const double lengths[] = {kWavSeconds, kOggSeconds, kMp3Seconds};
    for (int slot = 0; slot < kSlotCount; ++slot) {
        for (int e = 0; e < 3; ++e) {
            const QString name = QStringLiteral("%1.%2").arg(QChar(u'A' + slot), exts[e]);
            const int kind = (slot * 5 >> (2 * e)) % 4; // 0, 1: good; 2: broken; 3: missing
            if (kind < 2) {
                tone(0, name, lengths[e] + 0.02 * (slot % 3), kind == 0 ? 44100 : 32000, kind + 1);
            } else if (kind == 2) {
                garbage(0, name);
            }
        }
    }

    switchTo(0);

    for (int slot = 0; slot < kSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        engine::HSAMPLE expected = 0;
        for (const char *ext : exts) {
            const QString path = file(0, QStringLiteral("%1.%2").arg(QChar(u'A' + slot), ext));
            expected = m_bass.BASS_SampleLoad(0, QFile::encodeName(path).constData(), 0, 0, 3,
                                              engine::BASS_SAMPLE_OVER_POS);
            if (expected != 0) {
                break;
            }
        }
        const engine::HSAMPLE got = m_store->hSample()[static_cast<std::size_t>(slot)];
        ASSERT_EQ(got != 0, expected != 0);
        if (got != 0) {
            EXPECT_NEAR(soundingSeconds(got), soundingSeconds(expected), 0.005);
        }
    }
}

// A bank of four pads at one level and one 20 dB hotter (an Ogg one, to
// go through a lossy decoder too): matched, the hot pad is cut by 20 dB and
// the others stay as they are; an empty slot keeps unity.
TEST_F(SoundBankStoreTest, MatchedGainsCutTheOnePadThatIsTwentyDecibelsHotter)
{
    const auto write = [&](const char *name, int format, double amp) {
        zumbo::test::Tone t;
        t.frames = 22050;
        t.hz = 997.0;
        t.amps = {amp};
        QDir().mkpath(m_dir.path() + QStringLiteral("/samples/0"));
        ASSERT_TRUE(zumbo::test::writeTone(
            QFile::encodeName(file(0, QString::fromLatin1(name))).toStdString(), format, t));
    };
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    write("A.wav", wav, 0.05);
    write("B.wav", wav, 0.05);
    write("C.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.5);
    write("D.wav", wav, 0.05);
    write("E.wav", wav, 0.05);
    switchTo(0);
    const auto &gain = m_store->matchedGain();
    const auto dbOf = [&](int slot) {
        return 20.0 * std::log10(static_cast<double>(gain[static_cast<std::size_t>(slot)]));
    };
    EXPECT_NEAR(dbOf(2), -20.0, 0.3);
    for (const int slot : {0, 1, 3, 4}) {
        EXPECT_NEAR(dbOf(slot), 0.0, 0.05) << static_cast<char>('A' + slot);
    }
    EXPECT_EQ(gain[5], 1.0f);

    // What the hot pad plays: as its file is, until matching is on; then
    // 20 dB down; then as its file again. A bank loaded while matching is
    // on plays matched from the start.
    const auto peakOfC = [&] {
        m_bass.BASS_ChannelPlay(m_bass.BASS_SampleGetChannel(m_store->hSample()[2], 0), 1);
        const std::vector<float> out = m_device->render(4410);
        float peak = 0.0f;
        for (const float x : out) {
            peak = std::max(peak, std::fabs(x));
        }
        renderUntilSilent();
        return 20.0 * std::log10(static_cast<double>(peak));
    };
    EXPECT_FALSE(m_store->loudnessMatched());
    const double asFiled = peakOfC();
    EXPECT_NEAR(asFiled, 20.0 * std::log10(0.5), 0.5);
    m_store->setLoudnessMatched(true);
    EXPECT_NEAR(peakOfC(), asFiled + dbOf(2), 0.01);
    m_store->setLoudnessMatched(false);
    EXPECT_NEAR(peakOfC(), asFiled, 0.01);
    m_store->setLoudnessMatched(true);
    switchTo(0);
    EXPECT_NEAR(peakOfC(), asFiled + dbOf(2), 0.01);
}

TEST_F(SoundBankStoreTest, BankWhereNoFileLoadsIsNoBank)
{
    startWithBankZero();
    const Handles before = m_store->hSample();
    // Junk under every name, an empty file, a few bytes, a file nobody may
    // read (root reads it anyway, so that case needs another user).
    garbage(3, "A.wav");
    garbage(3, "K.ogg");
    garbage(3, "Z.mp3");
    QDir().mkpath(file(4, ""));
    QFile(file(4, "A.wav")).open(QIODevice::WriteOnly);
    {
        QFile few(file(4, "B.mp3"));
        ASSERT_TRUE(few.open(QIODevice::WriteOnly));
        few.write("ID3\x03\x00", 5);
    }
    std::vector<std::int16_t> banks = {3, 4};
    if (::geteuid() != 0) {
        tone(5, "C.wav", kWavSeconds);
        ASSERT_TRUE(QFile::setPermissions(file(5, "C.wav"), {}));
        banks.push_back(5);
    }

    for (const std::int16_t bank : banks) {
        SCOPED_TRACE(bank);
        EXPECT_TRUE(m_store->locations().hasSamples(bank)); // the names are there
        switchTo(bank);
        EXPECT_EQ(m_store->CurrentBank(), 0);
        EXPECT_EQ(m_store->hSample(), before);
        EXPECT_EQ(litIndicators(), std::vector<int>{0});
        EXPECT_NEAR(soundingSeconds(m_store->hSample()[0]), kWavSeconds, kTolerance);
    }
}

TEST_F(SoundBankStoreTest, SwitchingToTheActiveBankReloadsFromDisk)
{
    startWithBankZero();
    const Handles before = m_store->hSample();
    tone(0, "A.wav", kMp3Seconds); // replaced: longer now
    ASSERT_TRUE(QFile::remove(file(0, "B.ogg")));
    tone(0, "C.mp3", kMp3Seconds); // new

    switchTo(0);

    EXPECT_EQ(m_store->CurrentBank(), 0);
    EXPECT_NEAR(soundingSeconds(m_store->hSample()[0]), kMp3Seconds, kTolerance);
    EXPECT_EQ(m_store->hSample()[1], 0);
    EXPECT_NE(m_store->hSample()[2], 0);
    EXPECT_TRUE(released(before[0]));
    EXPECT_TRUE(released(before[1]));
    EXPECT_EQ(litIndicators(), std::vector<int>{0});
}

TEST_F(SoundBankStoreTest, NamesMatchWithoutRegardToCase)
{
    tone(0, "a.wav", kWavSeconds);
    tone(0, "B.WAV", kWavSeconds);
    tone(0, "c.Ogg", kOggSeconds);
    tone(0, "d.MP3", kMp3Seconds);
    // Several spellings: the upper-case letter with lower-case extension wins.
    tone(0, "e.wav", kOggSeconds);
    tone(0, "E.wav", kWavSeconds);
    tone(0, "E.WAV", kMp3Seconds);
    // An upper-case .WAV still comes before an .ogg.
    tone(0, "F.WAV", kMp3Seconds);
    tone(0, "f.ogg", kOggSeconds);
    // The exact name is a folder, so it is no sample and the other spelling counts.
    QDir().mkpath(file(0, "G.wav"));
    tone(0, "g.wav", kOggSeconds);
    // A link to a sound file is a sound file.
    tone(9, "elsewhere.wav", kWavSeconds);
    ASSERT_TRUE(QFile::link(file(9, "elsewhere.wav"), file(0, "h.wav")));

    switchTo(0);

    const double expected[] = {kWavSeconds, kWavSeconds, kOggSeconds, kMp3Seconds,
                               kWavSeconds, kMp3Seconds, kOggSeconds, kWavSeconds};
    for (std::size_t slot = 0; slot < std::size(expected); ++slot) {
        SCOPED_TRACE(slot);
        ASSERT_NE(m_store->hSample()[slot], 0);
        EXPECT_NEAR(soundingSeconds(m_store->hSample()[slot]), expected[slot], kTolerance);
    }
    EXPECT_EQ(nonZeroSlots(), static_cast<int>(std::size(expected)));
}

TEST_F(SoundBankStoreTest, LowerCaseOnlyBankCountsForTheProbe)
{
    startWithBankZero();
    tone(4, "q.ogg", kOggSeconds);
    EXPECT_TRUE(m_store->locations().hasSamples(4));
    switchTo(4);
    EXPECT_EQ(m_store->CurrentBank(), 4);
    EXPECT_NE(m_store->hSample()[16], 0);
}

TEST_F(SoundBankStoreTest, IndicatorsAreLitOnlyOnceTheSamplesAreLoaded)
{
    tone(2, "A.wav", kWavSeconds);
    std::vector<engine::HSAMPLE> seen;
    m_indicatorPads[2].onWrite = [&](bool lit) {
        if (lit) {
            seen.push_back(m_store->hSample()[0]);
        }
    };
    switchTo(2);
    // A slow switch blinks the indicator meanwhile; the write that lights it
    // for good comes with the samples.
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.back(), 0);
    EXPECT_EQ(litIndicators(), std::vector<int>{2});
}

TEST_F(SoundBankStoreTest, ProgramFolderWithNonAsciiName)
{
    const QString folder = m_dir.path() + QStringLiteral("/Trommel \u00fc\u00df \u266b");
    writeTone(folder + QStringLiteral("/samples/0/K.wav"), Format::Wav, kWavSeconds);
    std::array<FakePad, kBankCount> pads;
    std::array<PadView *, kBankCount> indicators{};
    for (std::size_t i = 0; i < indicators.size(); ++i) {
        indicators[i] = &pads[i];
    }
    SoundBankStore store(m_bass, folder, indicators);

    EXPECT_TRUE(store.locations().hasSamples(0));
    switchTo(store, 0);
    ASSERT_NE(store.hSample()[10], 0);
    EXPECT_NEAR(soundingSeconds(store.hSample()[10]), kWavSeconds, kTolerance);
}

TEST_F(SoundBankStoreTest, NumbersOutsideTheTenBanksAreNoBank)
{
    startWithBankZero();
    const Handles before = m_store->hSample();
    tone(10, "A.wav", kWavSeconds);
    QDir(m_dir.path()).mkpath(QStringLiteral("samples/-1"));
    tone(-1, "A.wav", kWavSeconds);

    for (std::int16_t bank : {std::int16_t{10}, std::int16_t{-1}, std::int16_t{32767}}) {
        switchTo(bank);
        EXPECT_EQ(m_store->CurrentBank(), 0);
        EXPECT_EQ(m_store->hSample(), before);
        EXPECT_EQ(litIndicators(), std::vector<int>{0});
    }
}

} // namespace
} // namespace zumbo::banks::test

namespace zumbo::banks::test {
namespace {

TEST(SampleBudget, DefaultIsAQuarterOfMemoryUpToTwoGiBAndTheVariableIsWholeMiB)
{
    constexpr std::size_t GiB = std::size_t{1} << 30;
    EXPECT_EQ(defaultSampleBudget(0), 2 * GiB); // unknown
    EXPECT_EQ(defaultSampleBudget(4 * GiB), GiB);
    EXPECT_EQ(defaultSampleBudget(8 * GiB), 2 * GiB);
    EXPECT_EQ(defaultSampleBudget(64 * GiB), 2 * GiB);

    const struct
    {
        const char *text;
        std::optional<std::size_t> bytes;
    } cases[] = {
        {"1", std::size_t{1} << 20}, {"512", std::size_t{512} << 20},
        {"0", std::nullopt}, // no room at all is no budget
        {"", std::nullopt},          {"-5", std::nullopt},
        {"+5", std::nullopt},        {" 5", std::nullopt},
        {"5 ", std::nullopt},        {"5MB", std::nullopt},
        {"1.5", std::nullopt},       {"99999999999999999999999", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parseBudgetMiB(c.text), c.bytes) << '"' << c.text << '"';
    }
    EXPECT_EQ(parseBudgetMiB(nullptr), std::nullopt);
}

// A store with its own indicators and budget over the fixture's folder.
struct OwnStore
{
    OwnStore(engine::Bass &bass, const QString &folder, std::size_t budget)
    {
        for (std::size_t b = 0; b < indicators.size(); ++b) {
            views[b] = &indicators[b];
        }
        store = std::make_unique<SoundBankStore>(bass, folder, views, budget);
    }
    std::array<FakePad, kBankCount> indicators;
    std::array<PadView *, kBankCount> views{};
    std::unique_ptr<SoundBankStore> store;
};

class SwitchTest : public BankFixture
{
protected:
    // Bytes in use by the heap, mapped blocks included.
    static std::size_t heapBytes()
    {
        const struct mallinfo2 info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    // Polls, without rendering, until `done` holds; false after `tries`
    // waits of 10 ms for the loader.
    bool pollUntil(SoundBankStore &store, const std::function<bool()> &done, int tries = 2000)
    {
        for (int i = 0; i < tries; ++i) {
            store.waitForLoader(std::chrono::milliseconds(10));
            store.poll();
            if (done()) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(SwitchTest, BudgetLoadsSlotsInSlotOrderWhileTheyFit)
{
    // One second of mono at the output rate is 88200 bytes decoded.
    constexpr std::size_t kSecond = 88200;
    for (const char *name : {"A.wav", "B.wav", "C.wav", "D.wav", "F.wav"}) {
        tone(1, name, 1.0);
    }
    tone(1, "E.wav", 0.1); // would fit alone, but comes after D
    OwnStore own(m_bass, m_dir.path(), 3 * kSecond + kSecond / 2);

    testing::internal::CaptureStderr();
    switchTo(*own.store, 1);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(own.store->CurrentBank(), 1);
    for (std::size_t slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(own.store->hSample()[slot] != 0, slot < 3) << slot;
    }
    EXPECT_NEAR(soundingSeconds(own.store->hSample()[2]), 1.0, kTolerance);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("silent: D E F"), std::string::npos) << err;

    // A bank that fits says nothing.
    testing::internal::CaptureStderr();
    tone(2, "A.wav", 1.0);
    switchTo(*own.store, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(own.store->hSample()[0], 0);
}

TEST_F(SwitchTest, BudgetHoldsSamplesThatFillItExactly)
{
    constexpr std::size_t kSecond = 88200;
    for (const char *name : {"A.wav", "B.wav", "C.wav", "D.wav"}) {
        tone(1, name, 1.0);
    }
    struct Case
    {
        std::size_t budget;
        std::size_t loaded; // letters from A on
    };
    for (const Case c : {Case{3 * kSecond - 1, 2}, Case{3 * kSecond, 3}, Case{4 * kSecond, 4}}) {
        SCOPED_TRACE(c.budget);
        OwnStore own(m_bass, m_dir.path(), c.budget);
        testing::internal::CaptureStderr();
        switchTo(*own.store, 1);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(own.store->CurrentBank(), 1);
        for (std::size_t slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(own.store->hSample()[slot] != 0, slot < c.loaded) << slot;
        }
    }
}

TEST_F(SwitchTest, StalledAudioThreadHoldsUpSwitchesAndMemory)
{
    // Samples large enough to be mapped blocks of their own, which the heap
    // figure shows at once.
    for (int bank = 0; bank < 3; ++bank) {
        for (int slot = 0; slot < 8; ++slot) {
            tone(bank, QStringLiteral("%1.wav").arg(QChar(u'A' + slot)), 1.5 + 0.1 * bank);
        }
    }
    switchTo(0);
    // The device renders no more from here on: the audio side never lets
    // go of bank 0 once bank 1 replaces it.
    m_store->switchbank(1);
    ASSERT_TRUE(pollUntil(*m_store, [&] { return !m_store->switching(); }));
    ASSERT_EQ(m_store->CurrentBank(), 1);
    ASSERT_EQ(m_bass.retiredPending(), 8u);
    const std::size_t held = heapBytes();

    for (int i = 0; i < 200; ++i) {
        m_store->switchbank(static_cast<std::int16_t>(i % 2 == 0 ? 2 : 0));
        m_store->poll();
    }
    m_store->switchbank(2);
    // Long enough for any load to have run and landed, had one started.
    const auto settled = [&] { return !m_store->switching(); };
    EXPECT_FALSE(pollUntil(*m_store, settled, 100));
    EXPECT_TRUE(m_store->switching());
    EXPECT_EQ(m_store->CurrentBank(), 1);
    EXPECT_EQ(m_bass.retiredPending(), 8u);
    EXPECT_LT(heapBytes(), held + 2 * 88200) << "a third bank is being decoded";

    // The audio side catches up: the latest request goes through.
    renderPeriod();
    settle(*m_store);
    EXPECT_EQ(m_store->CurrentBank(), 2);
    EXPECT_EQ(litIndicators(), std::vector<int>{2});
    EXPECT_NEAR(soundingSeconds(m_store->hSample()[0]), 1.7, kTolerance);
}

TEST_F(SwitchTest, LatestRequestWinsAndEarlierOnesNeverShow)
{
    tone(0, "A.wav", 0.1);
    // Bank 1 takes a while: long files at another rate.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        tone(1, QStringLiteral("%1.wav").arg(QChar(u'A' + slot)), 3.0, 48000, 2);
    }
    tone(2, "B.wav", 0.2);
    tone(3, "C.wav", 0.3);
    switchTo(0);
    std::vector<int> lit;
    for (int bank : {1, 2}) {
        m_indicatorPads[static_cast<std::size_t>(bank)].onWrite = [&lit, bank](bool on) {
            if (on) {
                lit.push_back(bank);
            }
        };
    }

    m_store->switchbank(1);
    m_store->switchbank(2);
    m_store->switchbank(3);
    EXPECT_EQ(m_store->CurrentBank(), 0); // nothing applied yet
    settle(*m_store);

    EXPECT_EQ(m_store->CurrentBank(), 3);
    EXPECT_EQ(litIndicators(), std::vector<int>{3});
    EXPECT_TRUE(lit.empty());
    EXPECT_EQ(m_store->hSample()[0], 0);
    EXPECT_EQ(m_store->hSample()[1], 0);
    EXPECT_NEAR(soundingSeconds(m_store->hSample()[2]), 0.3, kTolerance);

    // A request dropped before it lands leaves the active bank as it was.
    const Handles before = m_store->hSample();
    m_store->switchbank(1);
    m_store->cancelSwitch();
    settle(*m_store);
    EXPECT_EQ(m_store->CurrentBank(), 3);
    EXPECT_EQ(m_store->hSample(), before);
    EXPECT_EQ(litIndicators(), std::vector<int>{3});
}

TEST_F(SwitchTest, ActiveBankPlaysWhileTheNextOneLoads)
{
    tone(0, "A.wav", 0.2);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        tone(1, QStringLiteral("%1.wav").arg(QChar(u'A' + slot)), 3.0, 48000, 2);
    }
    switchTo(0);
    const engine::HSAMPLE a = m_store->hSample()[0];

    m_store->switchbank(1);
    ASSERT_TRUE(m_store->switching());
    // Bank 0 is still in and plays, as often as asked, until poll applies.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_store->hSample()[0], a);
        EXPECT_NEAR(soundingSeconds(a), 0.2, kTolerance);
    }
    settle(*m_store);
    EXPECT_EQ(m_store->CurrentBank(), 1);
    EXPECT_NE(m_store->hSample()[0], a);
    EXPECT_NE(m_store->hSample()[25], 0);
}

} // namespace
} // namespace zumbo::banks::test
