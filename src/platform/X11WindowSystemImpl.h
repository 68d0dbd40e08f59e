#pragma once

// The inside of X11WindowSystem: its state and the operations the public
// calls are made of, one .cpp per part (handles, hints, queries, the
// barrier, the foreground, the grab, keeping the lock in place). Only the
// platform library's own files include this.

#include "platform/X11WindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#include <xcb/xcb.h>

namespace zumbo::platform {

// _MOTIF_WM_HINTS, as window managers read it.
inline constexpr std::uint32_t kMwmHintsFunctions = 1u << 0;
inline constexpr std::uint32_t kMwmHintsDecorations = 1u << 1;
inline constexpr std::uint32_t kMwmFuncResize = 1u << 1;
inline constexpr std::uint32_t kMwmFuncMove = 1u << 2;
inline constexpr std::uint32_t kMwmFuncMinimize = 1u << 3;
inline constexpr std::uint32_t kMwmFuncMaximize = 1u << 4;
inline constexpr std::uint32_t kMwmFuncClose = 1u << 5;
inline constexpr std::uint32_t kMwmDecorBorder = 1u << 1;
inline constexpr std::uint32_t kMwmDecorResizeH = 1u << 2;
inline constexpr std::uint32_t kMwmDecorTitle = 1u << 3;
inline constexpr std::uint32_t kMwmDecorMenu = 1u << 4;
inline constexpr std::uint32_t kMwmDecorMinimize = 1u << 5;
inline constexpr std::uint32_t kMwmDecorMaximize = 1u << 6;

inline constexpr std::uint32_t kIconicState = 3;          // WM_STATE
inline constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF; // _NET_WM_DESKTOP

// A window without its sizing frame but still maximisable keeps a resize
// function (window managers such as openbox will not maximise a window they
// may not resize), with a size increment larger than any screen: dragging an
// edge then never changes the size, while maximising still works.
inline constexpr int kNoDragIncrement = 16384;

// While a Super key is down under XWayland, how often the keyboard grab is
// asked for again (see superRegrab): Super+Escape may end the grab's hold on
// the compositor's shortcuts at any moment, and the next shortcut may follow
// within tens of milliseconds.
inline constexpr int kSuperRegrabMs = 20;

// Bound on waiting for a window manager that never answers.
inline constexpr int kWindowManagerTimeoutMs = 2000;

// The window states the window manager answers for.
inline constexpr Qt::WindowStates kManagedStates =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

template <typename T> struct FreeDeleter
{
    void operator()(T *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

struct X11WindowSystem::Impl final : public QObject, public QAbstractNativeEventFilter
{
    struct Win
    {
        QPointer<QWidget> widget; // ours
        xcb_window_t foreign = 0; // another client's window (or an unregistered one of ours)
        LONG style = 0;
        HWND parent = 0;
        bool topmost = false;
        bool closeRefused = false;
        bool transientSet = false; // we wrote WM_TRANSIENT_FOR
        bool stuck = false;        // we put it on every desktop
        bool constrained = false;  // the size constraints below are saved
        QSize savedMin, savedMax, savedIncrement, savedBase;
        QSize fixedSize; // the client area while there is no sizing frame
        // The minimised / maximised / full-screen state the program itself
        // last asked for; the window manager's answers are checked against it.
        Qt::WindowStates requested = Qt::WindowNoState;
        QPointer<QWindow> hookedWindow;
    };

    xcb_connection_t *conn = nullptr;
    xcb_window_t root = 0;
    std::uint32_t resourceMask = 0;
    std::uint32_t ownBase = 0;

    xcb_atom_t netActiveWindow = 0, netWmPid = 0, motifWmHints = 0, wmState = 0,
               netRequestFrameExtents = 0, netFrameExtents = 0, netSupportingWmCheck = 0,
               netWmDesktop = 0, netCurrentDesktop = 0, xwaylandMayGrab = 0, netWmState = 0,
               netWmStateAbove = 0, netWmStateBelow = 0, netWmStateShaded = 0, netRestackWindow = 0,
               netWmStateMaxVert = 0, netWmStateMaxHorz = 0, netWmStateFullscreen = 0,
               netWmStateHidden = 0;

    std::map<HWND, Win> wins;
    std::unordered_map<const QWidget *, HWND> byWidget;
    std::map<xcb_window_t, HWND> byForeign;
    HWND nextHandle = 1;

    xcb_window_t barrierWindow = 0;
    bool barrierAnswered = false;
    // While waiting on the window manager: the window watched, and the loop
    // that each of its state, mapping or barrier events wakes.
    xcb_window_t watchedWindow = 0;
    QEventLoop *waitLoop = nullptr;

    // The input grab: the X window it was taken on and what of it holds.
    xcb_window_t grabWindow = 0;
    bool keyboardGrabbed = false;
    bool pointerGrabbed = false;

    // Under XWayland, GNOME's compositor ends the grab's hold on its own
    // shortcuts at Super+Escape ("restore shortcuts") and tells X clients
    // nothing: the X grab still holds, no focus or grab event comes, the
    // Escape is never delivered. Taking the grab again binds the shortcuts
    // again. The one sign is the Super key the chord needs: while one is
    // down, the grab is asked for again every kSuperRegrabMs (Super+Escape,
    // then Super+Tab with Super still held), and once more when it comes up
    // (Super+Escape, then Alt+Tab). At rest, and on X11, nothing runs.
    bool xwayland = false;
    std::vector<xcb_keycode_t> superKeys; // the keys that set Mod4 (Super)
    bool superKeysRead = false;
    QTimer superRegrab;

    // The frame the window manager put the front window in (cached: finding
    // it takes a round trip per level).
    xcb_window_t frontXid = 0;
    xcb_window_t frontFrame = 0;

    Impl();

    ~Impl() override;

    // --- handles -----------------------------------------------------------

    Win *find(HWND hWnd);

    // Our own, living, registered window.
    Win *own(HWND hWnd);

    // From the QWindow, not QWidget::internalWinId(): Qt re-creates the X
    // window in place on the next show after a stays-on-top change, and the
    // widget keeps the old id.
    static xcb_window_t xidOf(const QWidget *widget);

    xcb_window_t xidOf(HWND hWnd);

    HWND handleOfXid(xcb_window_t xid);

    static LONG styleFromFlags(const QWidget *widget);

    HWND registerWidget(QWidget *widget);

    // Qt re-creates native windows (and their QWindow) on some flag changes and
    // rewrites their hints when it does; put ours back each time.
    void hookWindow(Win &w);

    bool eventFilter(QObject *watched, QEvent *event) override;

    bool closeEnabled(const Win &w) const;

    // --- applying the model to the window ----------------------------------

    void apply(Win &w);

    // The parts that live only on the X window: they go with it when Qt
    // re-creates it or rewrites its hints.
    void applyX(Win &w);

    // --- X queries ---------------------------------------------------------

    std::uint32_t cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

    bool exists(xcb_window_t window);

    bool windowManagerRunning();

    // --- the barrier -------------------------------------------------------

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

    void wake();

    // Runs the event loop (user input held back) until `done` holds or the
    // deadline passes; events for the watched window wake it to look again.
    template <typename Done> bool waitUntil(Done done, const QDeadlineTimer &deadline)
    {
        while (!done()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QEventLoop loop;
            waitLoop = &loop;
            QTimer::singleShot(static_cast<int>(deadline.remainingTime()), &loop,
                               &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            waitLoop = nullptr;
        }
        return true;
    }

    // The window manager handles requests in the order it receives them. It
    // answers a frame-extents request for an unmapped window by setting a
    // property on it, so once that answer is here, its answers to every
    // earlier request (window states, stacking) have been delivered too.
    void barrier(const QDeadlineTimer &deadline);

    // ICCCM: the window manager takes a window on by writing its WM_STATE, and
    // a window it shows is mapped (viewable) by then.
    bool managedAndShown(xcb_window_t xid);

    // The minimised / maximised / full-screen state as the window manager has
    // it (EWMH _NET_WM_STATE, ICCCM WM_STATE for iconic), not as Qt last heard.
    Qt::WindowStates reportedState(xcb_window_t xid);

    // Returns once the window manager has answered the program's requests for
    // the window: a shown window is managed and mapped, and the window
    // manager's state is the one the program last asked for. The answers are
    // told by state, not by time: a manager may act on a request later (one
    // maximises a new window only once it has placed it), and not every one
    // answers the frame-extents request of the barrier. The bound is only for
    // a manager that never answers or refuses.
    void waitForWindowManager(HWND hWnd);

    // --- the foreground ----------------------------------------------------

    HWND foreground();

    // Asks the window manager to activate and raise the window, on the
    // user's behalf (EWMH source 2, which focus-stealing prevention lets
    // through). False when the window is not ours and alive and shown, or
    // foreign and gone.
    bool activate(HWND hWnd);

    // The minimised state as the window manager has it (ICCCM WM_STATE),
    // not as Qt last heard.
    bool iconic(HWND hWnd);

    // Shown, and restored when minimised.
    void showRestored(HWND hWnd);

    // An EWMH request about `window` to the window manager (a client
    // message to the root window).
    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1 = 0,
                    std::uint32_t d2 = 0, std::uint32_t d3 = 0);

    // --- the input grab ----------------------------------------------------

    // The server ends a grab when its window is unmapped; a focus change or a
    // state change by the window manager may come with one. Any of these
    // sends the next look at the lock back to the server for a fresh grab.
    void watchGrab(const xcb_generic_event_t *event);

    GrabResult grab(HWND hWnd);

    // Asks again for the keyboard grab held on grabWindow, without waiting
    // for the answer (the same client re-taking its grab on a shown window
    // is granted; a loss shows as events).
    void regrabKeyboard();

    // Super's press and release under XWayland (see superRegrab).
    void watchSuper(const xcb_generic_event_t *event);

    bool grabbed();

    void release();

    // --- keeping the lock in place -----------------------------------------

    // The child of the root that holds `xid` (its frame), or xid itself.
    xcb_window_t topLevelOf(xcb_window_t xid);

    bool keepBackdrop(HWND hBackdrop, HWND hWndFront);

    // Another client's window on show, as a child of the root: its place in
    // the stacking (bottom to top), its rectangle (device pixels) and
    // whether it is override-redirect.
    struct Shown
    {
        int at;
        QRect rect;
        bool overrideRedirect;
    };
    // The other clients' windows among `children` (the root's, bottom to top)
    // that are mapped and on the root's `screen`; ours are left out.
    std::vector<Shown> shownForeign(const xcb_window_t *children, int count, xcb_window_t bx,
                                    xcb_window_t frame, QSize screen);
    // Sets the backdrop's mask: a hole where the frame is, less the shown
    // windows that would show in it. True when the mask changed.
    bool cutHole(QWidget *backdrop, const xcb_get_geometry_reply_t &frameGeometry, int frameAt,
                 const std::vector<Shown> &shown);

    bool keepOnDesktop(HWND hWnd);

    // --- watching the lock -------------------------------------------------

    // A connection of its own: its event masks on the root and on our two
    // windows do not disturb the ones Qt sets on its connection, and its
    // passive grab of the emergency chord delivers the chord here even when
    // Qt's windows have neither the focus nor a grab.
    xcb_connection_t *watchConn = nullptr;
    std::unique_ptr<QSocketNotifier> watchNotifier;
    LockObserver *observer = nullptr;
    HWND watchFront = 0, watchBackdrop = 0;
    xcb_window_t selectedFront = 0, selectedBackdrop = 0;
    std::vector<xcb_keycode_t> chordKeys;
    xcb_atom_t managerAtom = 0, wmSelection = 0, netClientListStacking = 0;

    void watchLock(HWND hWndFront, HWND hBackdrop, LockObserver *lockObserver);
    void unwatchLock();
    // Selects the events of our two windows again when Qt has re-created one.
    void selectOwnWindows();
    void grabChord(bool grab);
    void readWatch();
    // Whether `event` may mean the lock is undone (and notes a grab lost).
    bool disturbs(const xcb_generic_event_t *event);
};

} // namespace zumbo::platform
