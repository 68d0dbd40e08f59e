#pragma once

// The window-system calls that start-up and toddler mode make, under their
// Win32 names and with their Win32 argument and result conventions, behind one
// interface:
//
//   X11WindowSystem        the real one, on Qt and the X11 window manager
//   RecordingWindowSystem  an in-memory double that logs every call (tests/support)
//
// Windows are named by HWND handles that the layer hands out: windowHandle()
// gives a widget's handle, the same for the widget's whole life even when Qt
// re-creates its native window. All calls are made on the UI thread.

#include <cstdint>

class QWidget;

namespace zumbo::platform {

using HWND = std::uint32_t;  // 0 = no window
using HMENU = std::uint32_t; // 0 = no menu
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t; // nonzero = true
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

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

// ShowWindow
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// Menus
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT MIIM_STATE = 0x0001;
inline constexpr UINT MIIM_ID = 0x0002;
inline constexpr UINT MFS_GRAYED = 0x0003;
inline constexpr UINT MFS_DEFAULT = 0x1000;

// Messages
inline constexpr UINT WM_NCACTIVATE = 0x0086;

// The menu item record in its 44-byte form: the eleven fields up to and
// including cch, without the later item-bitmap field. cbSize tells which form
// a caller passes; the menu calls accept this form only (cbSize 44) and fail
// on any other. Handles are the layer's 32-bit handles.
struct MENUITEMINFOA
{
    UINT cbSize = 0;
    UINT fMask = 0;
    UINT fType = 0;
    UINT fState = 0;
    UINT wID = 0;
    HMENU hSubMenu = 0;
    std::uint32_t hbmpChecked = 0;
    std::uint32_t hbmpUnchecked = 0;
    std::uint32_t dwItemData = 0;
    char *dwTypeData = nullptr;
    UINT cch = 0;
};
inline constexpr UINT kMenuItemInfoSize = 44;

// GrabInput's answer.
enum class GrabResult
{
    Granted,
    HeldElsewhere, // another client holds a grab (a menu, a screen locker): try again later
    NotViewable,   // the window is not on screen (yet)
    Failed,        // no grab to be had here (no X server, refused, frozen)
};

// Told by WatchLock of what happens on the display while the lock holds.
class LockObserver
{
public:
    virtual ~LockObserver() = default;
    // Something happened that may have undone part of the lock: focus or a
    // grab lost, a window mapped, restacked or unmapped, a state or desktop
    // changed, the screen resized, a window manager replaced. Called once
    // for a batch of such events, on the UI thread; the lock is to be
    // checked and put back at once.
    virtual void lockDisturbed() = 0;
    // Ctrl+Shift+F4 was pressed while the keyboard was not the program's
    // (its window unmapped, or another window with the focus).
    virtual void emergencyChord() = 0;
};

class WindowSystem
{
public:
    virtual ~WindowSystem() = default;

    // The handle of `widget`'s top-level window, registering it on first use;
    // 0 for null. Stable across Qt re-creating the native window; a handle is
    // never reused, so once the widget is destroyed IsWindow() reports 0 for it.
    virtual HWND windowHandle(QWidget *widget) = 0;

    // The widget behind one of our own handles; null for a foreign or dead one.
    virtual QWidget *widgetOf(HWND hWnd) const = 0;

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
    // all others or lets it go; without SWP_NOMOVE / SWP_NOSIZE it also moves
    // / sizes the frame (pixels, virtual-desktop coordinates).
    virtual BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy,
                              UINT uFlags) = 0;

    // The window that has the keyboard focus on the desktop (any client's),
    // or 0.
    virtual HWND GetForegroundWindow() = 0;
    // The input "thread" of a window: one value per X client, so all of our
    // own windows share one; 0 for a null or dead handle. *lpdwProcessId gets
    // the owning process when known (may be null).
    virtual DWORD GetWindowThreadProcessId(HWND hWnd, DWORD *lpdwProcessId) = 0;
    // While idAttach (the foreground owner) is attached to idAttachTo (ours),
    // SetForegroundWindow asks the window manager on the user's behalf, which
    // focus-stealing prevention lets through. Nonzero when the two differ and
    // both are valid.
    virtual BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach) = 0;
    // Asks for hWnd to be raised and given the focus. Nonzero when the request
    // was made (the window is ours, alive and shown); the window manager grants
    // it shortly after.
    virtual BOOL SetForegroundWindow(HWND hWnd) = 0;

    virtual BOOL IsIconic(HWND hWnd) = 0;
    // SW_* above. Returns nonzero when the window was visible before.
    virtual BOOL ShowWindow(HWND hWnd, int nCmdShow) = 0;
    virtual BOOL IsWindow(HWND hWnd) = 0;

    // Each window carries a system-menu model with one item, Close (SC_CLOSE,
    // state 0), from its creation. Its state drives the window: while the item
    // carries SC_CLOSE and is not greyed the window can be closed through the
    // window manager; otherwise its close button and close function go away.
    // bRevert nonzero puts the default menu back. Returns 0 for a dead handle.
    virtual HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) = 0;
    // fByPosition 0: uItem is a command ID. Fields as fMask names them
    // (MIIM_STATE, MIIM_ID). Zero when there is no such item or cbSize is not 44.
    virtual BOOL GetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition,
                                  MENUITEMINFOA *lpmii) = 0;
    virtual BOOL SetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition,
                                  const MENUITEMINFOA *lpmii) = 0;

    // WM_NCACTIVATE: repaints the frame (title bar and its buttons) from the
    // window's present style and system menu. Other messages are ignored.
    virtual LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) = 0;

    // --- Beyond the Win32 set: what a lock over a whole desktop needs ------

    // Tells the display server that hWnd is about to grab the keyboard. Under
    // XWayland the compositor then lets the grab shut its own shortcuts out;
    // elsewhere it changes nothing.
    virtual void AllowInputGrab(HWND hWnd) = 0;
    // An active grab of the keyboard and the pointer for hWnd: every key and
    // button comes to the program, which still gets them at the window under
    // the pointer or with the focus (owner events); the pointer stays on the
    // screen. Granted once both are held; a half grab is kept and the rest
    // asked for again by the next call. Asking again while holding it is
    // cheap and confirms it.
    virtual GrabResult GrabInput(HWND hWnd) = 0;
    // True while the grab last granted still holds, as far as the events
    // seen tell: the server ends it when the window is unmapped or iconified,
    // and the layer counts it lost when the window loses the focus, a grab
    // ends or the window manager changes its state. GrabInput confirms it.
    virtual bool InputGrabbed() = 0;
    virtual void ReleaseInput() = 0;

    // Keeps hBackdrop over the whole desktop: over every monitor, on every
    // desktop, below hWndFront's frame and above everything else, where
    // nothing can move, resize, close or iconify it. It has a hole where the
    // frame is, so the front window shows and takes clicks even under a
    // window manager that stacks the backdrop above it. Checks and puts back
    // whatever changed; returns nonzero when something had to be put back.
    virtual BOOL KeepBackdrop(HWND hBackdrop, HWND hWndFront) = 0;
    // Keeps hWnd on the current desktop (on every desktop, in fact), shown,
    // not shaded, not hidden and not kept below others. Returns nonzero when
    // something had to be put back.
    virtual BOOL KeepOnDesktop(HWND hWnd) = 0;

    // Watches, from events and without polling, what could undo the lock of
    // hWndFront over hBackdrop, and tells `observer`; holds Ctrl+Shift+F4 on
    // the whole display (with any lock modifier) for observer's
    // emergencyChord(). A new call replaces the last; UnwatchLock() ends it.
    virtual void WatchLock(HWND hWndFront, HWND hBackdrop, LockObserver *observer) = 0;
    virtual void UnwatchLock() = 0;
};

} // namespace zumbo::platform
