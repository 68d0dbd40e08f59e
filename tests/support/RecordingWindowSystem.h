#pragma once

// An in-memory window system for unit tests: windows are records whose state
// tests assert (style, parent, topmost, shown, iconic, close refused, the
// foreground, the grab, the cover), and failures can be injected. Every call
// that changes something is also logged as text ("SetWindowPos(1,-1,0,0,0,0,3)")
// for the few orders that are contracts; questions (GetWindowLongA, isWindow,
// inputHeld) are not logged, so how often code asks is its own business.
// Widgets passed to windowHandle() are registered but never touched; their
// window dies with them.

#include "platform/WindowSystem.h"

#include <map>
#include <string>
#include <vector>

namespace zumbo::platform {

class RecordingWindowSystem final : public WindowSystem
{
public:
    // A new window's style: a sizable, maximisable top-level window.
    static constexpr LONG kDefaultStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;

    struct Window
    {
        LONG style = kDefaultStyle;
        HWND parent = 0;
        bool topmost = false;
        bool visible = true;
        bool iconic = false;
        bool alive = true;
        bool closeRefused = false;
        bool grabAllowed = false; // allowInputGrab was called for it
        QWidget *widget = nullptr;
        std::string kind; // the widget's class name, kept once it is gone
        int x = 0, y = 0, cx = 0, cy = 0;
    };

    // A window that is no widget's, e.g. another program's.
    HWND addWindow();
    void destroyWindow(HWND hWnd);
    // The record behind a handle, alive or dead; throws for an unknown one.
    Window &window(HWND hWnd);
    // The widget behind a living handle; null for a foreign or dead one.
    QWidget *widgetOf(HWND hWnd) const;
    void setForeground(HWND hWnd) { m_foreground = hWnd; }
    HWND foreground() const { return m_foreground; }

    // Calls in order, one line each; clearCalls() empties the log.
    const std::vector<std::string> &calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // Adds a line of the caller's own (a fake host's), to check the order of
    // its actions against the calls.
    void note(std::string line) { log(std::move(line)); }

    // Failure injection: bringToFront cannot make the window active.
    bool grantForeground = true;

    // holdInput's answers, one per call, oldest first; once they run out the
    // grab is granted. A granted grab holds until loseGrab() or releaseInput().
    std::vector<GrabResult> grabAnswers;
    bool grabbed() const { return m_grabbed; }
    // What the server does when the window is unmapped: the grab ends.
    void loseGrab() { m_grabbed = false; }
    // How many times holdInput was called.
    int grabRequests() const { return m_grabRequests; }
    // Grabs asked for on a window without allowInputGrab first.
    int grabsWithoutPermission() const { return m_grabsWithoutPermission; }
    // What coverScreens and keepOnDesktop report (something was put back).
    bool keepAnswer = false;
    // A living backdrop covers the screens, with a living window in front.
    bool covered() const;
    HWND coveringBackdrop() const { return m_coverBackdrop; }
    // The handles of every window ever seen, oldest first.
    std::vector<HWND> handles() const;

    // The lock's watch as watchLock left it: the observer told of events
    // (null when none), and the windows it watches.
    LockObserver *lockObserver() const { return m_observer; }
    HWND watchedFront() const { return m_watchedFront; }
    HWND watchedBackdrop() const { return m_watchedBackdrop; }

    HWND windowHandle(QWidget *widget) override;
    void waitForWindowManager(HWND hWnd) override;
    LONG GetWindowLongA(HWND hWnd, int nIndex) override;
    LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) override;
    HWND SetParent(HWND hWndChild, HWND hWndNewParent) override;
    BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy,
                      UINT uFlags) override;
    bool isWindow(HWND hWnd) override;
    bool bringToFront(HWND hWnd) override;
    bool refuseClose(HWND hWnd, bool refuse) override;
    void allowInputGrab(HWND hWnd) override;
    GrabResult holdInput(HWND hWnd) override;
    bool inputHeld() override;
    void releaseInput() override;
    bool coverScreens(HWND hBackdrop, HWND hWndFront) override;
    bool keepOnDesktop(HWND hWnd) override;
    void watchLock(HWND hWndFront, HWND hBackdrop, LockObserver *observer) override;
    void unwatchLock() override;

private:
    HWND newWindow(QWidget *widget);
    Window *alive(HWND hWnd);
    void log(std::string line) { m_calls.push_back(std::move(line)); }

    std::map<HWND, Window> m_windows;
    std::map<QWidget *, HWND> m_byWidget;
    std::vector<std::string> m_calls;
    HWND m_nextHandle = 1;
    HWND m_foreground = 0;
    bool m_grabbed = false;
    int m_grabRequests = 0;
    int m_grabsWithoutPermission = 0;
    HWND m_coverBackdrop = 0, m_coverFront = 0;
    LockObserver *m_observer = nullptr;
    HWND m_watchedFront = 0, m_watchedBackdrop = 0;
};

} // namespace zumbo::platform
