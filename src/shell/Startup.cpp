#include "shell/Startup.h"

#include "banks/SoundBankStore.h"
#include "controls/OfficeButton.h"
#include "engine/Bass.h"
#include "shell/FormParts.h"
#include "shell/HelpText.h"
#include "shell/PadLayout.h"
#include "shell/frmMain.h"
#include "shell/frmWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zumbo::shell {

namespace {

constexpr std::chrono::milliseconds kDefaultGrace{5000};
constexpr long kMaxGraceMs = 60000;
// How often the wait for the output looks whether it opened; a short wait
// is all that start-up adds to an output that opens at once.
constexpr int kOutputPollMs = 5;

} // namespace

std::chrono::milliseconds audioGrace()
{
    const char *text = std::getenv("ZUMBO_AUDIO_GRACE_MS");
    if (text == nullptr || *text == '\0') {
        return kDefaultGrace;
    }
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > kMaxGraceMs) {
        return kDefaultGrace;
    }
    return std::chrono::milliseconds(value);
}

std::uint32_t BassStartupAudio::BASS_GetVersion()
{
    return m_bass.BASS_GetVersion();
}

std::int32_t BassStartupAudio::BASS_Init(std::int32_t device, std::uint32_t freq,
                                         std::uint32_t flags, void *win, const void *clsid)
{
    (void)flags;
    (void)win;
    (void)clsid;
    if (m_bass.beginInit(device, freq) == 0) {
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + m_grace;
    const auto settled = [&] {
        return m_bass.initDone() || (m_ended && m_ended()) ||
               std::chrono::steady_clock::now() >= deadline;
    };
    if (!settled()) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(kOutputPollMs);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (settled()) {
                loop.quit();
            }
        });
        poll.start();
        loop.exec();
    }
    return m_bass.initDone() ? 1 : 0;
}

void QtStartupHost::showCritical(QWidget *over, const QString &text, const QString &title)
{
    std::fprintf(stderr, "zumbo: %s\n", qPrintable(text));
    // Owned by the splash, so the window manager keeps it above the
    // topmost splash instead of under it.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, over);
    box.exec();
}

void QtStartupHost::endProgram(int status)
{
    endProcess(status);
}

namespace {

// The splash, up, topmost and painted before any slow step.
std::unique_ptr<frmWait> showSplash(frmMain &form)
{
    platform::WindowSystem &ws = form.windowSystem();
    auto splash = std::make_unique<frmWait>(form.banner());
    splash->show();
    const platform::HWND splashHandle = ws.windowHandle(splash.get());
    ws.SetWindowPos(splashHandle, platform::HWND_TOPMOST, 0, 0, 0, 0,
                    platform::SWP_NOSIZE | platform::SWP_NOMOVE);
    // Under X11 the window is mapped some time after show(); what is painted
    // before would be lost.
    ws.waitForWindowManager(splashHandle);
    // Closing the splash asks the program to close, as the main window's
    // Close would once it shows.
    splash->onCloseRequest = [&form] { form.close(); };
    splash->repaint();
    QCoreApplication::processEvents();
    return splash;
}

// The main window shows, no longer resizable by its edges but still
// maximisable, maximised and at once restored.
void showMainWindow(frmMain &form, platform::HWND mainHandle)
{
    platform::WindowSystem &ws = form.windowSystem();
    const platform::LONG style = ws.GetWindowLongA(mainHandle, platform::GWL_STYLE);
    ws.SetWindowLongA(mainHandle, platform::GWL_STYLE, style ^ platform::WS_THICKFRAME);

    // Each step waits for the window manager's answer, so that every answer
    // reaches the resize rule while FormReady is still false (it would read
    // as the user maximising the window), and no manager gets a restore
    // before the maximise it undoes has taken effect.
    form.show();
    ws.waitForWindowManager(mainHandle);
    form.setWindowState(form.windowState() | Qt::WindowMaximized);
    ws.waitForWindowManager(mainHandle);
    form.setWindowState(form.windowState() & ~Qt::WindowMaximized);
    ws.waitForWindowManager(mainHandle);
    QCoreApplication::processEvents();
}

} // namespace

bool Form_Load(frmMain &form, StartupAudio &audio, StartupHost &host)
{
    std::unique_ptr<frmWait> splash = showSplash(form);
    const auto fail = [&](const QString &text, const QString &title) {
        host.showCritical(splash.get(), text, title);
        host.endProgram(kStartupFailedStatus);
        return false;
    };

    // The help panel shows its text in lines, its button centred.
    form.setHelpCaption(breakHelpLines(form.helpCaption()));
    form.setOfficeButton1Left(
        centredLeft(Ui_frmMain::kHelpPanel.width, Ui_frmMain::kOfficeButton1.width));

    // Relative paths start in the program's folder. An unknown or vanished
    // program folder leaves the working directory as it was; the banks are
    // found through their own folders.
    form.store().locations().enterProgramFolder();

    // Bank 0 holds a sample in one of the folders searched, checked before
    // the engine is touched.
    if (!form.store().locations().hasSamples(0)) {
        return fail(kNoBankText, kNoBankTitle);
    }

    // The engine is of the series the program was written for.
    if (banks::HiWord(static_cast<std::int32_t>(audio.BASS_GetVersion())) !=
        kExpectedVersionHiWord) {
        return fail(kWrongVersionText, kWrongVersionTitle);
    }

    // Audio output is open, for the main window.
    const platform::HWND mainHandle = form.windowSystem().windowHandle(&form);
    void *win = reinterpret_cast<void *>(static_cast<std::uintptr_t>(mainHandle));
    if (audio.BASS_Init(-1, kOutputFrequency, 0, win, nullptr) == 0) {
        // The wait for the output ends early when the program is ending.
        if (form.ended()) {
            return false;
        }
        return fail(kNoAudioText, kNoAudioTitle);
    }

    // Every pad shows its letter, every bank indicator its number.
    form.showKeyCaptions();

    // Bank 0 is in, with a sample that loads. It loads while the splash
    // still shows, and the program stays live: the splash's close request
    // and the emergency exit end it meanwhile. A bank 0 in which no file
    // loads is as good as none.
    form.store().switchbank(0);
    if (!form.waitForSwitch()) {
        return false;
    }
    const auto &loaded = form.store().hSample();
    if (std::all_of(loaded.begin(), loaded.end(), [](engine::HSAMPLE h) { return h == 0; })) {
        return fail(kNoBankText, kNoBankTitle);
    }

    showMainWindow(form, mainHandle);

    // From here a maximise is the user's, and only the main window shows.
    form.setFormReady();
    splash.reset();
    return true;
}

} // namespace zumbo::shell
