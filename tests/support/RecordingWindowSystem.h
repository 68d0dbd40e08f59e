#pragma once

// An in-memory window system for unit tests: windows are records, every call
// is logged as text ("SetWindowPos(1,-1,0,0,0,0,3)"), and failures can be
// injected. Widgets passed to windowHandle() are registered but never touched;
// their window dies with them.

#include "platform/SystemMenu.h"
#include "platform/WindowSystem.h"

#include <map>
#include <string>
#include <vector>

namespace zumbo::platform {

class RecordingWindowSystem final : public WindowSystem
{
public:
    // The thread and process that windowHandle() windows belong to.
    static constexpr DWORD kOwnThread = 1000;
    static constexpr DWORD kOwnProcess = 500;
    // A new window's style: a sizable, maximisable top-level window.
    static constexpr LONG kDefaultStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;

    using MenuItem = platform::MenuItem;

    struct Window
    {
        LONG style = kDefaultStyle;
        HWND parent = 0;
        bool topmost = false;
        bool visible = true;
        bool iconic = false;
        bool alive = true;
        DWORD thread = kOwnThread;
        DWORD process = kOwnProcess;
        HMENU menu = 0;
        QWidget *widget = nullptr;
        int x = 0, y = 0, cx = 0, cy = 0;
        int ncActivates = 0; // WM_NCACTIVATE repaints received
    };

    // A window that is no widget's, e.g. another program's (another thread).
    HWND addWindow(DWORD thread = kOwnThread, DWORD process = kOwnProcess);
    void destroyWindow(HWND hWnd);
    // The record behind a handle, alive or dead; throws for an unknown one.
    Window &window(HWND hWnd);
    // A window's system menu items, in order.
    std::vector<MenuItem> &menuItems(HWND hWnd);
    void setForeground(HWND hWnd) { m_foreground = hWnd; }
    HWND foreground() const { return m_foreground; }

    // Calls in order, one line each; clearCalls() empties the log.
    const std::vector<std::string> &calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // Adds a line of the caller's own (a fake host's), to check the order of
    // its actions against the calls.
    void note(std::string line) { log(std::move(line)); }

    // Failure injection: SetForegroundWindow's answer when it cannot be
    // granted, and the SetMenuItemInfoA call (1 = the next one) that fails.
    bool grantForeground = true;
    int failSetMenuItemInfoCall = 0;

    // GrabInput's answers, one per call, oldest first; once they run out the
    // grab is granted. A granted grab holds until loseGrab() or ReleaseInput().
    std::vector<GrabResult> grabAnswers;
    bool grabbed() const { return m_grabbed; }
    // What the server does when the window is unmapped: the grab ends.
    void loseGrab() { m_grabbed = false; }
    // What KeepBackdrop and KeepOnDesktop report (something was put back).
    BOOL keepAnswer = 0;

    // The lock's watch as WatchLock left it: the observer told of events
    // (null when none), and the windows it watches.
    LockObserver *lockObserver() const { return m_observer; }
    HWND watchedFront() const { return m_watchedFront; }
    HWND watchedBackdrop() const { return m_watchedBackdrop; }

    HWND windowHandle(QWidget *widget) override;
    QWidget *widgetOf(HWND hWnd) const override;
    void waitForWindowManager(HWND hWnd) override;
    LONG GetWindowLongA(HWND hWnd, int nIndex) override;
    LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) override;
    HWND SetParent(HWND hWndChild, HWND hWndNewParent) override;
    BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy,
                      UINT uFlags) override;
    HWND GetForegroundWindow() override;
    DWORD GetWindowThreadProcessId(HWND hWnd, DWORD *lpdwProcessId) override;
    BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach) override;
    BOOL SetForegroundWindow(HWND hWnd) override;
    BOOL IsIconic(HWND hWnd) override;
    BOOL ShowWindow(HWND hWnd, int nCmdShow) override;
    BOOL IsWindow(HWND hWnd) override;
    HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) override;
    BOOL GetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition, MENUITEMINFOA *lpmii) override;
    BOOL SetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition,
                          const MENUITEMINFOA *lpmii) override;
    LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) override;
    void AllowInputGrab(HWND hWnd) override;
    GrabResult GrabInput(HWND hWnd) override;
    bool InputGrabbed() override;
    void ReleaseInput() override;
    BOOL KeepBackdrop(HWND hBackdrop, HWND hWndFront) override;
    BOOL KeepOnDesktop(HWND hWnd) override;
    void WatchLock(HWND hWndFront, HWND hBackdrop, LockObserver *observer) override;
    void UnwatchLock() override;

private:
    HWND newWindow(QWidget *widget, DWORD thread, DWORD process);
    Window *alive(HWND hWnd);
    void log(std::string line) { m_calls.push_back(std::move(line)); }

    std::map<HWND, Window> m_windows;
    std::map<HMENU, SystemMenu> m_menus;
    std::map<QWidget *, HWND> m_byWidget;
    std::vector<std::string> m_calls;
    HWND m_nextHandle = 1;
    HMENU m_nextMenu = 100;
    HWND m_foreground = 0;
    bool m_grabbed = false;
    LockObserver *m_observer = nullptr;
    HWND m_watchedFront = 0, m_watchedBackdrop = 0;
};

} // namespace zumbo::platform
