#include "ShellFixture.h"

#include "engine/OfflineDevice.h"
#include "shell/frmWait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <sndfile.h>

namespace zumbo::shell::test {

namespace {

void put16(QByteArray &out, int v)
{
    const auto u = static_cast<quint16>(v);
    out.append(static_cast<char>(u & 0xff));
    out.append(static_cast<char>(u >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

} // namespace

void writeWav(const QString &path, int frames, float level)
{
    QByteArray data;
    const auto bytes = static_cast<quint32>(frames * 2);
    data.append("RIFF");
    put32(data, 36 + bytes);
    data.append("WAVEfmt ");
    put32(data, 16);
    put16(data, 1);     // PCM
    put16(data, 1);     // mono
    put32(data, 44100); // rate
    put32(data, 88200); // bytes per second
    put16(data, 2);     // block align
    put16(data, 16);    // bits
    data.append("data");
    put32(data, bytes);
    const int value = static_cast<int>(std::lround(level * 32767.0f));
    for (int i = 0; i < frames; ++i) {
        put16(data, value);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

void writeOgg(const QString &path)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> tone(4410);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 44100.0f);
    }
    sf_writef_float(file, tone.data(), static_cast<sf_count_t>(tone.size()));
    sf_close(file);
}

std::uint32_t ScriptedAudio::BASS_GetVersion()
{
    ++versionCalls;
    return version ? *version : m_bass.BASS_GetVersion();
}

std::int32_t ScriptedAudio::BASS_Init(std::int32_t device, std::uint32_t freq, std::uint32_t flags,
                                      void *win, const void *clsid)
{
    ++initCalls;
    initDevice = device;
    initFrequency = freq;
    initFlags = flags;
    initWindow = win;
    initClsid = clsid;
    return initFails ? 0 : m_bass.BASS_Init(device, freq, flags, win, clsid);
}

void RecordingStartupHost::showCritical(QWidget *over, const QString &text, const QString &title)
{
    Message message{text, title};
    message.splashShown = over && over->isVisible() && qobject_cast<frmWait *>(over);
    message.mainShown = m_form && m_form->isVisible();
    messages.push_back(message);
}

ShellTest::ShellTest() : m_oldCurrent(QDir::currentPath()), bass(engine::OfflineDevice::factory())
{
}

ShellTest::~ShellTest()
{
    m_form.reset();
    QDir::setCurrent(m_oldCurrent);
}

QString ShellTest::bankFolder(int bank) const
{
    const QString folder = m_dir.filePath(QStringLiteral("samples/%1").arg(bank));
    QDir().mkpath(folder);
    return folder;
}

frmMain &ShellTest::form()
{
    if (!m_form) {
        m_form = std::make_unique<frmMain>(bass, ws, programFolder(),
                                           [this](int status) { ends.push_back(status); });
    }
    return *m_form;
}

bool ShellTest::startUp(StartupAudio &audio, RecordingStartupHost &host)
{
    return Form_Load(form(), audio, host);
}

void ShellTest::startUpOk()
{
    BassStartupAudio audio(bass);
    RecordingStartupHost host;
    ASSERT_TRUE(Form_Load(form(), audio, host));
    ASSERT_TRUE(host.messages.empty());
}

engine::OfflineDevice *ShellTest::device() const
{
    return static_cast<engine::OfflineDevice *>(bass.device());
}

float ShellTest::renderPeak(std::size_t frames)
{
    const std::vector<float> out = device()->render(frames);
    float peak = 0;
    for (float v : out) {
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

} // namespace zumbo::shell::test
