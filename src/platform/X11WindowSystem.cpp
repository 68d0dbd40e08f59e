#include "platform/X11WindowSystem.h"

#include "platform/SystemMenu.h"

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

namespace {

// _MOTIF_WM_HINTS, as window managers read it.
constexpr std::uint32_t kMwmHintsFunctions = 1u << 0;
constexpr std::uint32_t kMwmHintsDecorations = 1u << 1;
constexpr std::uint32_t kMwmFuncResize = 1u << 1;
constexpr std::uint32_t kMwmFuncMove = 1u << 2;
constexpr std::uint32_t kMwmFuncMinimize = 1u << 3;
constexpr std::uint32_t kMwmFuncMaximize = 1u << 4;
constexpr std::uint32_t kMwmFuncClose = 1u << 5;
constexpr std::uint32_t kMwmDecorBorder = 1u << 1;
constexpr std::uint32_t kMwmDecorResizeH = 1u << 2;
constexpr std::uint32_t kMwmDecorTitle = 1u << 3;
constexpr std::uint32_t kMwmDecorMenu = 1u << 4;
constexpr std::uint32_t kMwmDecorMinimize = 1u << 5;
constexpr std::uint32_t kMwmDecorMaximize = 1u << 6;

constexpr std::uint32_t kIconicState = 3;          // WM_STATE
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF; // _NET_WM_DESKTOP

// A window without its sizing frame but still maximisable keeps a resize
// function (window managers such as openbox will not maximise a window they
// may not resize), with a size increment larger than any screen: dragging an
// edge then never changes the size, while maximising still works.
constexpr int kNoDragIncrement = 16384;

// Bound on waiting for a window manager that never answers.
constexpr int kWindowManagerTimeoutMs = 2000;

// The window states the window manager answers for.
constexpr Qt::WindowStates kManagedStates =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

template <typename T> struct FreeDeleter
{
    void operator()(T *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

} // namespace

struct X11WindowSystem::Impl final : public QObject, public QAbstractNativeEventFilter
{
    struct Win
    {
        QPointer<QWidget> widget; // ours
        xcb_window_t foreign = 0; // another client's window (or an unregistered one of ours)
        LONG style = 0;
        HWND parent = 0;
        bool topmost = false;
        HMENU menu = 0;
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
               netWmStateAbove = 0, netWmStateBelow = 0, netWmStateShaded = 0,
               netRestackWindow = 0, netWmStateMaxVert = 0, netWmStateMaxHorz = 0,
               netWmStateFullscreen = 0;

    std::map<HWND, Win> wins;
    std::unordered_map<const QWidget *, HWND> byWidget;
    std::map<xcb_window_t, HWND> byForeign;
    std::map<HMENU, SystemMenu> menus;
    HWND nextHandle = 1;
    HMENU nextMenu = 1;

    DWORD attachedFrom = 0, attachedTo = 0;

    xcb_window_t barrierWindow = 0;
    bool barrierAnswered = false;
    // While waiting on the window manager: the window watched, and the loop
    // that each of its state, mapping or barrier events wakes.
    xcb_window_t watchedWindow = 0;
    QEventLoop *waitLoop = nullptr;

    // The input grab: the X window it was taken on, what of it holds, and
    // when it was last confirmed with the server.
    xcb_window_t grabWindow = 0;
    bool keyboardGrabbed = false;
    bool pointerGrabbed = false;
    QElapsedTimer grabConfirmed;
    bool offscreenGrab = false;

    // The frame the window manager put the front window in (cached: finding
    // it takes a round trip per level).
    xcb_window_t frontXid = 0;
    xcb_window_t frontFrame = 0;

    Impl()
    {
        if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
            conn = x11->connection();
        if (conn == nullptr)
            return;
        const xcb_setup_t *setup = xcb_get_setup(conn);
        resourceMask = setup->resource_id_mask;
        ownBase = setup->resource_id_base;
        root = xcb_setup_roots_iterator(setup).data->root;

        const char *names[] = {"_NET_ACTIVE_WINDOW",
                               "_NET_WM_PID",
                               "_MOTIF_WM_HINTS",
                               "WM_STATE",
                               "_NET_REQUEST_FRAME_EXTENTS",
                               "_NET_FRAME_EXTENTS",
                               "_NET_SUPPORTING_WM_CHECK",
                               "_NET_WM_DESKTOP",
                               "_NET_CURRENT_DESKTOP",
                               "_XWAYLAND_MAY_GRAB_KEYBOARD",
                               "_NET_WM_STATE",
                               "_NET_WM_STATE_ABOVE",
                               "_NET_WM_STATE_BELOW",
                               "_NET_WM_STATE_SHADED",
                               "_NET_RESTACK_WINDOW",
                               "_NET_WM_STATE_MAXIMIZED_VERT",
                               "_NET_WM_STATE_MAXIMIZED_HORZ",
                               "_NET_WM_STATE_FULLSCREEN"};
        xcb_atom_t *targets[] = {&netActiveWindow,
                                 &netWmPid,
                                 &motifWmHints,
                                 &wmState,
                                 &netRequestFrameExtents,
                                 &netFrameExtents,
                                 &netSupportingWmCheck,
                                 &netWmDesktop,
                                 &netCurrentDesktop,
                                 &xwaylandMayGrab,
                                 &netWmState,
                                 &netWmStateAbove,
                                 &netWmStateBelow,
                                 &netWmStateShaded,
                                 &netRestackWindow,
                                 &netWmStateMaxVert,
                                 &netWmStateMaxHorz,
                                 &netWmStateFullscreen};
        xcb_intern_atom_cookie_t cookies[std::size(names)];
        for (std::size_t i = 0; i < std::size(names); ++i)
            cookies[i] = xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(names[i])),
                                         names[i]);
        for (std::size_t i = 0; i < std::size(names); ++i) {
            Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn, cookies[i], nullptr));
            *targets[i] = r ? r->atom : 0;
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~Impl() override
    {
        if (conn == nullptr)
            return;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        if (barrierWindow != 0) {
            xcb_destroy_window(conn, barrierWindow);
            xcb_flush(conn);
        }
    }

    // --- handles -----------------------------------------------------------

    Win *find(HWND hWnd)
    {
        auto it = wins.find(hWnd);
        return it == wins.end() ? nullptr : &it->second;
    }

    // Our own, living, registered window.
    Win *own(HWND hWnd)
    {
        Win *w = find(hWnd);
        return w != nullptr && !w->widget.isNull() ? w : nullptr;
    }

    // From the QWindow, not QWidget::internalWinId(): Qt re-creates the X
    // window in place on the next show after a stays-on-top change, and the
    // widget keeps the old id.
    static xcb_window_t xidOf(const QWidget *widget)
    {
        QWindow *window = widget != nullptr ? widget->windowHandle() : nullptr;
        if (window == nullptr || window->handle() == nullptr)
            return 0;
        return static_cast<xcb_window_t>(window->winId());
    }

    xcb_window_t xidOf(HWND hWnd)
    {
        Win *w = find(hWnd);
        if (w == nullptr)
            return 0;
        return w->foreign != 0 ? w->foreign : xidOf(w->widget.data());
    }

    HWND handleOfXid(xcb_window_t xid)
    {
        if (xid == 0)
            return 0;
        for (auto &[hWnd, w] : wins)
            if (!w.widget.isNull() && xidOf(w.widget.data()) == xid)
                return hWnd;
        if (auto it = byForeign.find(xid); it != byForeign.end())
            return it->second;
        const HWND hWnd = nextHandle++;
        Win w;
        w.foreign = xid;
        w.menu = nextMenu++;
        menus[w.menu] = defaultSystemMenu();
        wins[hWnd] = w;
        byForeign[xid] = hWnd;
        return hWnd;
    }

    static LONG styleFromFlags(const QWidget *widget)
    {
        Qt::WindowFlags f = widget->windowFlags();
        if (f & Qt::FramelessWindowHint)
            return 0;
        if (widget->windowType() == Qt::Window && !(f & Qt::CustomizeWindowHint))
            f |= Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
        LONG style = WS_CAPTION;
        if (f & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint))
            style |= WS_SYSMENU;
        if (f & Qt::WindowMaximizeButtonHint)
            style |= WS_MAXIMIZEBOX;
        if (f & Qt::WindowMinimizeButtonHint)
            style |= WS_MINIMIZEBOX;
        if (widget->minimumSize() != widget->maximumSize())
            style |= WS_THICKFRAME;
        return style;
    }

    HWND registerWidget(QWidget *widget)
    {
        const HWND hWnd = nextHandle++;
        Win w;
        w.widget = widget;
        w.style = styleFromFlags(widget);
        w.topmost = widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        w.menu = nextMenu++;
        menus[w.menu] = defaultSystemMenu();
        wins[hWnd] = w;
        byWidget[widget] = hWnd;
        widget->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, [this, widget, hWnd] {
            byWidget.erase(widget);
            for (auto &[other, ow] : wins)
                if (ow.parent == hWnd)
                    ow.parent = 0;
        });
        hookWindow(wins[hWnd]);
        return hWnd;
    }

    // Qt re-creates native windows (and their QWindow) on some flag changes and
    // rewrites their hints when it does; put ours back each time.
    void hookWindow(Win &w)
    {
        QWidget *widget = w.widget.data();
        if (widget == nullptr || widget->windowHandle() == nullptr ||
            w.hookedWindow == widget->windowHandle())
            return;
        w.hookedWindow = widget->windowHandle();
        QPointer<QWidget> guard(widget);
        // Deferred: the re-creation happens inside the show that emits this.
        connect(widget->windowHandle(), &QWindow::visibleChanged, this,
                [this, guard](bool visible) {
                    if (!visible)
                        return;
                    QTimer::singleShot(0, this, [this, guard] {
                        if (guard)
                            if (auto it = byWidget.find(guard.data()); it != byWidget.end())
                                if (Win *win = own(it->second))
                                    applyX(*win);
                    });
                });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        auto it = widget != nullptr ? byWidget.find(widget) : byWidget.end();
        if (it == byWidget.end())
            return false;
        Win *w = own(it->second);
        if (w == nullptr)
            return false;
        switch (event->type()) {
        case QEvent::WinIdChange:
            // The old X window, and any grab on it, is gone.
            if (grabWindow != 0 && xidOf(widget) != grabWindow)
                keyboardGrabbed = pointerGrabbed = false;
            frontXid = frontFrame = 0;
            hookWindow(*w);
            applyX(*w);
            break;
        case QEvent::Close:
            // With Close greyed or gone from the system menu, the window
            // system's close (title-bar button, Alt+F4, WM_DELETE_WINDOW) does
            // nothing; the program's own close still works.
            if (event->spontaneous() && !closeEnabled(*w)) {
                event->ignore();
                return true;
            }
            break;
        case QEvent::Resize:
            // Without a sizing frame the client area keeps its size outside
            // a maximise. The size hints say so, but not every manager applies
            // them to another client's resize request (xfwm4 does not), so a
            // size the window manager reports against them is put back
            // (ICCCM: a client may reconfigure itself after a ConfigureNotify).
            if (event->spontaneous() && w->constrained && conn != nullptr &&
                (widget->windowState() & kManagedStates) == 0 &&
                (w->requested & kManagedStates) == 0 && widget->size() != w->fixedSize) {
                const xcb_window_t xid = xidOf(widget);
                if (xid != 0 && reportedState(xid) == Qt::WindowNoState)
                    widget->resize(w->fixedSize);
            }
            break;
        case QEvent::WindowStateChange:
            // The program's own request (Qt sends these without the
            // spontaneous mark); the window manager's answers are.
            if (!event->spontaneous())
                w->requested = widget->windowState() & kManagedStates;
            // Window managers that ignore the hints (openbox draws an iconify
            // button on every window, and iconifies a transient's parent with
            // it) must not minimise or maximise a window whose style has no
            // button for it.
            if (event->spontaneous()) {
                Qt::WindowStates state = widget->windowState();
                const Qt::WindowStates refused =
                    ((w->style & WS_MINIMIZEBOX) == 0 ? Qt::WindowMinimized : Qt::WindowNoState) |
                    ((w->style & WS_MAXIMIZEBOX) == 0 ? Qt::WindowMaximized : Qt::WindowNoState);
                if (state & refused) {
                    widget->setWindowState(state & ~refused);
                    w->requested = widget->windowState() & kManagedStates;
                    return true;
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

    bool closeEnabled(const Win &w) const
    {
        auto it = menus.find(w.menu);
        if (it == menus.end())
            return true;
        for (const MenuItem &item : it->second)
            if (item.id == SC_CLOSE)
                return (item.state & MFS_GRAYED) == 0;
        return false;
    }

    // --- applying the model to the window ----------------------------------

    void apply(Win &w)
    {
        QWidget *widget = w.widget.data();
        if (widget == nullptr)
            return;
        const bool framed = (w.style & WS_CAPTION) != 0;
        const bool maximisable = (w.style & WS_MAXIMIZEBOX) != 0;
        const bool sizable = (w.style & WS_THICKFRAME) != 0;

        Qt::WindowFlags flags = widget->windowFlags();
        flags.setFlag(Qt::WindowStaysOnTopHint, w.topmost);
        if (framed) {
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            flags.setFlag(Qt::WindowSystemMenuHint, (w.style & WS_SYSMENU) != 0);
            flags.setFlag(Qt::WindowCloseButtonHint, (w.style & WS_SYSMENU) != 0);
            flags.setFlag(Qt::WindowMaximizeButtonHint, maximisable);
            flags.setFlag(Qt::WindowMinimizeButtonHint, (w.style & WS_MINIMIZEBOX) != 0);
        }
        if (flags != widget->windowFlags()) {
            // Not setWindowFlags(): that would destroy and re-create the native
            // window, hiding it.
            widget->overrideWindowFlags(flags);
            if (QWindow *window = widget->windowHandle())
                window->setFlags(flags);
        }

        if (framed) {
            if (!sizable && !w.constrained) {
                w.constrained = true;
                w.savedMin = widget->minimumSize();
                w.savedMax = widget->maximumSize();
                w.savedIncrement = widget->sizeIncrement();
                w.savedBase = widget->baseSize();
                // The client area keeps the size it has now, whatever state
                // changes the window manager has yet to report.
                w.fixedSize = widget->isMaximized() || widget->isFullScreen()
                                  ? widget->normalGeometry().size()
                                  : widget->size();
            }
            if (!sizable) {
                const QSize size = w.fixedSize;
                widget->setMinimumSize(size);
                widget->setBaseSize(size);
                if (maximisable) {
                    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                    widget->setSizeIncrement(kNoDragIncrement, kNoDragIncrement);
                } else {
                    widget->setMaximumSize(size);
                    widget->setSizeIncrement(0, 0);
                }
            } else if (w.constrained) {
                w.constrained = false;
                widget->setSizeIncrement(w.savedIncrement);
                widget->setBaseSize(w.savedBase);
                widget->setMinimumSize(w.savedMin);
                widget->setMaximumSize(w.savedMax);
            }
        }
        applyX(w);
    }

    // The parts that live only on the X window: they go with it when Qt
    // re-creates it or rewrites its hints.
    void applyX(Win &w)
    {
        if (conn == nullptr)
            return;
        const xcb_window_t xid = xidOf(w.widget.data());
        if (xid == 0)
            return;
        if (w.constrained && w.widget->windowHandle() != nullptr) {
            // A window created after the constraints were set does not get
            // the increment and base size from its widget.
            QWindow *window = w.widget->windowHandle();
            window->setBaseSize(w.widget->baseSize());
            window->setSizeIncrement(w.widget->sizeIncrement());
        }
        if ((w.style & WS_CAPTION) != 0) {
            const bool maximisable = (w.style & WS_MAXIMIZEBOX) != 0;
            const bool sizable = (w.style & WS_THICKFRAME) != 0;
            const bool minimisable = (w.style & WS_MINIMIZEBOX) != 0;
            std::uint32_t functions = kMwmFuncMove;
            std::uint32_t decorations = kMwmDecorBorder | kMwmDecorTitle;
            if (sizable || maximisable)
                functions |= kMwmFuncResize;
            if (sizable)
                decorations |= kMwmDecorResizeH;
            if (maximisable) {
                functions |= kMwmFuncMaximize;
                decorations |= kMwmDecorMaximize;
            }
            if (minimisable) {
                functions |= kMwmFuncMinimize;
                decorations |= kMwmDecorMinimize;
            }
            if ((w.style & WS_SYSMENU) != 0)
                decorations |= kMwmDecorMenu;
            if ((w.style & WS_SYSMENU) != 0 && closeEnabled(w))
                functions |= kMwmFuncClose;
            const std::uint32_t hints[5] = {kMwmHintsFunctions | kMwmHintsDecorations, functions,
                                            decorations, 0, 0};
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xid, motifWmHints, motifWmHints, 32, 5,
                                hints);
        }
        // A topmost window stays in front on every desktop: switching
        // desktops must not leave it behind.
        if (w.topmost || w.stuck) {
            const std::uint32_t desktop =
                w.topmost ? kAllDesktops : cardinal(root, netCurrentDesktop, XCB_ATOM_CARDINAL);
            // The property for a window the manager has yet to take on, the
            // message for one it manages already.
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xid, netWmDesktop, XCB_ATOM_CARDINAL,
                                32, 1, &desktop);
            xcb_client_message_event_t ev{};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = xid;
            ev.type = netWmDesktop;
            ev.data.data32[0] = desktop;
            ev.data.data32[1] = 2;
            xcb_send_event(conn, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&ev));
            w.stuck = w.topmost;
        }
        const xcb_window_t parentXid = w.parent != 0 ? xidOf(w.parent) : 0;
        if (parentXid != 0) {
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xid, XCB_ATOM_WM_TRANSIENT_FOR,
                                XCB_ATOM_WINDOW, 32, 1, &parentXid);
            w.transientSet = true;
        } else if (w.transientSet) {
            xcb_delete_property(conn, xid, XCB_ATOM_WM_TRANSIENT_FOR);
            w.transientSet = false;
        }
        xcb_flush(conn);
    }

    // --- X queries ---------------------------------------------------------

    std::uint32_t cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        if (conn == nullptr || window == 0 || property == 0)
            return 0;
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, window, property, type, 0, 1), nullptr));
        if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
            return 0;
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(r.get()), sizeof value);
        return value;
    }

    bool exists(xcb_window_t window)
    {
        if (conn == nullptr || window == 0)
            return false;
        Reply<xcb_get_window_attributes_reply_t> r(xcb_get_window_attributes_reply(
            conn, xcb_get_window_attributes(conn, window), nullptr));
        return static_cast<bool>(r);
    }

    bool windowManagerRunning()
    {
        const xcb_window_t check = cardinal(root, netSupportingWmCheck, XCB_ATOM_WINDOW);
        return check != 0 && exists(check);
    }

    // --- the barrier -------------------------------------------------------

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        if (grabWindow != 0)
            watchGrab(event);
        if (barrierWindow == 0 && watchedWindow == 0)
            return false;
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (notify->window == barrierWindow && notify->atom == netFrameExtents) {
                barrierAnswered = true;
                wake();
                return true;
            }
            if (notify->window == watchedWindow)
                wake();
            break;
        }
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<xcb_map_notify_event_t *>(event)->window == watchedWindow)
                wake();
            break;
        default:
            break;
        }
        return false;
    }

    void wake()
    {
        if (waitLoop != nullptr)
            waitLoop->quit();
    }

    // Runs the event loop (user input held back) until `done` holds or the
    // deadline passes; events for the watched window wake it to look again.
    template <typename Done> bool waitUntil(Done done, const QDeadlineTimer &deadline)
    {
        while (!done()) {
            if (deadline.hasExpired())
                return false;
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
    void barrier(const QDeadlineTimer &deadline)
    {
        if (netRequestFrameExtents == 0)
            return;
        if (barrierWindow == 0) {
            barrierWindow = xcb_generate_id(conn);
            // Never mapped, so never managed: the window manager answers for it
            // as for a window about to appear.
            const std::uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
            xcb_create_window(conn, XCB_COPY_FROM_PARENT, barrierWindow, root, -10, -10, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_EVENT_MASK, values);
        }
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = barrierWindow;
        ev.type = netRequestFrameExtents;
        barrierAnswered = false;
        xcb_send_event(conn, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&ev));
        xcb_flush(conn);
        waitUntil([this] { return barrierAnswered; }, deadline);
        // Deliver what the window system reported before the answer.
        QCoreApplication::processEvents();
    }

    // ICCCM: the window manager takes a window on by writing its WM_STATE, and
    // a window it shows is mapped (viewable) by then.
    bool managedAndShown(xcb_window_t xid)
    {
        if (cardinal(xid, wmState, wmState) == 0)
            return false;
        Reply<xcb_get_window_attributes_reply_t> r(
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, xid), nullptr));
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The minimised / maximised / full-screen state as the window manager has
    // it (EWMH _NET_WM_STATE, ICCCM WM_STATE for iconic), not as Qt last heard.
    Qt::WindowStates reportedState(xcb_window_t xid)
    {
        Qt::WindowStates state = Qt::WindowNoState;
        if (cardinal(xid, wmState, wmState) == kIconicState)
            state |= Qt::WindowMinimized;
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, xid, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr));
        bool vert = false, horz = false;
        if (r && r->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r.get()));
            const int n = xcb_get_property_value_length(r.get()) / 4;
            for (int i = 0; i < n; ++i) {
                vert = vert || atoms[i] == netWmStateMaxVert;
                horz = horz || atoms[i] == netWmStateMaxHorz;
                if (atoms[i] == netWmStateFullscreen)
                    state |= Qt::WindowFullScreen;
            }
        }
        if (vert && horz)
            state |= Qt::WindowMaximized;
        return state;
    }

    // Returns once the window manager has answered the program's requests for
    // the window: a shown window is managed and mapped, and the window
    // manager's state is the one the program last asked for. The answers are
    // told by state, not by time: a manager may act on a request later (one
    // maximises a new window only once it has placed it), and not every one
    // answers the frame-extents request of the barrier. The bound is only for
    // a manager that never answers or refuses.
    void waitForWindowManager(HWND hWnd)
    {
        QCoreApplication::processEvents();
        if (conn == nullptr || !windowManagerRunning())
            return;
        const QDeadlineTimer deadline(kWindowManagerTimeoutMs);
        Win *w = own(hWnd);
        QWidget *widget = w != nullptr ? w->widget.data() : nullptr;
        const xcb_window_t xid = widget != nullptr ? xidOf(widget) : 0;
        if (xid == 0 || !widget->isVisible()) {
            barrier(deadline);
            return;
        }
        watchedWindow = xid;
        waitUntil(
            [&] {
                Win *live = own(hWnd);
                return live == nullptr ||
                       (managedAndShown(xid) && reportedState(xid) == live->requested);
            },
            deadline);
        watchedWindow = 0;
        // Qt's own reading of what the window manager reported.
        QCoreApplication::processEvents();
    }

    // --- the foreground ----------------------------------------------------

    HWND foreground()
    {
        if (conn == nullptr) {
            QWidget *active = QApplication::activeWindow();
            if (active == nullptr)
                return 0;
            auto it = byWidget.find(active);
            return it != byWidget.end() ? it->second : 0;
        }
        return handleOfXid(cardinal(root, netActiveWindow, XCB_ATOM_WINDOW));
    }

    DWORD threadOf(HWND hWnd)
    {
        Win *w = find(hWnd);
        if (w == nullptr)
            return 0;
        if (conn == nullptr)
            return w->widget.isNull() ? 0 : static_cast<DWORD>(::getpid());
        const xcb_window_t xid = xidOf(hWnd);
        if (!w->widget.isNull())
            return ownBase; // created on our connection, whether or not it has an X window yet
        if (!exists(xid))
            return 0;
        return xid & ~resourceMask;
    }

    DWORD processOf(HWND hWnd)
    {
        Win *w = find(hWnd);
        if (w == nullptr)
            return 0;
        if (!w->widget.isNull())
            return static_cast<DWORD>(::getpid());
        return cardinal(xidOf(hWnd), netWmPid, XCB_ATOM_CARDINAL);
    }

    BOOL activate(HWND hWnd)
    {
        Win *w = find(hWnd);
        if (w == nullptr)
            return 0;
        QWidget *widget = w->widget.data();
        if (widget != nullptr && !widget->isVisible())
            return 0;
        if (conn == nullptr) {
            if (widget == nullptr)
                return 0;
            widget->raise();
            widget->activateWindow();
            return 1;
        }
        const xcb_window_t xid = xidOf(hWnd);
        if (xid == 0 || !exists(xid))
            return 0;
        // Source 2 (on the user's behalf) gets past focus-stealing prevention;
        // that is what an input attachment to the foreground owner grants.
        const bool attached = attachedFrom != 0 && attachedTo == ownBase;
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = xid;
        ev.type = netActiveWindow;
        ev.data.data32[0] = attached ? 2 : 1;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        ev.data.data32[2] = cardinal(root, netActiveWindow, XCB_ATOM_WINDOW);
        xcb_send_event(conn, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&ev));
        const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(conn, xid, XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_flush(conn);
        return 1;
    }

    // --- the input grab ----------------------------------------------------

    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1 = 0,
                    std::uint32_t d2 = 0, std::uint32_t d3 = 0)
    {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = type;
        ev.data.data32[0] = d0;
        ev.data.data32[1] = d1;
        ev.data.data32[2] = d2;
        ev.data.data32[3] = d3;
        xcb_send_event(conn, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&ev));
    }

    static bool offscreenPlatform()
    {
        const QString name = QGuiApplication::platformName();
        return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
    }

    // The server ends a grab when its window is unmapped; a focus change or a
    // state change by the window manager may come with one. Any of these
    // sends the next tick back to the server for a fresh grab.
    void watchGrab(const xcb_generic_event_t *event)
    {
        switch (event->response_type & 0x7f) {
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
            if (focus->event == grabWindow &&
                ((event->response_type & 0x7f) == XCB_FOCUS_OUT ||
                 focus->mode == XCB_NOTIFY_MODE_UNGRAB))
                keyboardGrabbed = false;
            break;
        }
        case XCB_UNMAP_NOTIFY:
            if (reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window == grabWindow)
                keyboardGrabbed = pointerGrabbed = false;
            break;
        case XCB_REPARENT_NOTIFY:
            if (reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window == frontXid)
                frontXid = frontFrame = 0;
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify->window == grabWindow &&
                (notify->atom == netWmState || notify->atom == wmState))
                keyboardGrabbed = pointerGrabbed = false;
            break;
        }
        default:
            break;
        }
    }

    GrabResult grab(HWND hWnd)
    {
        Win *w = own(hWnd);
        if (conn == nullptr) {
            // Nothing else to shut out on an offscreen platform; anywhere
            // else without X (a Wayland session) there is no grab to be had.
            offscreenGrab = w != nullptr && offscreenPlatform();
            return offscreenGrab ? GrabResult::Granted : GrabResult::Failed;
        }
        const xcb_window_t xid = w != nullptr ? xidOf(w->widget.data()) : 0;
        if (xid == 0)
            return GrabResult::NotViewable;
        if (xid != grabWindow) {
            keyboardGrabbed = pointerGrabbed = false;
            grabWindow = xid;
        }
        // Asked again even when held: the answer confirms that it still is.
        const xcb_grab_keyboard_cookie_t keyboard = xcb_grab_keyboard(
            conn, 1, xid, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        const std::uint16_t pointerEvents = XCB_EVENT_MASK_BUTTON_PRESS |
                                            XCB_EVENT_MASK_BUTTON_RELEASE |
                                            XCB_EVENT_MASK_POINTER_MOTION;
        const xcb_grab_pointer_cookie_t pointer =
            xcb_grab_pointer(conn, 1, xid, pointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                             root, XCB_NONE, XCB_CURRENT_TIME);
        Reply<xcb_grab_keyboard_reply_t> k(xcb_grab_keyboard_reply(conn, keyboard, nullptr));
        Reply<xcb_grab_pointer_reply_t> p(xcb_grab_pointer_reply(conn, pointer, nullptr));
        const std::uint8_t kStatus = k ? k->status : std::uint8_t{XCB_GRAB_STATUS_FROZEN};
        const std::uint8_t pStatus = p ? p->status : std::uint8_t{XCB_GRAB_STATUS_FROZEN};
        // Half a grab is kept: the rest is asked for again on the next try.
        keyboardGrabbed = kStatus == XCB_GRAB_STATUS_SUCCESS;
        pointerGrabbed = pStatus == XCB_GRAB_STATUS_SUCCESS;
        if (keyboardGrabbed && pointerGrabbed) {
            grabConfirmed.start();
            return GrabResult::Granted;
        }
        if (kStatus == XCB_GRAB_STATUS_NOT_VIEWABLE || pStatus == XCB_GRAB_STATUS_NOT_VIEWABLE)
            return GrabResult::NotViewable;
        return GrabResult::HeldElsewhere;
    }

    bool grabbed()
    {
        if (conn == nullptr)
            return offscreenGrab;
        // Confirmed with the server now and then, for losses that come with
        // no event this layer sees (Qt giving a grab back on its own).
        constexpr qint64 kConfirmMs = 250;
        return keyboardGrabbed && pointerGrabbed && grabConfirmed.isValid() &&
               grabConfirmed.elapsed() < kConfirmMs;
    }

    void release()
    {
        offscreenGrab = false;
        if (conn == nullptr || grabWindow == 0)
            return;
        xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
        xcb_flush(conn);
        keyboardGrabbed = pointerGrabbed = false;
        grabWindow = 0;
    }

    // --- keeping the lock in place -----------------------------------------

    // The child of the root that holds `xid` (its frame), or xid itself.
    xcb_window_t topLevelOf(xcb_window_t xid)
    {
        if (xid == frontXid && frontFrame != 0)
            return frontFrame;
        xcb_window_t current = xid;
        for (int depth = 0; depth < 8; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(conn, xcb_query_tree(conn, current), nullptr));
            if (!tree)
                return xid;
            if (tree->parent == root || tree->parent == XCB_NONE)
                break;
            current = tree->parent;
        }
        frontXid = xid;
        frontFrame = current;
        return current;
    }

    BOOL keepBackdrop(HWND hBackdrop, HWND hWndFront)
    {
        Win *b = own(hBackdrop);
        Win *f = own(hWndFront);
        if (b == nullptr || f == nullptr)
            return 0;
        if (conn == nullptr) {
            // What Qt knows: the backdrop over the whole desktop.
            QWidget *backdrop = b->widget.data();
            if (const QScreen *screen = backdrop->screen())
                if (backdrop->geometry() != screen->virtualGeometry()) {
                    backdrop->setGeometry(screen->virtualGeometry());
                    return 1;
                }
            return 0;
        }
        const xcb_window_t bx = xidOf(b->widget.data());
        const xcb_window_t fx = xidOf(f->widget.data());
        if (bx == 0 || fx == 0)
            return 0;
        xcb_window_t frame = topLevelOf(fx);

        // One round trip for all the questions.
        const auto rootGeometryCookie = xcb_get_geometry(conn, root);
        const auto geometryCookie = xcb_get_geometry(conn, bx);
        const auto attributesCookie = xcb_get_window_attributes(conn, bx);
        const auto treeCookie = xcb_query_tree(conn, root);
        const auto frameGeometryCookie = xcb_get_geometry(conn, frame);
        Reply<xcb_get_geometry_reply_t> rootGeometry(
            xcb_get_geometry_reply(conn, rootGeometryCookie, nullptr));
        Reply<xcb_get_geometry_reply_t> frameGeometry(
            xcb_get_geometry_reply(conn, frameGeometryCookie, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(conn, geometryCookie, nullptr));
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(conn, attributesCookie, nullptr));
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, treeCookie, nullptr));
        if (!rootGeometry || !geometry || !attributes || !tree)
            return 0;

        BOOL changed = 0;
        // The root window spans every monitor, whatever their layout.
        if (geometry->x != 0 || geometry->y != 0 || geometry->width != rootGeometry->width ||
            geometry->height != rootGeometry->height || geometry->border_width != 0) {
            const std::uint32_t values[] = {0, 0, rootGeometry->width, rootGeometry->height, 0};
            xcb_configure_window(conn, bx,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                                     XCB_CONFIG_WINDOW_BORDER_WIDTH,
                                 values);
            changed = 1;
        }
        if (attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
            xcb_map_window(conn, bx);
            changed = 1;
        }
        // A hole where the front window's frame is: window managers that keep
        // every override-redirect window above their frames (mutter) would
        // otherwise hide the front window under the backdrop.
        bool holed = false;
        if (frameGeometry && frame != fx) {
            holed = true;
            QWidget *backdrop = b->widget.data();
            const qreal ratio = backdrop->devicePixelRatioF();
            const int border = frameGeometry->border_width;
            const QRect hole(QPoint(qRound((frameGeometry->x) / ratio),
                                    qRound((frameGeometry->y) / ratio)),
                             QSize(qRound((frameGeometry->width + 2 * border) / ratio),
                                   qRound((frameGeometry->height + 2 * border) / ratio)));
            const QRegion mask = QRegion(backdrop->rect()).subtracted(QRegion(hole));
            if (backdrop->mask() != mask) {
                backdrop->setMask(mask);
                changed = 1;
            }
        }

        // Stacking, bottom to top: the backdrop right below the front
        // window's frame, and nothing shown above either but our own.
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        int backdropAt = -1, frameAt = -1;
        const auto locate = [&] {
            for (int i = 0; i < count; ++i) {
                if (children[i] == bx)
                    backdropAt = i;
                else if (children[i] == frame)
                    frameAt = i;
            }
        };
        locate();
        if (frameAt < 0) {
            // Shown again, the window has a new frame (mutter, kwin and
            // xfwm4 make one each time they take a window on).
            frontXid = 0;
            frame = topLevelOf(fx);
            locate();
        }
        if (backdropAt < 0)
            return changed;
        std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>>
            above;
        for (int i = backdropAt + 1; i < count; ++i) {
            if (children[i] == frame || (children[i] & ~resourceMask) == ownBase)
                continue;
            above.emplace_back(xcb_get_window_attributes(conn, children[i]),
                               xcb_get_geometry(conn, children[i]));
        }
        bool foreignAbove = false;
        for (const auto &[attributesOf, geometryOf] : above) {
            Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(conn, attributesOf, nullptr));
            Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, geometryOf, nullptr));
            // Shown, and on the screen: window managers keep mapped 1x1
            // windows off screen (their EWMH check window at -100,-100).
            if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                g->x + g->width + 2 * g->border_width > 0 &&
                g->y + g->height + 2 * g->border_width > 0 && g->x < rootGeometry->width &&
                g->y < rootGeometry->height)
                foreignAbove = true;
        }
        // With the hole, the front window shows wherever its frame is stacked;
        // restacking the backdrop for it would only start a fight with a
        // window manager that keeps override-redirect windows on top.
        if (foreignAbove || (!holed && (frameAt < backdropAt || frameAt != backdropAt + 1))) {
            if (frameAt >= 0) {
                // Not the window manager's to refuse: the backdrop is ours alone.
                const std::uint32_t values[] = {frame, XCB_STACK_MODE_BELOW};
                xcb_configure_window(conn, bx,
                                     XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                     values);
            }
            if (foreignAbove || frameAt < 0) {
                // The front window is the window manager's to stack: ask it
                // to put it on top (EWMH restack, on the user's behalf).
                sendToRoot(fx, netRestackWindow, 2, XCB_NONE, XCB_STACK_MODE_ABOVE);
                const std::uint32_t top[] = {XCB_STACK_MODE_ABOVE};
                xcb_configure_window(conn, fx, XCB_CONFIG_WINDOW_STACK_MODE, top);
            }
            changed = 1;
        }
        if (changed)
            xcb_flush(conn);
        return changed;
    }

    BOOL keepOnDesktop(HWND hWnd)
    {
        Win *w = own(hWnd);
        if (w == nullptr || conn == nullptr)
            return 0;
        const xcb_window_t xid = xidOf(w->widget.data());
        if (xid == 0)
            return 0;
        const auto desktopCookie =
            xcb_get_property(conn, 0, xid, netWmDesktop, XCB_ATOM_CARDINAL, 0, 1);
        const auto currentCookie =
            xcb_get_property(conn, 0, root, netCurrentDesktop, XCB_ATOM_CARDINAL, 0, 1);
        const auto stateCookie = xcb_get_property(conn, 0, xid, netWmState, XCB_ATOM_ATOM, 0, 64);
        Reply<xcb_get_property_reply_t> desktop(
            xcb_get_property_reply(conn, desktopCookie, nullptr));
        Reply<xcb_get_property_reply_t> current(
            xcb_get_property_reply(conn, currentCookie, nullptr));
        Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(conn, stateCookie, nullptr));

        const auto first = [](const Reply<xcb_get_property_reply_t> &r, std::uint32_t fallback) {
            if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
                return fallback;
            std::uint32_t value = 0;
            std::memcpy(&value, xcb_get_property_value(r.get()), sizeof value);
            return value;
        };
        BOOL changed = 0;
        const std::uint32_t on = first(desktop, kAllDesktops);
        if (on != kAllDesktops && on != first(current, on)) {
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xid, netWmDesktop, XCB_ATOM_CARDINAL,
                                32, 1, &kAllDesktops);
            sendToRoot(xid, netWmDesktop, kAllDesktops, 2);
            changed = 1;
        }
        bool above = false, below = false, shaded = false;
        if (state && state->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(state.get()));
            const int n = xcb_get_property_value_length(state.get()) / 4;
            for (int i = 0; i < n; ++i) {
                above = above || atoms[i] == netWmStateAbove;
                below = below || atoms[i] == netWmStateBelow;
                shaded = shaded || atoms[i] == netWmStateShaded;
            }
        }
        constexpr std::uint32_t kRemove = 0, kAdd = 1;
        if (below || shaded) {
            sendToRoot(xid, netWmState, kRemove, below ? netWmStateBelow : netWmStateShaded,
                       below && shaded ? netWmStateShaded : 0, 2);
            changed = 1;
        }
        if (!above && w->topmost) {
            sendToRoot(xid, netWmState, kAdd, netWmStateAbove, 0, 2);
            changed = 1;
        }
        if (changed)
            xcb_flush(conn);
        return changed;
    }
};

X11WindowSystem::X11WindowSystem() : d(std::make_unique<Impl>()) {}

X11WindowSystem::~X11WindowSystem() = default;

bool X11WindowSystem::hasX11() const
{
    return d->conn != nullptr;
}

HWND X11WindowSystem::windowHandle(QWidget *widget)
{
    if (widget == nullptr)
        return 0;
    widget = widget->window();
    if (auto it = d->byWidget.find(widget); it != d->byWidget.end())
        return it->second;
    return d->registerWidget(widget);
}

QWidget *X11WindowSystem::widgetOf(HWND hWnd) const
{
    auto it = d->wins.find(hWnd);
    return it == d->wins.end() ? nullptr : it->second.widget.data();
}

void X11WindowSystem::waitForWindowManager(HWND hWnd)
{
    d->waitForWindowManager(hWnd);
}

LONG X11WindowSystem::GetWindowLongA(HWND hWnd, int nIndex)
{
    Impl::Win *w = d->own(hWnd);
    if (w == nullptr || nIndex != GWL_STYLE)
        return 0;
    return w->style | (w->widget->isVisible() ? WS_VISIBLE : 0);
}

LONG X11WindowSystem::SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong)
{
    Impl::Win *w = d->own(hWnd);
    if (w == nullptr || nIndex != GWL_STYLE)
        return 0;
    const LONG previous = w->style | (w->widget->isVisible() ? WS_VISIBLE : 0);
    w->style = dwNewLong & ~WS_VISIBLE;
    d->apply(*w);
    return previous;
}

HWND X11WindowSystem::SetParent(HWND hWndChild, HWND hWndNewParent)
{
    Impl::Win *w = d->own(hWndChild);
    if (w == nullptr || hWndChild == hWndNewParent ||
        (hWndNewParent != 0 && d->own(hWndNewParent) == nullptr))
        return 0;
    const HWND previous = w->parent;
    w->parent = hWndNewParent;
    d->applyX(*w);
    if (hWndNewParent != 0)
        if (QWidget *parent = d->own(hWndNewParent)->widget.data())
            if (w->widget->screen() != parent->screen() && parent->screen() != nullptr)
                w->widget->setScreen(parent->screen());
    return previous;
}

BOOL X11WindowSystem::SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy,
                                   UINT uFlags)
{
    Impl::Win *w = d->own(hWnd);
    if (w == nullptr)
        return 0;
    if (hWndInsertAfter == HWND_TOPMOST || hWndInsertAfter == HWND_NOTOPMOST) {
        w->topmost = hWndInsertAfter == HWND_TOPMOST;
        d->apply(*w);
    }
    if ((uFlags & SWP_NOMOVE) == 0)
        w->widget->move(x, y);
    if ((uFlags & SWP_NOSIZE) == 0)
        w->widget->resize(cx, cy);
    return 1;
}

HWND X11WindowSystem::GetForegroundWindow()
{
    return d->foreground();
}

DWORD X11WindowSystem::GetWindowThreadProcessId(HWND hWnd, DWORD *lpdwProcessId)
{
    if (lpdwProcessId != nullptr)
        *lpdwProcessId = d->processOf(hWnd);
    return d->threadOf(hWnd);
}

BOOL X11WindowSystem::AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach)
{
    if (idAttach == 0 || idAttachTo == 0 || idAttach == idAttachTo)
        return 0;
    if (fAttach != 0) {
        d->attachedFrom = idAttach;
        d->attachedTo = idAttachTo;
    } else if (d->attachedFrom == idAttach && d->attachedTo == idAttachTo) {
        d->attachedFrom = d->attachedTo = 0;
    }
    return 1;
}

BOOL X11WindowSystem::SetForegroundWindow(HWND hWnd)
{
    return d->activate(hWnd);
}

BOOL X11WindowSystem::IsIconic(HWND hWnd)
{
    Impl::Win *w = d->find(hWnd);
    if (w == nullptr)
        return 0;
    if (d->conn != nullptr) {
        // The window manager's word, not Qt's, which lags behind it.
        const xcb_window_t xid = d->xidOf(hWnd);
        if (xid != 0)
            return d->cardinal(xid, d->wmState, d->wmState) == kIconicState;
    }
    return !w->widget.isNull() && w->widget->isMinimized();
}

BOOL X11WindowSystem::ShowWindow(HWND hWnd, int nCmdShow)
{
    Impl::Win *w = d->own(hWnd);
    if (w == nullptr)
        return 0;
    QWidget *widget = w->widget.data();
    const BOOL wasVisible = widget->isVisible();
    switch (nCmdShow) {
    case SW_HIDE:
        widget->hide();
        break;
    case SW_SHOWNORMAL:
        widget->showNormal();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        widget->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        widget->showMaximized();
        break;
    case SW_RESTORE:
        if (widget->isMinimized() || IsIconic(hWnd))
            widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
        else
            widget->setWindowState(widget->windowState() & ~Qt::WindowMaximized);
        widget->show();
        break;
    default:
        if (!wasVisible)
            widget->show();
        break;
    }
    return wasVisible;
}

BOOL X11WindowSystem::IsWindow(HWND hWnd)
{
    Impl::Win *w = d->find(hWnd);
    if (w == nullptr)
        return 0;
    if (w->foreign != 0)
        return d->exists(w->foreign);
    return !w->widget.isNull();
}

HMENU X11WindowSystem::GetSystemMenu(HWND hWnd, BOOL bRevert)
{
    if (IsWindow(hWnd) == 0)
        return 0;
    Impl::Win *w = d->find(hWnd);
    if (bRevert != 0) {
        d->menus[w->menu] = defaultSystemMenu();
        if (Impl::Win *mine = d->own(hWnd))
            d->applyX(*mine);
    }
    return w->menu;
}

BOOL X11WindowSystem::GetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition,
                                       MENUITEMINFOA *lpmii)
{
    auto menu = d->menus.find(hMenu);
    return menu == d->menus.end() ? 0 : getMenuItemInfo(menu->second, uItem, fByPosition, lpmii);
}

BOOL X11WindowSystem::SetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition,
                                       const MENUITEMINFOA *lpmii)
{
    // The close function follows the menu at once; the frame follows on the
    // next repaint (WM_NCACTIVATE).
    auto menu = d->menus.find(hMenu);
    return menu == d->menus.end() ? 0 : setMenuItemInfo(menu->second, uItem, fByPosition, lpmii);
}

LRESULT X11WindowSystem::SendMessageA(HWND hWnd, UINT Msg, WPARAM, LPARAM)
{
    if (Msg != WM_NCACTIVATE)
        return 0;
    if (Impl::Win *w = d->own(hWnd)) {
        d->applyX(*w);
        return 1;
    }
    return 0;
}

void X11WindowSystem::AllowInputGrab(HWND hWnd)
{
    Impl::Win *w = d->own(hWnd);
    if (w == nullptr || d->conn == nullptr || d->xwaylandMayGrab == 0)
        return;
    const xcb_window_t xid = Impl::xidOf(w->widget.data());
    if (xid == 0)
        return;
    d->sendToRoot(xid, d->xwaylandMayGrab, 1);
    xcb_flush(d->conn);
}

GrabResult X11WindowSystem::GrabInput(HWND hWnd)
{
    return d->grab(hWnd);
}

bool X11WindowSystem::InputGrabbed()
{
    return d->grabbed();
}

void X11WindowSystem::ReleaseInput()
{
    d->release();
}

BOOL X11WindowSystem::KeepBackdrop(HWND hBackdrop, HWND hWndFront)
{
    return d->keepBackdrop(hBackdrop, hWndFront);
}

BOOL X11WindowSystem::KeepOnDesktop(HWND hWnd)
{
    return d->keepOnDesktop(hWnd);
}

} // namespace zumbo::platform
