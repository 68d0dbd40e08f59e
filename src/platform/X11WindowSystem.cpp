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
    for (std::size_t i = 0; i < std::size(names); ++i) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn, cookies[i], nullptr));
        *targets[i] = r ? r->atom : 0;
    }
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

bool X11WindowSystem::hasX11() const
{
    return d->conn != nullptr;
}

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

HWND X11WindowSystem::GetForegroundWindow()
{
    return d->foreground();
}

DWORD X11WindowSystem::GetWindowThreadProcessId(HWND hWnd, DWORD *lpdwProcessId)
{
    if (lpdwProcessId != nullptr) {
        *lpdwProcessId = d->processOf(hWnd);
    }
    return d->threadOf(hWnd);
}

BOOL X11WindowSystem::AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach)
{
    if (idAttach == 0 || idAttachTo == 0 || idAttach == idAttachTo) {
        return 0;
    }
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
    if (w == nullptr) {
        return 0;
    }
    if (d->conn != nullptr) {
        // The window manager's word, not Qt's, which lags behind it.
        const xcb_window_t xid = d->xidOf(hWnd);
        if (xid != 0) {
            return d->cardinal(xid, d->wmState, d->wmState) == kIconicState;
        }
    }
    return !w->widget.isNull() && w->widget->isMinimized();
}

BOOL X11WindowSystem::ShowWindow(HWND hWnd, int nCmdShow)
{
    Impl::Win *w = d->own(hWnd);
    if (w == nullptr) {
        return 0;
    }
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
        if (widget->isMinimized() || IsIconic(hWnd)) {
            widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
        } else {
            widget->setWindowState(widget->windowState() & ~Qt::WindowMaximized);
        }
        widget->show();
        break;
    default:
        if (!wasVisible) {
            widget->show();
        }
        break;
    }
    return wasVisible;
}

BOOL X11WindowSystem::IsWindow(HWND hWnd)
{
    Impl::Win *w = d->find(hWnd);
    if (w == nullptr) {
        return 0;
    }
    if (w->foreign != 0) {
        return d->exists(w->foreign);
    }
    return !w->widget.isNull();
}

HMENU X11WindowSystem::GetSystemMenu(HWND hWnd, BOOL bRevert)
{
    if (IsWindow(hWnd) == 0) {
        return 0;
    }
    Impl::Win *w = d->find(hWnd);
    if (bRevert != 0) {
        d->menus[w->menu] = defaultSystemMenu();
        if (Impl::Win *mine = d->own(hWnd)) {
            d->applyX(*mine);
        }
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
    if (Msg != WM_NCACTIVATE) {
        return 0;
    }
    if (Impl::Win *w = d->own(hWnd)) {
        d->applyX(*w);
        return 1;
    }
    return 0;
}

void X11WindowSystem::AllowInputGrab(HWND hWnd)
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

void X11WindowSystem::WatchLock(HWND hWndFront, HWND hBackdrop, LockObserver *observer)
{
    d->watchLock(hWndFront, hBackdrop, observer);
}

void X11WindowSystem::UnwatchLock()
{
    d->unwatchLock();
}

} // namespace zumbo::platform
