#pragma once

// frmMain: the drum machine's one working window and the owner of the
// program's state: the bank store, the pad dispatcher and toddler mode, wired
// to the controls of its Ui_frmMain. Tests read the controls through ui().
//
//   frmMain form(bass, windowSystem, BankLocations::standard(findProgramFolder(argv[0]), getenv));
//   Form_Load(form, audio, startupHost);   // the start-up sequence
//
// It previews every key: a key press aimed at the window or any of its
// controls reaches the pad dispatcher's KeyDown first, whichever control has
// the focus. Its close request ends the program at once, unless toddler mode
// refuses it.

#include "banks/DispatcherHost.h"
#include "banks/SoundBankStore.h"
#include "platform/WindowSystem.h"
#include "shell/ProgramEnd.h"
#include "shell/Ui_frmMain.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <thread>

class QEventLoop;

namespace zumbo::banks {
class PadInputDispatcher;
}
namespace zumbo::toddler {
class ToddlerController;
}

namespace zumbo::shell {

class OfficeButtonPad;
class ToddlerLink;

class frmMain final : public QWidget, private banks::DispatcherHost
{
    Q_OBJECT

public:
    // The window as designed, hidden. The banks are found in `locations`.
    // `end` ends the program (the real one never returns).
    frmMain(engine::Bass &bass, platform::WindowSystem &windowSystem,
            banks::BankLocations locations, ProgramEnd end = endProcess);
    // The same, with the banks in <programFolder>/samples alone.
    frmMain(engine::Bass &bass, platform::WindowSystem &windowSystem, const QString &programFolder,
            ProgramEnd end = endProcess);
    ~frmMain() override;

    // The designed caption.
    static QString designedCaption();
    // The caption while there is no sound output.
    static QString noOutputCaption();

    platform::WindowSystem &windowSystem() { return m_ws; }
    banks::SoundBankStore &store() { return *m_store; }
    toddler::ToddlerController &toddler() { return *m_toddler; }

    // The controls, under their design names.
    const Ui_frmMain &ui() const { return m_ui; }

    // Start-up has finished: from now on a maximise is the user's.
    bool FormReady() const { return m_formReady; }
    void setFormReady() { m_formReady = true; }

    // The banner, as the splash and About show it too.
    QPixmap banner() const;
    // Every pad shows its letter, every bank indicator its number.
    void showKeyCaptions();

    // The help text as the panel shows it (its caption with CR LF breaks).
    QString helpCaption() const { return m_helpCaption; }
    void setHelpCaption(const QString &caption);

    // Moves the help panel's "Okie!" to `left` twips, keeping its designed
    // top and size.
    void setOfficeButton1Left(float left);
    float officeButton1Left() const { return m_officeButton1Left; }

    // Runs the event loop until the bank switch under way has settled (the
    // window stays live meanwhile). False when the program was ended
    // meanwhile (a close request or the emergency exit) by a ProgramEnd that
    // returns.
    bool waitForSwitch();
    // The close request was granted or the program was ended.
    bool ended() const { return m_ended; }

    // How loud the pads play: matched to the bank's median pad in toddler
    // mode, and outside it too with `matchAlways`; in toddler mode the
    // output's peak stays under `toddlerCeilingDb` (dBFS, 0 or less).
    // Until called: matched in toddler mode only, under -12 dBFS.
    void setLoudness(bool matchAlways, double toddlerCeilingDb);

    // The key handler every key press of the window goes to.
    void Form_KeyDown(std::int16_t keyCode, std::int16_t modifiers);

    void lblHelp_Click();
    void OfficeButton1_Click();
    void lblAbout_Click();

signals:
    // A bank switch has settled: applied, or found nothing to load.
    void switchSettled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The constructor's parts: the views, the store, the dispatcher and
    // toddler mode; the controls' events; the timers and the output listener.
    void createParts(banks::BankLocations locations);
    void connectControls();
    void setupTimers();

    bool previews(const QWidget *target) const;

    // The caption says whether there is sound output; toddler mode keeps its
    // look, so the change waits until the mode is left.
    void showOutputState();

    // Toddler mode was entered or left: the pads' gains and the ceiling follow.
    void applyLoudness(bool kidMode);

    // Follows the bank switch under way: applies it when loaded, collects
    // the samples it released, and shows the busy pointer meanwhile.
    void pollSwitch();

    // banks::DispatcherHost (frmMainHost.cpp, with the switch's following)
    void watchSwitch() override;
    void clearKidMode() override;
    void unloadKidMode() override;
    void unloadMain() override;
    void endProgram() override;

    engine::Bass &m_bass;
    platform::WindowSystem &m_ws;
    ProgramEnd m_end;

    Ui_frmMain m_ui;
    bool m_formReady = false;
    QString m_helpCaption;
    float m_officeButton1Left = 0;
    bool m_busyPointer = false;
    bool m_ended = false;
    std::thread m_audioCloser;        // joined by the destructor, if the end returns
    QTimer m_switchTimer;             // polls the bank store while a switch is under way
    QTimer m_captionTimer;            // retries the caption while toddler mode is on
    bool m_noOutput = false;          // the caption's state
    QEventLoop *m_waitLoop = nullptr; // waitForSwitch's, while it runs
    bool m_matchAlways = false;       // --match-loudness
    double m_toddlerCeilingDb = -12.0;

    std::array<std::unique_ptr<OfficeButtonPad>, banks::kSlotCount> m_padViews;
    std::array<std::unique_ptr<OfficeButtonPad>, banks::kBankCount> m_bankViews;
    std::unique_ptr<OfficeButtonPad> m_switchView;
    std::unique_ptr<banks::SoundBankStore> m_store;
    std::unique_ptr<banks::PadInputDispatcher> m_dispatcher;
    std::unique_ptr<ToddlerLink> m_toddlerLink;
    std::unique_ptr<toddler::ToddlerController> m_toddler;
};

} // namespace zumbo::shell
