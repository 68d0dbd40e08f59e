/*
 * Gives the shell tests their sample files, a scripted audio layer, a host that records messages
 * and the ShellTest fixture. The fixture's engine runs on an offline output, so renderPeak() can
 * measure what sounds. form() builds the main form on first use, and startUp() and startUpOk()
 * take it through Form_Load().
 */
#include "ShellFixture.h"

#include "engine/OfflineDevice.h"
#include "shell/frmWait.h"
#include "support/WavFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <sndfile.h>

namespace zumbo::shell::test {

void writeWav(const QString &path, int frames, float level)
{
    // Full scale is 32767, so 0.5 becomes 16384 after rounding; a level beyond -1..1 would not fit
    // 16 bits.
    const auto value = static_cast<std::int16_t>(std::lround(level * 32767.0f));
    // A failed ASSERT leaves only this function, which must return void for that; the calling test
    // runs on.
    ASSERT_TRUE(zumbo::test::writeLevel(QFile::encodeName(path).toStdString(), frames, value))
        << path.toStdString();
}

void writeOgg(const QString &path)
{
    zumbo::test::Tone tone;
    tone.frames = 4410;
    tone.hz = 440.0;
    ASSERT_TRUE(zumbo::test::writeTone(QFile::encodeName(path).toStdString(),
                                       SF_FORMAT_OGG | SF_FORMAT_VORBIS, tone))
        << path.toStdString();
}

std::uint32_t ScriptedAudio::BASS_GetVersion()
{
    ++versionCalls;
    // An unset version passes the question on to the real engine.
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
    // The arguments are recorded first, so a scripted failure, which never reaches the engine,
    // still shows what was asked for.
    return initFails ? 0 : m_bass.BASS_Init(device, freq, flags, win, clsid);
}

void RecordingStartupHost::showCritical(QWidget *over, const QString &text, const QString &title)
{
    Message message{text, title};
    // Visibility is noted at the moment of the message, since the windows may change before a test
    // looks. A null `over` counts as no splash.
    message.splashShown = over && over->isVisible() && qobject_cast<frmWait *>(over);
    message.mainShown = m_form && m_form->isVisible();
    messages.push_back(message);
}

// The engine is built from output's factory, so output has to be declared before bass.
ShellTest::ShellTest() : m_oldCurrent(QDir::currentPath()), bass(output.factory()) {}

ShellTest::~ShellTest()
{
    // Members are destroyed after this body, so the form goes while the bass and ws it was given
    // still exist, and the working directory is restored before m_dir goes.
    m_form.reset();
    QDir::setCurrent(m_oldCurrent);
}

QString ShellTest::bankFolder(int bank) const
{
    const QString folder = m_dir.filePath(QStringLiteral("samples/%1").arg(bank));
    // Asking for the path also creates the folder with its parents; asking again does no harm, as
    // mkpath() accepts one that exists.
    QDir().mkpath(folder);
    return folder;
}

frmMain &ShellTest::form()
{
    // Later calls return the same form. Statuses it reports are collected in `ends` for the test
    // to read.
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
    return output.device();
}

float ShellTest::renderPeak(std::size_t frames)
{
    const std::vector<float> out = device()->render(frames);
    float peak = 0;
    for (float v : out) {
        // Takes the magnitude, so a swing to -0.5 counts as 0.5; with no samples the peak stays 0.
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

} // namespace zumbo::shell::test
