/*
 * Answers who has the focus and which client or process owns a window, and asks for a window to be
 * activated. With an X connection the answers come from root and window properties and from the
 * layout of X resource IDs; without one, Qt and the program's own process ID stand in. The thread
 * values matter to activate(), which compares attachedTo with ownBase to choose how the request is
 * presented.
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
    // A window of another client gets a handle here on first sight, since handleOfXid() registers
    // XIDs it does not know.
    return handleOfXid(cardinal(root, netActiveWindow, XCB_ATOM_WINDOW));
}

DWORD X11WindowSystem::Impl::threadOf(HWND hWnd)
{
    Win *w = find(hWnd);
    if (w == nullptr) {
        return 0;
    }
    if (conn == nullptr) {
        return w->widget.isNull() ? 0 : static_cast<DWORD>(::getpid());
    }
    const xcb_window_t xid = xidOf(hWnd);
    if (!w->widget.isNull()) {
        return ownBase; // created on our connection, whether or not it has an X window yet
    }
    if (!exists(xid)) {
        return 0;
    }
    // Clearing the per-client bits leaves the base shared by all of a client's windows: with a
    // mask of 0x1fffff, 0x3a00007 gives 0x3a00000.
    return xid & ~resourceMask;
}

DWORD X11WindowSystem::Impl::processOf(HWND hWnd)
{
    Win *w = find(hWnd);
    if (w == nullptr) {
        return 0;
    }
    if (!w->widget.isNull()) {
        return static_cast<DWORD>(::getpid());
    }
    return cardinal(xidOf(hWnd), netWmPid, XCB_ATOM_CARDINAL);
}

BOOL X11WindowSystem::Impl::activate(HWND hWnd)
{
    Win *w = find(hWnd);
    if (w == nullptr) {
        return 0;
    }
    QWidget *widget = w->widget.data();
    // A null widget passes this test, so another client's window can still be activated over X.
    if (widget != nullptr && !widget->isVisible()) {
        return 0;
    }
    if (conn == nullptr) {
        if (widget == nullptr) {
            return 0;
        }
        widget->raise();
        widget->activateWindow();
        return 1;
    }
    const xcb_window_t xid = xidOf(hWnd);
    if (xid == 0 || !exists(xid)) {
        return 0;
    }
    // Source 2 (on the user's behalf) gets past focus-stealing prevention;
    // that is what an input attachment to the foreground owner grants.
    const bool attached = attachedFrom != 0 && attachedTo == ownBase;
    sendToRoot(xid, netActiveWindow, attached ? 2 : 1, XCB_CURRENT_TIME,
               cardinal(root, netActiveWindow, XCB_ATOM_WINDOW));
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(conn, xid, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_flush(conn);
    return 1;
}

} // namespace zumbo::platform
