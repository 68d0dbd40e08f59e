#pragma once

// A program folder in a scratch directory, the engine on its offline device,
// the recording window system, and the main window built on them.

#include "engine/Bass.h"
#include "engine/OfflineDevice.h"
#include "shell/Startup.h"
#include "shell/frmMain.h"
#include "support/OfflineOutput.h"
#include "support/RecordingWindowSystem.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace zumbo::shell::test {

// Writes a 16-bit mono WAV at 44100 Hz holding `frames` samples of `level`.
void writeWav(const QString &path, int frames, float level);
// Writes a short Ogg Vorbis tone.
void writeOgg(const QString &path);

// The engine's start-up answers, with the version and the output's result
// replaceable; everything else is the real engine's.
class ScriptedAudio final : public StartupAudio
{
public:
    explicit ScriptedAudio(engine::Bass &bass) : m_bass(bass) {}

    std::uint32_t BASS_GetVersion() override;
    std::int32_t BASS_Init(std::int32_t device, std::uint32_t freq, std::uint32_t flags, void *win,
                           const void *clsid) override;

    std::optional<std::uint32_t> version; // unset: the engine's own
    bool initFails = false;

    int versionCalls = 0;
    int initCalls = 0;
    std::int32_t initDevice = 0;
    std::uint32_t initFrequency = 0;
    std::uint32_t initFlags = 1;
    void *initWindow = nullptr;
    const void *initClsid = reinterpret_cast<const void *>(1);

private:
    engine::Bass &m_bass;
};

// Records the failure message and the end instead of ending the process.
class RecordingStartupHost final : public StartupHost
{
public:
    struct Message
    {
        QString text;
        QString title;
        bool splashShown = false;
        bool mainShown = false;
    };

    explicit RecordingStartupHost(const frmMain *form = nullptr) : m_form(form) {}
    void showCritical(QWidget *over, const QString &text, const QString &title) override;
    void endProgram(int status) override { ends.push_back(status); }

    std::vector<Message> messages;
    std::vector<int> ends;

private:
    const frmMain *m_form;
};

class ShellTest : public ::testing::Test
{
protected:
    ShellTest();
    ~ShellTest() override;

    QString programFolder() const { return m_dir.path(); }
    // The folder of bank `bank`, created.
    QString bankFolder(int bank) const;

    // The main window on this folder; built on first use.
    frmMain &form();
    // Runs start-up with `audio` and records into `host`.
    bool startUp(StartupAudio &audio, RecordingStartupHost &host);
    // Runs start-up with the real engine; fails the test when it fails.
    void startUpOk();

    engine::OfflineDevice *device() const;
    // Peak level of the next `frames` frames the engine renders.
    float renderPeak(std::size_t frames);

    QTemporaryDir m_dir;
    QString m_oldCurrent;
    zumbo::test::OfflineOutput output; // before the engine it serves
    engine::Bass bass;
    platform::RecordingWindowSystem ws;
    std::vector<int> ends; // the statuses the window ended the program with
    std::unique_ptr<frmMain> m_form;
};

} // namespace zumbo::shell::test
