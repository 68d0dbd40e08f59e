#pragma once

// The start-up sequence of the main window (its load handler): the splash,
// the help panel's text and button, the program folder as the current
// directory, the three checks (bank 0, the engine's version, the audio
// output), the captions, bank 0 loaded, the sizing frame taken away, the
// window shown. A failed check shows its message over the splash and ends
// the program.
//
//   BassStartupAudio audio(bass);
//   QtStartupHost host;
//   if (!Form_Load(form, audio, host)) ...   // only a test host returns here

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

class QWidget;

namespace zumbo::engine {
class Bass;
}

namespace zumbo::shell {

class frmMain;

// The two engine calls start-up checks; a test gives other answers.
class StartupAudio
{
public:
    virtual ~StartupAudio() = default;
    virtual std::uint32_t BASS_GetVersion() = 0;
    virtual std::int32_t BASS_Init(std::int32_t device, std::uint32_t freq, std::uint32_t flags,
                                   void *win, const void *clsid) = 0;
};

// How long start-up keeps trying to open the audio output: 5 s, or
// ZUMBO_AUDIO_GRACE_MS (milliseconds, 0 to 60000).
std::chrono::milliseconds audioGrace();

// The engine itself. BASS_Init opens the output off this thread and waits
// for it with the event loop running, so that the splash stays live: up to
// `grace` for a sound server that is still starting, and no longer once
// `ended` says the program is ending.
class BassStartupAudio final : public StartupAudio
{
public:
    explicit BassStartupAudio(engine::Bass &bass, std::function<bool()> ended = {},
                              std::chrono::milliseconds grace = audioGrace())
        : m_bass(bass), m_ended(std::move(ended)), m_grace(grace)
    {
    }
    std::uint32_t BASS_GetVersion() override;
    std::int32_t BASS_Init(std::int32_t device, std::uint32_t freq, std::uint32_t flags, void *win,
                           const void *clsid) override;

private:
    engine::Bass &m_bass;
    std::function<bool()> m_ended;
    std::chrono::milliseconds m_grace;
};

// How a failed check is told and how the program then ends.
class StartupHost
{
public:
    virtual ~StartupHost() = default;
    // A modal message with the critical icon and one OK, above `over` (the
    // splash); returns once it is closed.
    virtual void showCritical(QWidget *over, const QString &text, const QString &title) = 0;
    // Ends the program with `status`; the real host never returns.
    virtual void endProgram(int status) = 0;
};

// The message box, then the end of the process. The message also goes to
// standard error, for whoever started the program from a terminal.
class QtStartupHost final : public StartupHost
{
public:
    void showCritical(QWidget *over, const QString &text, const QString &title) override;
    void endProgram(int status) override;
};

// The failures, their titles, and the exit status they end the program with.
inline const QString kNoBankText =
    QStringLiteral("Default soundbank (samples\\0\\) not found or empty.");
inline const QString kNoBankTitle = QStringLiteral("Critical error!");
inline const QString kWrongVersionText =
    QStringLiteral("An incorrect version of BASS.DLL was loaded");
inline const QString kWrongVersionTitle = QStringLiteral("Zumbo");
inline const QString kNoAudioText = QStringLiteral("Can't initialize digital sound system");
inline const QString kNoAudioTitle = QStringLiteral("BASS error!");
inline constexpr int kStartupFailedStatus = 1;

// The engine series start-up accepts: HiWord of the version.
inline constexpr std::int32_t kExpectedVersionHiWord = 0x0204;
inline constexpr std::uint32_t kOutputFrequency = 44100;

// Runs the start-up sequence. True when the window is up and running; false
// after a failed check (once host.endProgram has returned).
bool Form_Load(frmMain &form, StartupAudio &audio, StartupHost &host);

} // namespace zumbo::shell
