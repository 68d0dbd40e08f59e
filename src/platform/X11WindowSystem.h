#pragma once

// The window-system layer on Qt and the X11 window manager.
//
// Style bits, topmost and the system menu's Close item become window flags,
// _NET_WM_STATE_ABOVE and _MOTIF_WM_HINTS; a topmost window is also kept on
// every desktop. The foreground is the window manager's _NET_ACTIVE_WINDOW,
// and SetForegroundWindow asks for it with a _NET_ACTIVE_WINDOW message plus a
// raise. SetParent makes the child transient for the parent, so the window
// manager keeps it above the parent, without embedding it (it keeps its frame).
//
// Window managers differ in how much of the hints they honour (openbox keeps
// its close and iconify buttons whatever the hints say, and will not maximise
// a window it may not resize), so the layer enforces the rest itself: with
// Close greyed the window refuses the window system's close requests, without
// a maximise / minimise box it refuses being maximised / minimised, and
// without a sizing frame its size hints give a base size with an increment no
// drag can reach (still maximisable), or a fixed size when it has no maximise
// box either.
//
// Without an X connection (the offscreen platform) the same calls fall back
// on what Qt itself knows. Needs a QApplication; create it after the
// application and destroy it first.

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

    // True when the calls reach an X server (the xcb platform).
    bool hasX11() const;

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
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zumbo::platform
