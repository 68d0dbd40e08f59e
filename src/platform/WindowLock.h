#pragma once

// What toddler mode's lock asks of the window system, in its own words: cover
// every screen, keep the locked window on the desktop and in front, refuse
// its close, hold the keyboard and the pointer, watch for whatever undoes
// any of it, and let go. WindowSystem (X11WindowSystem, and the recording
// double of the tests) carries it.

#include <cstdint>

namespace zumbo::platform {

using HWND = std::uint32_t; // a window of the layer's; 0 = no window

// holdInput's answer.
enum class GrabResult
{
    Granted,
    HeldElsewhere, // another client holds a grab (a menu, a screen locker): try again later
    NotViewable,   // the window is not on screen (yet)
    Failed,        // no grab to be had here (no X server, refused, frozen)
};

// Told by watchLock of what happens on the display while the lock holds.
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

class WindowLock
{
public:
    virtual ~WindowLock() = default;

    // The handle names a living window (ours or another client's).
    virtual bool isWindow(HWND hWnd) = 0;

    // Makes hWnd the active window, on the user's behalf (past focus-
    // stealing prevention), and shows it, restoring it when it is minimised.
    // True when it already was the active window (then nothing else is
    // done) or when the request was made; the window manager grants it
    // shortly after.
    virtual bool bringToFront(HWND hWnd) = 0;

    // While refused, the window system's ways of closing hWnd (its close
    // button, the window menu's Close, Alt+F4, WM_DELETE_WINDOW) do nothing
    // and the close button goes where the window manager allows; the
    // program's own close still works. False for a dead handle.
    virtual bool refuseClose(HWND hWnd, bool refuse) = 0;

    // Tells the display server that hWnd is about to grab the keyboard. Under
    // XWayland the compositor then lets the grab shut its own shortcuts out;
    // elsewhere it changes nothing.
    virtual void allowInputGrab(HWND hWnd) = 0;
    // An active grab of the keyboard and the pointer for hWnd: every key and
    // button comes to the program, which still gets them at the window under
    // the pointer or with the focus (owner events); the pointer stays on the
    // screen. Granted once both are held; a half grab is kept and the rest
    // asked for again by the next call. Asking again while holding it is
    // cheap and confirms it with the server.
    virtual GrabResult holdInput(HWND hWnd) = 0;
    // True while the grab last granted still holds, as far as the events
    // seen tell: the server ends it when the window is unmapped or iconified,
    // and the layer counts it lost when the window loses the focus, a grab
    // ends or the window manager changes its state.
    virtual bool inputHeld() = 0;
    virtual void releaseInput() = 0;

    // Keeps hBackdrop over the whole desktop: over every monitor, on every
    // desktop, above everything else but hWndFront, where nothing can move,
    // resize, close or iconify it. It has a hole where hWndFront's frame is,
    // so the front window shows and takes clicks whatever the stacking.
    // Checks and puts back whatever changed; true when something had to be
    // put back.
    virtual bool coverScreens(HWND hBackdrop, HWND hWndFront) = 0;
    // Keeps hWnd mapped, on the current desktop (on every desktop, in fact),
    // not shaded, not full screen, not hidden and not kept below others.
    // True when something had to be put back.
    virtual bool keepOnDesktop(HWND hWnd) = 0;

    // Watches, from events and without polling, what could undo the lock of
    // hWndFront over hBackdrop, and tells `observer`; holds Ctrl+Shift+F4 on
    // the whole display (with any lock modifier) for observer's
    // emergencyChord(). A new call replaces the last; unwatchLock() ends it.
    virtual void watchLock(HWND hWndFront, HWND hBackdrop, LockObserver *observer) = 0;
    virtual void unwatchLock() = 0;
};

} // namespace zumbo::platform
