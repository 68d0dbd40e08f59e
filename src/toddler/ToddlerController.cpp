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
    : m_ws(ws), m_host(host), m_inputFeed(std::make_unique<InputHistory>(m_inputHistory))
{
}

ToddlerController::~ToddlerController() = default;

HWND ToddlerController::mainHandle()
{
    return m_ws.windowHandle(m_host.form());
}

void ToddlerController::Image1_DblClick()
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

    if (!m_kidModeForm) {
        QWidget *form = m_host.form();
        m_kidModeForm = std::make_unique<frmKidMode>(form != nullptr ? form->screen() : nullptr);
    }
    m_kidModeForm->showOverScreen();

    m_host.setAboutVisible(false);
    m_host.setKidTimerEnabled(true);
    m_kidTop = m_host.top();
    m_kidLeft = m_host.left();
    EnableCloseButton(m_ws, main, false);
    const HWND backdrop = m_ws.windowHandle(m_kidModeForm.get());
    m_ws.SetParent(main, backdrop);
    m_kidMode = true;
    m_ws.SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, kNoMoveNoSize);
    m_ws.SetWindowPos(backdrop, HWND_TOPMOST, 0, 0, 0, 0, kNoMoveNoSize);

    // Shown again, the window comes up on the backdrop as the active window.
    m_host.hideForm();
    m_host.showForm();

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
    m_ws.AllowInputGrab(main);
    for (int attempt = 0; attempt < kEntryGrabTries; ++attempt) {
        const GrabResult result = m_ws.GrabInput(main);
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
    // The lock tick keeps trying; meanwhile the parent must not believe the
    // screen is locked. The tick would pull the focus from the box: it
    // waits until the box is closed.
    // The backdrop goes for as long as the box is up: a window manager that
    // stacks it above every managed window would hide the box under it.
    m_host.setKidTimerEnabled(false);
    if (m_kidModeForm) {
        m_kidModeForm->hide();
    }
    m_host.showInformation(m_desktopLeak ? kNoGrabText + QStringLiteral("\n\n") + *m_desktopLeak
                                         : kNoGrabText,
                           kNoGrabTitle);
    if (m_kidMode) {
        if (m_kidModeForm) {
            m_kidModeForm->showOverScreen();
        }
        m_host.setKidTimerEnabled(true);
    }
}

void ToddlerController::leave()
{
    const HWND main = mainHandle();
    m_host.kidModeChanged(false);

    m_ws.ReleaseInput();
    m_ws.SetParent(main, 0);
    m_kidModeForm.reset();
    m_host.setAboutVisible(true);
    m_host.setKidTimerEnabled(false);
    EnableCloseButton(m_ws, main, true);
    m_ws.SetWindowPos(main, HWND_NOTOPMOST, 0, 0, 0, 0, kNoMoveNoSize);
    m_kidMode = false;
    if (m_inhibitor) {
        m_inhibitor->release();
    }
}

void ToddlerController::KidTimer_Timer()
{
    if (!m_kidLeft || !m_kidTop) {
        return;
    }
    // Exact comparisons: setting an equal value would move the frame for nothing.
    if (m_host.left() != *m_kidLeft) {
        m_host.setLeft(*m_kidLeft);
    }
    if (m_host.top() != *m_kidTop) {
        m_host.setTop(*m_kidTop);
    }
    const HWND main = mainHandle();
    // Whatever another client or the window manager did since the last tick
    // is undone here: the window's desktop and state, the backdrop's cover
    // and stacking, the foreground, then the grab (which needs the window
    // on screen).
    m_ws.KeepOnDesktop(main);
    if (m_kidModeForm) {
        m_ws.KeepBackdrop(m_ws.windowHandle(m_kidModeForm.get()), main);
    }
    ForceForeground(m_ws, main);
    if (!m_ws.InputGrabbed()) {
        m_ws.GrabInput(main);
    }
}

void ToddlerController::bannerDoubleClicked()
{
    if (m_kidMode && !m_inputHistory.lastPressEndsDeliberateDoubleClick()) {
        return;
    }
    Image1_DblClick();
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
    Image1_DblClick();
}

void ToddlerController::unloadForExit()
{
    if (m_kidMode) {
        m_ws.ReleaseInput();
    }
    m_kidMode = false;
    m_kidModeForm.reset();
    if (m_inhibitor) {
        m_inhibitor->release();
    }
}

} // namespace zumbo::toddler
