#include "platform/X11WindowSystemImpl.h"

namespace zumbo::platform {

X11WindowSystem::Impl::Impl()
{
    if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        conn = x11->connection();
    }
    if (conn == nullptr) {
        return;
    }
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
                           "_NET_WM_STATE_FULLSCREEN",
                           "_NET_WM_STATE_HIDDEN"};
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
                             &netWmStateFullscreen,
                             &netWmStateHidden};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        cookies[i] =
            xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    }
    // XWayland: its extension says so from version 23.1 on; before, the
    // session's own variables do (a false guess costs a grab per Super key).
    constexpr char kXwayland[] = "XWAYLAND";
    const xcb_query_extension_cookie_t xwaylandCookie =
        xcb_query_extension(conn, sizeof kXwayland - 1, kXwayland);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn, cookies[i], nullptr));
        *targets[i] = r ? r->atom : 0;
    }
    Reply<xcb_query_extension_reply_t> xwaylandReply(
        xcb_query_extension_reply(conn, xwaylandCookie, nullptr));
    xwayland = (xwaylandReply && xwaylandReply->present != 0) ||
               !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
               qgetenv("XDG_SESSION_TYPE") == "wayland";
    superRegrab.setInterval(kSuperRegrabMs);
    superRegrab.setTimerType(Qt::PreciseTimer);
    QObject::connect(&superRegrab, &QTimer::timeout, this, [this] { regrabKeyboard(); });
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11WindowSystem::Impl::~Impl()
{
    if (conn == nullptr) {
        return;
    }
    unwatchLock();
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (barrierWindow != 0) {
        xcb_destroy_window(conn, barrierWindow);
        xcb_flush(conn);
    }
}

X11WindowSystem::X11WindowSystem() : d(std::make_unique<Impl>()) {}

X11WindowSystem::~X11WindowSystem() = default;

HWND X11WindowSystem::windowHandle(QWidget *widget)
{
    if (widget == nullptr) {
        return 0;
    }
    widget = widget->window();
    if (auto it = d->byWidget.find(widget); it != d->byWidget.end()) {
        return it->second;
    }
    return d->registerWidget(widget);
}

void X11WindowSystem::waitForWindowManager(HWND hWnd)
{
    d->waitForWindowManager(hWnd);
}

LONG X11WindowSystem::GetWindowLongA(HWND hWnd, int nIndex)
{
    Impl::Win *w = d->own(hWnd);
    if (w == nullptr || nIndex != GWL_STYLE) {
        return 0;
    }
    return w->style | (w->widget->isVisible() ? WS_VISIBLE : 0);
}

LONG X11WindowSystem::SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong)
{
    Impl::Win *w = d->own(hWnd);
    if (w == nullptr || nIndex != GWL_STYLE) {
        return 0;
    }
    const LONG previous = w->style | (w->widget->isVisible() ? WS_VISIBLE : 0);
    w->style = dwNewLong & ~WS_VISIBLE;
    d->apply(*w);
    return previous;
}

HWND X11WindowSystem::SetParent(HWND hWndChild, HWND hWndNewParent)
{
    Impl::Win *w = d->own(hWndChild);
    if (w == nullptr || hWndChild == hWndNewParent ||
        (hWndNewParent != 0 && d->own(hWndNewParent) == nullptr)) {
        return 0;
    }
    const HWND previous = w->parent;
    w->parent = hWndNewParent;
    d->applyX(*w);
    if (hWndNewParent != 0) {
        if (QWidget *parent = d->own(hWndNewParent)->widget.data()) {
            if (w->widget->screen() != parent->screen() && parent->screen() != nullptr) {
                w->widget->setScreen(parent->screen());
            }
        }
    }
    return previous;
}

BOOL X11WindowSystem::SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy,
                                   UINT uFlags)
{
    Impl::Win *w = d->own(hWnd);
    if (w == nullptr) {
        return 0;
    }
    if (hWndInsertAfter == HWND_TOPMOST || hWndInsertAfter == HWND_NOTOPMOST) {
        w->topmost = hWndInsertAfter == HWND_TOPMOST;
        d->apply(*w);
    }
    if ((uFlags & SWP_NOMOVE) == 0) {
        w->widget->move(x, y);
    }
    if ((uFlags & SWP_NOSIZE) == 0) {
        w->widget->resize(cx, cy);
    }
    return 1;
}

bool X11WindowSystem::isWindow(HWND hWnd)
{
    Impl::Win *w = d->find(hWnd);
    if (w == nullptr) {
        return false;
    }
    if (w->foreign != 0) {
        return d->exists(w->foreign);
    }
    return !w->widget.isNull();
}

bool X11WindowSystem::bringToFront(HWND hWnd)
{
    // The usual case: one question and done. A minimised window that has
    // the focus stays as it is.
    if (d->foreground() == hWnd) {
        return true;
    }
    const bool asked = d->activate(hWnd);
    d->showRestored(hWnd);
    return asked;
}

bool X11WindowSystem::refuseClose(HWND hWnd, bool refuse)
{
    Impl::Win *w = d->own(hWnd);
    if (w == nullptr) {
        return false;
    }
    // The close function follows at once, and the frame's close button
    // with the hints.
    w->closeRefused = refuse;
    d->applyX(*w);
    return true;
}

void X11WindowSystem::allowInputGrab(HWND hWnd)
{
    Impl::Win *w = d->own(hWnd);
    if (w == nullptr || d->conn == nullptr || d->xwaylandMayGrab == 0) {
        return;
    }
    const xcb_window_t xid = Impl::xidOf(w->widget.data());
    if (xid == 0) {
        return;
    }
    d->sendToRoot(xid, d->xwaylandMayGrab, 1);
    xcb_flush(d->conn);
}

GrabResult X11WindowSystem::holdInput(HWND hWnd)
{
    return d->grab(hWnd);
}

bool X11WindowSystem::inputHeld()
{
    return d->grabbed();
}

void X11WindowSystem::releaseInput()
{
    d->release();
}

bool X11WindowSystem::coverScreens(HWND hBackdrop, HWND hWndFront)
{
    return d->keepBackdrop(hBackdrop, hWndFront);
}

bool X11WindowSystem::keepOnDesktop(HWND hWnd)
{
    return d->keepOnDesktop(hWnd);
}

void X11WindowSystem::watchLock(HWND hWndFront, HWND hBackdrop, LockObserver *observer)
{
    d->watchLock(hWndFront, hBackdrop, observer);
}

void X11WindowSystem::unwatchLock()
{
    d->unwatchLock();
}

} // namespace zumbo::platform
