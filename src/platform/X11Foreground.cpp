/*
 * Finds the window in front, brings a registered window forward and undoes minimising, through the
 * X server when there is a connection and through Qt alone when conn is null. Handles are turned
 * into X window ids on every call, because a widget's native window can be re-created under the
 * same handle. Windows of other programs have a handle but no widget, so the widget checks pass
 * over them.
 */
#include "platform/X11WindowSystemImpl.h"

namespace zumbo::platform {

HWND X11WindowSystem::Impl::foreground()
{
    if (conn == nullptr) {
        QWidget *active = QApplication::activeWindow();
        if (active == nullptr) {
            return 0;
        }
        auto it = byWidget.find(active);
        return it != byWidget.end() ? it->second : 0;
    }
    // The active window may be another program's; handleOfXid() then gives it a handle of its own
    // on first sight.
    return handleOfXid(cardinal(root, netActiveWindow, XCB_ATOM_WINDOW));
}

bool X11WindowSystem::Impl::activate(HWND hWnd)
{
    Win *w = find(hWnd);
    if (w == nullptr) {
        return false;
    }
    QWidget *widget = w->widget.data();
    if (widget != nullptr && !widget->isVisible()) {
        return false;
    }
    if (conn == nullptr) {
        if (widget == nullptr) {
            return false;
        }
        widget->raise();
        widget->activateWindow();
        return true;
    }
    const xcb_window_t xid = xidOf(hWnd);
    if (xid == 0 || !exists(xid)) {
        return false;
    }
    // Source 2 (on the user's behalf) gets past focus-stealing prevention.
    sendToRoot(xid, netActiveWindow, 2, XCB_CURRENT_TIME,
               cardinal(root, netActiveWindow, XCB_ATOM_WINDOW));
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(conn, xid, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_flush(conn);
    return true;
}

bool X11WindowSystem::Impl::iconic(HWND hWnd)
{
    Win *w = find(hWnd);
    if (w == nullptr) {
        return false;
    }
    if (conn != nullptr) {
        // The window manager's word, not Qt's, which lags behind it.
        const xcb_window_t xid = xidOf(hWnd);
        if (xid != 0) {
            return cardinal(xid, wmState, wmState) == kIconicState;
        }
    }
    return !w->widget.isNull() && w->widget->isMinimized();
}

void X11WindowSystem::Impl::showRestored(HWND hWnd)
{
    Win *w = own(hWnd);
    if (w == nullptr) {
        return;
    }
    QWidget *widget = w->widget.data();
    if (widget->isMinimized() || iconic(hWnd)) {
        // Clears the minimised bit alone, so a window that was maximised before comes back
        // maximised.
        widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
    }
    if (!widget->isVisible()) {
        widget->show();
    }
}

} // namespace zumbo::platform
