#pragma once

// Toddler mode: locks frmMain on a black backdrop, topmost, in the foreground
// and at its position, without its maximise button and with Close greyed.
//
// How frmMain drives it:
//   - owns one ToddlerController(windowSystem, host) for its whole life;
//   - the banner Image1's double-click       -> Image1_DblClick()
//   - KidTimer (1 s, created disabled; the host's setKidTimerEnabled turns
//     it on and off), each timeout          -> KidTimer_Timer(): a safety
//     check only, as the window system's events bring every other look at
//     the lock (WindowLock::watchLock)
//   - every resizeEvent(), and every changeEvent() of type
//     QEvent::WindowStateChange             -> Form_Resize()
//     (the rule reads host.windowState() itself, so feeding both is harmless:
//     a state that is already normal does nothing);
//   - the close request (closeEvent): ignore() the event while KidMode();
//   - the emergency chord Ctrl+Shift+F4: unloadForExit(), then end; the
//     chord pressed while the program does not have the keyboard comes
//     through setEmergencyExit's function.
//
// Start-up's own maximise-and-restore: X11 answers window-state requests
// later, so the window manager's answers may arrive after the code has moved
// on and would look like the user maximising the window. Call
// WindowSystem::waitForWindowManager(hWnd) on frmMain after showing it and
// after each of the two state changes, before setting FormReady: each returns
// once the window manager has answered (and Form_Resize has seen the answer
// while FormReady is still false).

#include "platform/WindowSystem.h"
#include "toddler/DeliberateExit.h"
#include "toddler/ToddlerHost.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zumbo::toddler {

class frmKidMode;
class InputHistory;
class SessionInhibitor;

// The tip shown when the window is maximised or minimised.
inline const QString kTipText =
    QStringLiteral("Hi there! To toggle Toddler mode, double-click the app's top banner!");
inline const QString kTipTitle = QStringLiteral("Tip!");

// Shown on entering the mode when the keyboard and the mouse cannot be held,
// so that a parent does not take the screen for locked.
inline const QString kNoGrabText = QStringLiteral(
    "Toddler mode is on, but this desktop does not let Zumbo hold the keyboard and the mouse.\n\n"
    "The desktop's own shortcuts (switching windows, menus, the Super key) cannot be blocked, so "
    "a child can still leave the drum machine. Please stay close.");
inline const QString kNoGrabTitle = QStringLiteral("Toddler mode is not locked");

class ToddlerController final : private platform::LockObserver
{
public:
    ToddlerController(platform::WindowSystem &ws, ToddlerHost &host);
    ~ToddlerController() override;
    ToddlerController(const ToddlerController &) = delete;
    ToddlerController &operator=(const ToddlerController &) = delete;

    // Toddler mode is on.
    bool KidMode() const { return m_kidMode; }

    // The toggle: flips the maximise button, then enters or leaves the mode.
    void Image1_DblClick();
    // A double-click on the banner: the toggle, except in toddler mode, where
    // it counts only when deliberate (see DeliberateExit).
    void bannerDoubleClicked();
    // The lock's periodic safety check: puts the window back at its pinned
    // position, forces it to the foreground and confirms the grab with the
    // server. Events bring the same look at once (without the confirmation).
    void KidTimer_Timer();
    // The resize rule: once FormReady, a maximised or minimised window is
    // restored, the tip is shown, and then the mode is toggled.
    void Form_Resize();

    // Told to inhibit on entry and to release on leave and on the emergency
    // chord; none (the default) leaves the session's own handling alone.
    void setSessionInhibitor(SessionInhibitor *inhibitor) { m_inhibitor = inhibitor; }

    // What the desktop lets through even while the grab is held (a Wayland
    // compositor that does not honour it, or cannot be asked): said in the
    // "not locked" box on every entry. None (the default): the grab holds.
    void setDesktopLeak(std::optional<QString> line) { m_desktopLeak = std::move(line); }

    // Called (on the UI thread) when the emergency chord is pressed while
    // toddler mode is on and the program does not hold the keyboard; it is
    // to do what the chord does.
    void setEmergencyExit(std::function<void()> exit) { m_emergencyExit = std::move(exit); }

    // The emergency chord: KidMode false and the backdrop unloaded, without
    // the leave sequence, for a program that is about to end.
    void unloadForExit();

    // At entry, how long the grab is tried for before the parent is told
    // that it cannot be had (the window manager has to map the window
    // first, and another client may hold a grab for a moment).
    static constexpr int kEntryGrabTries = 50;
    static constexpr int kEntryGrabWaitMs = 20;

private:
    void lockDisturbed() override;
    void emergencyChord() override;
    // Puts back whatever another client or the window manager undid;
    // `confirmGrab` asks the server about the grab even when no event told
    // of its loss.
    void reassert(bool confirmGrab);
    // The lock's checks run (the timer and the events) or wait.
    void setLockChecks(bool on);
    // Flips the maximise button, then enters or leaves the mode.
    void toggle();
    void enter();
    void leave();
    void grabAtEntry(platform::HWND main);
    platform::HWND mainHandle();

    platform::WindowSystem &m_ws;
    ToddlerHost &m_host;
    bool m_kidMode = false;
    bool m_inTip = false;
    bool m_checking = false;
    // Where the window is held while the mode is on; empty until first entered.
    std::optional<float> m_pinnedTop;
    std::optional<float> m_pinnedLeft;
    std::unique_ptr<frmKidMode> m_backdrop; // while the mode is on
    SessionInhibitor *m_inhibitor = nullptr;
    std::optional<QString> m_desktopLeak;
    DeliberateExit m_deliberateExit;
    // Feeds m_deliberateExit with every input event of the application.
    std::unique_ptr<InputHistory> m_inputHistory;
    std::function<void()> m_emergencyExit;
};

} // namespace zumbo::toddler
