#include "toddler/ToddlerController.h"

#include "toddler/ForceFore.h"
#include "toddler/InputHistory.h"
#include "toddler/SessionInhibitor.h"
#include "toddler/frmKidMode.h"
#include "toddler/modCloseBtn.h"

#include <QWidget>

namespace zumbo::toddler {

using namespace platform;

namespace {
constexpr int kNormal = 0;
constexpr UINT kNoMoveNoSize = SWP_NOSIZE | SWP_NOMOVE;
} // namespace

ToddlerController::ToddlerController(WindowSystem &ws, ToddlerHost &host)
    : m_ws(ws), m_host(host), m_inputHistory(std::make_unique<InputHistory>(m_deliberateExit))
{
}

ToddlerController::~ToddlerController()
{
    if (m_kidMode) {
        m_ws.unwatchLock();
    }
}

HWND ToddlerController::mainHandle()
{
    return m_ws.windowHandle(m_host.form());
}

void ToddlerController::Image1_DblClick()
{
    toggle();
}

void ToddlerController::toggle()
{
    // The maximise button goes and comes back with the mode, in both directions
    // first, whatever the rest of the sequence does.
    const HWND main = mainHandle();
    const LONG style = m_ws.GetWindowLongA(main, GWL_STYLE);
    m_ws.SetWindowLongA(main, GWL_STYLE, style ^ WS_MAXIMIZEBOX);

    if (!m_kidMode) {
        enter();
    } else {
        leave();
    }
}

void ToddlerController::enter()
{
    const HWND main = mainHandle();
    m_host.kidModeChanged(true);

    if (!m_backdrop) {
        QWidget *form = m_host.form();
        m_backdrop = std::make_unique<frmKidMode>(form != nullptr ? form->screen() : nullptr);
    }
    m_backdrop->showOverScreen();

    m_host.setAboutVisible(false);
    setLockChecks(true);
    m_pinnedTop = m_host.top();
    m_pinnedLeft = m_host.left();
    EnableCloseButton(m_ws, main, false);
    const HWND backdrop = m_ws.windowHandle(m_backdrop.get());
    m_ws.SetParent(main, backdrop);
    m_kidMode = true;
    m_ws.SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, kNoMoveNoSize);
    m_ws.SetWindowPos(backdrop, HWND_TOPMOST, 0, 0, 0, 0, kNoMoveNoSize);

    // Shown again, the window comes up on the backdrop as the active window.
    m_host.hideForm();
    m_host.showForm();
    m_ws.watchLock(main, backdrop, this);

    // Before the grab, whose message box may wait for the parent; the
    // inhibitor returns at once, whatever the session services do.
    if (m_inhibitor) {
        m_inhibitor->inhibit();
    }
    grabAtEntry(main);
}

void ToddlerController::grabAtEntry(HWND main)
{
    // Every key and click comes to the program from here on: no window
    // manager binding, menu or switcher can be reached while the grab holds.
    m_ws.allowInputGrab(main);
    for (int attempt = 0; attempt < kEntryGrabTries; ++attempt) {
        const GrabResult result = m_ws.holdInput(main);
        if (result == GrabResult::Granted && !m_desktopLeak) {
            return;
        }
        if (result == GrabResult::Granted) {
            break; // held here, and still not a lock
        }
        if (result == GrabResult::Failed) {
            break;
        }
        m_host.waitForWindowSystem(kEntryGrabWaitMs);
    }
    // The lock's checks keep trying; meanwhile the parent must not believe the
    // screen is locked. The checks would pull the focus from the box: they
    // wait until the box is closed.
    // The backdrop goes for as long as the box is up: a window manager that
    // stacks it above every managed window would hide the box under it.
    setLockChecks(false);
    if (m_backdrop) {
        m_backdrop->hide();
    }
    m_host.showInformation(m_desktopLeak ? kNoGrabText + QStringLiteral("\n\n") + *m_desktopLeak
                                         : kNoGrabText,
                           kNoGrabTitle);
    if (m_kidMode) {
        if (m_backdrop) {
            m_backdrop->showOverScreen();
        }
        setLockChecks(true);
        reassert(true);
    }
}

void ToddlerController::leave()
{
    const HWND main = mainHandle();
    m_host.kidModeChanged(false);

    m_ws.unwatchLock();
    m_ws.releaseInput();
    m_ws.SetParent(main, 0);
    m_backdrop.reset();
    m_host.setAboutVisible(true);
    setLockChecks(false);
    EnableCloseButton(m_ws, main, true);
    m_ws.SetWindowPos(main, HWND_NOTOPMOST, 0, 0, 0, 0, kNoMoveNoSize);
    m_kidMode = false;
    if (m_inhibitor) {
        m_inhibitor->release();
    }
}

void ToddlerController::setLockChecks(bool on)
{
    m_host.setKidTimerEnabled(on);
    m_checking = on;
}

void ToddlerController::KidTimer_Timer()
{
    reassert(true);
}

void ToddlerController::lockDisturbed()
{
    if (m_kidMode && m_checking) {
        reassert(false);
    }
}

void ToddlerController::emergencyChord()
{
    if (m_kidMode && m_emergencyExit) {
        m_emergencyExit();
    }
}

void ToddlerController::reassert(bool confirmGrab)
{
    if (!m_pinnedLeft || !m_pinnedTop) {
        return;
    }
    // Exact comparisons: setting an equal value would move the frame for nothing.
    if (m_host.left() != *m_pinnedLeft) {
        m_host.setLeft(*m_pinnedLeft);
    }
    if (m_host.top() != *m_pinnedTop) {
        m_host.setTop(*m_pinnedTop);
    }
    const HWND main = mainHandle();
    // Whatever another client or the window manager did is undone here: the
    // window's mapping, desktop and state, the backdrop's cover and
    // stacking, the foreground, then the grab (which needs the window on
    // screen).
    m_ws.keepOnDesktop(main);
    if (m_backdrop) {
        m_ws.coverScreens(m_ws.windowHandle(m_backdrop.get()), main);
    }
    ForceForeground(m_ws, main);
    if (confirmGrab || !m_ws.inputHeld()) {
        m_ws.holdInput(main);
    }
}

void ToddlerController::bannerDoubleClicked()
{
    if (m_kidMode && !m_deliberateExit.lastPressEndsDeliberateDoubleClick()) {
        return;
    }
    toggle();
}

void ToddlerController::Form_Resize()
{
    if (!m_host.formReady()) {
        return;
    }
    if (m_host.windowState() == kNormal) {
        return;
    }

    m_host.setWindowState(kNormal);
    // The tip's event loop can bring another maximise; one tip at a time.
    if (m_inTip) {
        return;
    }
    m_inTip = true;
    m_host.showInformation(kTipText, kTipTitle);
    m_inTip = false;
    toggle();
}

void ToddlerController::unloadForExit()
{
    if (m_kidMode) {
        m_ws.unwatchLock();
        m_ws.releaseInput();
    }
    m_checking = false;
    m_kidMode = false;
    m_backdrop.reset();
    if (m_inhibitor) {
        m_inhibitor->release();
    }
}

} // namespace zumbo::toddler
