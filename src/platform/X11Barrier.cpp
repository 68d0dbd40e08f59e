/*
 * Holds the program back until the window manager has caught up with its requests. For a visible
 * window, the wait compares the state properties on the server with the state last requested;
 * otherwise a frame-extents request on a private window serves as a round trip. The event filter
 * spots the X events that matter and ends the running wait loop through wake(), sharing
 * barrierWindow, barrierAnswered and watchedWindow with the waiting side.
 */
#include "platform/X11WindowSystemImpl.h"

namespace zumbo::platform {

bool X11WindowSystem::Impl::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // Comes before the early return below, so the loss of a grab is noticed even when no wait has
    // ever been started.
    if (grabWindow != 0) {
        watchGrab(event);
    }
    if (barrierWindow == 0 && watchedWindow == 0) {
        return false;
    }
    // The mask drops the top bit, which marks events another client sent with SendEvent, so those
    // match as well.
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (notify->window == barrierWindow && notify->atom == netFrameExtents) {
            barrierAnswered = true;
            wake();
            return true;
        }
        if (notify->window == watchedWindow) {
            wake();
        }
        break;
    }
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<xcb_map_notify_event_t *>(event)->window == watchedWindow) {
            wake();
        }
        break;
    default:
        break;
    }
    return false;
}

void X11WindowSystem::Impl::wake()
{
    if (waitLoop != nullptr) {
        waitLoop->quit();
    }
}

void X11WindowSystem::Impl::barrier(const QDeadlineTimer &deadline)
{
    if (netRequestFrameExtents == 0) {
        return;
    }
    if (barrierWindow == 0) {
        barrierWindow = xcb_generate_id(conn);
        // Never mapped, so never managed: the window manager answers for it
        // as for a window about to appear.
        const std::uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, barrierWindow, root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          values);
    }
    // Cleared before the request goes out, so an answer to an earlier barrier cannot end this one.
    // The flush matters too: xcb buffers requests, and an unsent one would leave the wait running
    // to its deadline.
    barrierAnswered = false;
    sendToRoot(barrierWindow, netRequestFrameExtents, 0);
    xcb_flush(conn);
    waitUntil([this] { return barrierAnswered; }, deadline);
    // Deliver what the window system reported before the answer.
    QCoreApplication::processEvents();
}

bool X11WindowSystem::Impl::managedAndShown(xcb_window_t xid)
{
    // WM_STATE is set by the window manager, and 0 is its Withdrawn value. The map state is
    // checked as well because viewable also requires every ancestor, such as the manager's frame,
    // to be mapped.
    if (cardinal(xid, wmState, wmState) == 0) {
        return false;
    }
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, xid), nullptr));
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

Qt::WindowStates X11WindowSystem::Impl::reportedState(xcb_window_t xid)
{
    Qt::WindowStates state = Qt::WindowNoState;
    if (cardinal(xid, wmState, wmState) == kIconicState) {
        state |= Qt::WindowMinimized;
    }
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, xid, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr));
    bool vert = false, horz = false;
    if (r && r->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r.get()));
        // The length is in bytes and each atom takes four: 12 bytes are 3 atoms.
        const int n = xcb_get_property_value_length(r.get()) / 4;
        for (int i = 0; i < n; ++i) {
            vert = vert || atoms[i] == netWmStateMaxVert;
            horz = horz || atoms[i] == netWmStateMaxHorz;
            if (atoms[i] == netWmStateFullscreen) {
                state |= Qt::WindowFullScreen;
            }
        }
    }
    // Maximised needs both directions; a window carrying only the vertical atom counts as not
    // maximised.
    if (vert && horz) {
        state |= Qt::WindowMaximized;
    }
    return state;
}

void X11WindowSystem::Impl::waitForWindowManager(HWND hWnd)
{
    QCoreApplication::processEvents();
    if (conn == nullptr || !windowManagerRunning()) {
        return;
    }
    const QDeadlineTimer deadline(kWindowManagerTimeoutMs);
    Win *w = own(hWnd);
    QWidget *widget = w != nullptr ? w->widget.data() : nullptr;
    const xcb_window_t xid = widget != nullptr ? xidOf(widget) : 0;
    // With no X window or a hidden widget there is no state to compare, so only the round trip is
    // made.
    if (xid == 0 || !widget->isVisible()) {
        barrier(deadline);
        return;
    }
    watchedWindow = xid;
    waitUntil(
        [&] {
            // Looked up afresh on each check, because events processed during the wait can destroy
            // the widget; the wait then ends at once.
            Win *live = own(hWnd);
            return live == nullptr ||
                   (managedAndShown(xid) && reportedState(xid) == live->requested);
        },
        deadline);
    watchedWindow = 0;
    // Qt's own reading of what the window manager reported.
    QCoreApplication::processEvents();
}

} // namespace zumbo::platform
