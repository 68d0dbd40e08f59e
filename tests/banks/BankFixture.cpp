/*
 * Writes real and broken sound files into a temporary folder and drives a SoundBankStore over an
 * engine whose output the tests render themselves. A bank switch needs both the loader and the
 * audio side to make progress, so settle renders, waits and polls in turn until the store is done.
 */
#include "BankFixture.h"

#include "support/WavFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <sndfile.h>

namespace zumbo::banks::test {

namespace {
constexpr int kOutputRate = 44100;
constexpr float kSilence = 1e-3f;
} // namespace

void writeTone(const QString &path, Format format, double seconds, int rate, int channels)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    int sfFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (format == Format::Ogg) {
        sfFormat = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    } else if (format == Format::Mp3) {
        sfFormat = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    zumbo::test::Tone tone;
    tone.rate = rate;
    // Rounded to whole frames: 0.5 s at 44100 gives 22050.
    tone.frames = static_cast<int>(std::lround(seconds * rate));
    tone.hz = 440.0;
    tone.amps.assign(static_cast<std::size_t>(channels), 0.5);
    ASSERT_TRUE(zumbo::test::writeTone(QFile::encodeName(path).toStdString(), sfFormat, tone))
        << sf_strerror(nullptr) << " " << path.toStdString();
}

void writeGarbage(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the zero bytes in the header would end a C string early.
    f.write("RIFF\x10\0\0\0WAVEthis is no sound at all, only words.", 48);
}

Format formatOf(const QString &name)
{
    // Takes the text after the last dot, so "a.b.OGG" gives Ogg; whatever is not ogg or mp3 counts
    // as Wav.
    const QString ext = name.section(QLatin1Char('.'), -1).toLower();
    if (ext == QLatin1String("ogg")) {
        return Format::Ogg;
    }
    if (ext == QLatin1String("mp3")) {
        return Format::Mp3;
    }
    return Format::Wav;
}

BankFixture::BankFixture() : m_bass(m_output.factory())
{
    EXPECT_TRUE(m_dir.isValid());
    EXPECT_NE(m_bass.BASS_Init(-1, kOutputRate, 0, nullptr, nullptr), 0);
    m_device = m_output.device();
    std::array<PadView *, kBankCount> indicators{};
    for (std::size_t i = 0; i < indicators.size(); ++i) {
        indicators[i] = &m_indicatorPads[i];
    }
    // The store is given pointers into m_indicatorPads and a reference to m_bass. It is declared
    // after both, so it is destroyed before them.
    m_store = std::make_unique<SoundBankStore>(m_bass, m_dir.path(), indicators);
}

QString BankFixture::file(int bank, const QString &name) const
{
    return m_dir.path() + QStringLiteral("/samples/%1/").arg(bank) + name;
}

void BankFixture::tone(int bank, const QString &name, double seconds, int rate, int channels)
{
    writeTone(file(bank, name), formatOf(name), seconds, rate, channels);
}

void BankFixture::garbage(int bank, const QString &name)
{
    writeGarbage(file(bank, name));
}

void BankFixture::removeBank(int bank)
{
    ASSERT_TRUE(QDir(m_dir.path() + QStringLiteral("/samples/%1").arg(bank)).removeRecursively());
}

void BankFixture::switchTo(int bank)
{
    switchTo(*m_store, bank);
}

void BankFixture::switchTo(SoundBankStore &store, int bank)
{
    store.switchbank(static_cast<std::int16_t>(bank));
    settle(store);
}

void BankFixture::settle(SoundBankStore &store)
{
    for (int i = 0; store.switching(); ++i) {
        // A failed assertion leaves only this function; the calling test runs on with the switch
        // unsettled.
        ASSERT_LT(i, 100000) << "the switch never settled";
        renderPeriod();
        store.waitForLoader(std::chrono::milliseconds(20));
        store.poll();
    }
}

void BankFixture::renderPeriod()
{
    // With nothing retired this renders nothing, so calling it does not move the audio on.
    if (m_bass.retiredPending() > 0) {
        m_device->render(engine::OfflineDevice::kDefaultPeriod);
    }
}

void BankFixture::renderUntilSilent()
{
    // Room for 4410 stereo frames, 0.1 s at 44100, so the loop gives up after 100 s of sound.
    std::vector<float> chunk(2 * 4410);
    for (int i = 0; i < 1000; ++i) {
        m_device->render(chunk.data(), chunk.size() / 2);
        if (std::all_of(chunk.begin(), chunk.end(), [](float v) { return v == 0.0f; })) {
            return;
        }
    }
    ADD_FAILURE() << "the engine never fell silent";
}

double BankFixture::soundingSeconds(engine::HSAMPLE handle)
{
    // Voices still ending would otherwise be measured along with this sample.
    renderUntilSilent();
    m_bass.BASS_ChannelPlay(m_bass.BASS_SampleGetChannel(handle, 0), 0);
    constexpr std::size_t kWindow = 2 * kOutputRate; // longer than any test tone
    const std::vector<float> out = m_device->render(kWindow);
    std::size_t last = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (std::fabs(out[i]) > kSilence) {
            // Samples are interleaved in pairs, so i / 2 is the frame and + 1 turns it into a
            // length: a last loud sample at i = 44099 gives 22050 frames, 0.5 s. If none is loud,
            // the result stays 0.
            last = i / 2 + 1;
        }
    }
    return static_cast<double>(last) / kOutputRate;
}

std::vector<int> BankFixture::litIndicators() const
{
    std::vector<int> lit;
    for (std::size_t i = 0; i < m_indicatorPads.size(); ++i) {
        if (m_indicatorPads[i].Highlighted()) {
            lit.push_back(static_cast<int>(i));
        }
    }
    return lit;
}

} // namespace zumbo::banks::test
