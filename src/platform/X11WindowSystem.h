#pragma once

// The window-system layer on Qt and the X11 window manager.
//
// Style bits, topmost and a refused close become window flags,
// _NET_WM_STATE_ABOVE and _MOTIF_WM_HINTS; a topmost window is also kept on
// every desktop. The active window is the window manager's
// _NET_ACTIVE_WINDOW, and bringToFront asks for it with a _NET_ACTIVE_WINDOW
// message plus a raise. SetParent makes the child transient for the parent, so the window
// manager keeps it above the parent, without embedding it (it keeps its frame).
//
// Window managers differ in how much of the hints they honour (openbox keeps
// its close and iconify buttons whatever the hints say, and will not maximise
// a window it may not resize), so the layer enforces the rest itself: with
// its close refused the window refuses the window system's close requests, without
// a maximise / minimise box it refuses being maximised / minimised, and
// without a sizing frame its size hints give a base size with an increment no
// drag can reach (still maximisable), or a fixed size when it has no maximise
// box either.
//
// Without an X connection (the offscreen platform) the window calls fall
// back on what Qt itself knows, and the lock is not to be had: the grab
// fails and nothing is kept in place. Needs a QApplication; create it after
// the application and destroy it first.

#include "platform/WindowSystem.h"

#include <memory>

namespace zumbo::platform {

class X11WindowSystem final : public WindowSystem
{
public:
    X11WindowSystem();
    ~X11WindowSystem() override;
    X11WindowSystem(const X11WindowSystem &) = delete;
    X11WindowSystem &operator=(const X11WindowSystem &) = delete;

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
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zumbo::platform
