#pragma once

// The window-system calls that start-up and toddler mode make, behind one
// interface:
//
//   X11WindowSystem        the real one, on Qt and the X11 window manager
//   RecordingWindowSystem  an in-memory double that logs every call (tests/support)
//
// The few that start-up and toddler mode's toggle name in Win32 terms keep
// their Win32 names and conventions (the window style word, a topmost
// window, a parent); what the lock over the desktop needs is WindowLock's,
// in its own words.
//
// Windows are named by HWND handles that the layer hands out: windowHandle()
// gives a widget's handle, the same for the widget's whole life even when Qt
// re-creates its native window. All calls are made on the UI thread.

#include "platform/WindowLock.h"

#include <cstdint>

class QWidget;

namespace zumbo::platform {

using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t; // nonzero = true

// GetWindowLongA / SetWindowLongA
inline constexpr int GWL_STYLE = -16;
inline constexpr LONG WS_MAXIMIZEBOX = 0x00010000; // title-bar maximise button (and maximising)
inline constexpr LONG WS_MINIMIZEBOX = 0x00020000; // title-bar minimise button (and minimising)
inline constexpr LONG WS_THICKFRAME = 0x00040000;  // sizing frame: resizing by dragging the edges
inline constexpr LONG WS_SYSMENU = 0x00080000;     // window menu and close button
inline constexpr LONG WS_CAPTION = 0x00C00000;     // title bar
inline constexpr LONG WS_VISIBLE = 0x10000000;     // read-only here: the window is shown

// SetWindowPos
inline constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
inline constexpr HWND HWND_NOTOPMOST = static_cast<HWND>(-2);
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;

class WindowSystem : public WindowLock
{
public:
    ~WindowSystem() override = default;

    // The handle of `widget`'s top-level window, registering it on first use;
    // 0 for null. Stable across Qt re-creating the native window; a handle is
    // never reused, so once the widget is destroyed isWindow() reports false
    // for it.
    virtual HWND windowHandle(QWidget *widget) = 0;

    // Blocks, processing events, until the window manager has answered the
    // requests made so far for hWnd, or a short bound has passed when it does
    // not answer: a shown window is managed and mapped, and its minimised /
    // maximised state is the one the program last asked for. Start-up calls
    // it after showing the main window and after each step of its own
    // maximise-and-restore, before setting FormReady.
    virtual void waitForWindowManager(HWND hWnd) = 0;

    // GWL_STYLE only: the WS_* bits above. Setting returns the previous style
    // (0 on failure). WS_THICKFRAME, WS_MAXIMIZEBOX and WS_MINIMIZEBOX change
    // the window; WS_VISIBLE is read-only. Taking WS_THICKFRAME away keeps the
    // window's client area and leaves it maximisable when WS_MAXIMIZEBOX is set.
    // Without WS_MAXIMIZEBOX / WS_MINIMIZEBOX the window system cannot maximise
    // / minimise the window; the program itself still can.
    virtual LONG GetWindowLongA(HWND hWnd, int nIndex) = 0;
    virtual LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) = 0;

    // Puts hWndChild on hWndNewParent (above it, on the parent's screen,
    // keeping its own frame and position) or, with 0, makes it top-level again.
    // Returns the previous parent (0 for none); 0 also on failure.
    virtual HWND SetParent(HWND hWndChild, HWND hWndNewParent) = 0;

    // hWndInsertAfter HWND_TOPMOST / HWND_NOTOPMOST: keeps the window above
    // all others (and on every desktop) or lets it go; without SWP_NOMOVE /
    // SWP_NOSIZE it also moves / sizes the frame (pixels, virtual-desktop
    // coordinates).
    virtual BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy,
                              UINT uFlags) = 0;
};

} // namespace zumbo::platform
