/*
 * Holds the keyboard and pointer for one window at a time and tracks each half in its own flag.
 * grab() asks the server for both and records the answers, watchGrab() clears flags when an event
 * points to a loss, and grabbed() reads them without asking. Under XWayland, pressing and
 * releasing a Super key also leads to the keyboard being asked for again. release() gives
 * everything back and forgets the window.
 */
#include "platform/X11WindowSystemImpl.h"

#include <algorithm>

namespace zumbo::platform {

void X11WindowSystem::Impl::watchGrab(const xcb_generic_event_t *event)
{
    if (xwayland) {
        watchSuper(event);
    }
    switch (event->response_type & 0x7f) {
    // Losing focus, or gaining it with mode Ungrab, ends the keyboard half; a focus-in of another
    // mode changes nothing. The pointer flag stays, as focus tells nothing about it.
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
        if (focus->event == grabWindow && ((event->response_type & 0x7f) == XCB_FOCUS_OUT ||
                                           focus->mode == XCB_NOTIFY_MODE_UNGRAB)) {
            keyboardGrabbed = false;
        }
        break;
    }
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window == grabWindow) {
            keyboardGrabbed = pointerGrabbed = false;
        }
        break;
    case XCB_REPARENT_NOTIFY:
        if (reinterpret_cast<const xcb_reparent_notify_event_t *>(event)->window == frontXid) {
            frontXid = frontFrame = 0;
        }
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // The server may still hold the grab after a state change. Clearing the flags makes
        // grabbed() report false until grab() has asked again.
        if (notify->window == grabWindow &&
            (notify->atom == netWmState || notify->atom == wmState)) {
            keyboardGrabbed = pointerGrabbed = false;
        }
        break;
    }
    default:
        break;
    }
}

void X11WindowSystem::Impl::watchSuper(const xcb_generic_event_t *event)
{
    const std::uint8_t type = event->response_type & 0x7f;
    // The cached Super keycodes are only marked stale here; the next key event reads them anew.
    if (type == XCB_MAPPING_NOTIFY) {
        superKeysRead = false;
        return;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return;
    }
    if (!superKeysRead) {
        superKeysRead = true;
        superKeys.clear();
        Reply<xcb_get_modifier_mapping_reply_t> mapping(
            xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr));
        if (mapping) {
            // Eight rows, Shift to Mod5; Mod4 is the seventh.
            constexpr int kMod4Row = 6;
            // The rows lie end to end: with 4 keycodes per modifier, Mod4 takes indexes 24 to 27.
            // A zero marks an unused slot.
            const int perModifier = mapping->keycodes_per_modifier;
            const xcb_keycode_t *keys = xcb_get_modifier_mapping_keycodes(mapping.get());
            for (int i = 0; i < perModifier; ++i) {
                if (keys[kMod4Row * perModifier + i] != 0) {
                    superKeys.push_back(keys[kMod4Row * perModifier + i]);
                }
            }
        }
    }
    const xcb_keycode_t key = reinterpret_cast<const xcb_key_press_event_t *>(event)->detail;
    if (std::find(superKeys.begin(), superKeys.end(), key) == superKeys.end()) {
        return;
    }
    if (type == XCB_KEY_PRESS) {
        // Key repeat sends more presses while Super is held; starting again on each would keep
        // putting off the next timeout.
        if (!superRegrab.isActive() && keyboardGrabbed) {
            superRegrab.start();
        }
        return;
    }
    superRegrab.stop();
    regrabKeyboard();
}

void X11WindowSystem::Impl::regrabKeyboard()
{
    if (conn == nullptr || grabWindow == 0 || !keyboardGrabbed) {
        superRegrab.stop();
        return;
    }
    const xcb_grab_keyboard_cookie_t cookie = xcb_grab_keyboard(
        conn, 1, grabWindow, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Nobody waits for the answer, so keyboardGrabbed keeps its value whatever the server decides.
    xcb_discard_reply(conn, cookie.sequence);
    xcb_flush(conn);
}

GrabResult X11WindowSystem::Impl::grab(HWND hWnd)
{
    Win *w = own(hWnd);
    if (conn == nullptr) {
        return GrabResult::Failed; // no X server, no grab to be had
    }
    const xcb_window_t xid = w != nullptr ? xidOf(w->widget.data()) : 0;
    if (xid == 0) {
        return GrabResult::NotViewable;
    }
    // The flags describe grabWindow, so they must not carry over to a different or re-created X
    // window.
    if (xid != grabWindow) {
        keyboardGrabbed = pointerGrabbed = false;
        grabWindow = xid;
    }
    // Asked again even when held: the answer confirms that it still is.
    const xcb_grab_keyboard_cookie_t keyboard =
        xcb_grab_keyboard(conn, 1, xid, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    const std::uint16_t pointerEvents =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    const xcb_grab_pointer_cookie_t pointer =
        xcb_grab_pointer(conn, 1, xid, pointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         root, XCB_NONE, XCB_CURRENT_TIME);
    // Both requests went out before this first wait, so the two answers cost one round trip.
    Reply<xcb_grab_keyboard_reply_t> k(xcb_grab_keyboard_reply(conn, keyboard, nullptr));
    Reply<xcb_grab_pointer_reply_t> p(xcb_grab_pointer_reply(conn, pointer, nullptr));
    // A missing reply counts as frozen, so it can never pass for a grant.
    const std::uint8_t kStatus = k ? k->status : std::uint8_t{XCB_GRAB_STATUS_FROZEN};
    const std::uint8_t pStatus = p ? p->status : std::uint8_t{XCB_GRAB_STATUS_FROZEN};
    // Half a grab is kept: the rest is asked for again on the next try.
    keyboardGrabbed = kStatus == XCB_GRAB_STATUS_SUCCESS;
    pointerGrabbed = pStatus == XCB_GRAB_STATUS_SUCCESS;
    if (keyboardGrabbed && pointerGrabbed) {
        return GrabResult::Granted;
    }
    // Not viewable wins over other refusals: a keyboard held elsewhere with a pointer refused as
    // not viewable gives NotViewable.
    if (kStatus == XCB_GRAB_STATUS_NOT_VIEWABLE || pStatus == XCB_GRAB_STATUS_NOT_VIEWABLE) {
        return GrabResult::NotViewable;
    }
    return GrabResult::HeldElsewhere;
}

bool X11WindowSystem::Impl::grabbed()
{
    // Losses show as events (here and on the lock's watch); the lock's
    // periodic check confirms the grab with the server for any that do not.
    return keyboardGrabbed && pointerGrabbed;
}

void X11WindowSystem::Impl::release()
{
    // Stopped ahead of the early return, so no later timeout asks for the keyboard again.
    superRegrab.stop();
    if (conn == nullptr || grabWindow == 0) {
        return;
    }
    xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
    xcb_flush(conn);
    keyboardGrabbed = pointerGrabbed = false;
    grabWindow = 0;
}

} // namespace zumbo::platform
