#include "platform/X11WindowSystemImpl.h"

#include <algorithm>
#include <string>

// Watching the lock as screen lockers do: the root's substructure (every map,
// restack and reparent of its children, override-redirect ones included), the
// root's own properties and size, the window manager's selection, and our
// two windows' focus, mapping, visibility and state. Nothing is polled: the
// connection's socket wakes the UI thread when the server has something to
// say, and one look at the lock answers a whole batch of events.

namespace zumbo::platform {

namespace {

constexpr std::uint32_t kXkF4 = 0xFFC1; // the F4 keysym
constexpr std::uint16_t kChordModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
// The modifiers that do not change what a key means to the chord (Caps Lock,
// Num Lock, Scroll Lock and AltGr, wherever a keymap puts them); every
// combination of them gets a grab of its own, as the server matches
// modifiers exactly. Alt (Mod1) and Super (Mod4) make another chord.
constexpr std::uint16_t kLockModifiers[] = {XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_3,
                                            XCB_MOD_MASK_5};

constexpr std::uint32_t kRootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr std::uint32_t kFrontEvents =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE |
    XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
constexpr std::uint32_t kBackdropEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                          XCB_EVENT_MASK_VISIBILITY_CHANGE |
                                          XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;

xcb_atom_t intern(xcb_connection_t *conn, const char *name)
{
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return r ? r->atom : 0;
}

} // namespace

void X11WindowSystem::Impl::watchLock(HWND hWndFront, HWND hBackdrop, LockObserver *lockObserver)
{
    observer = lockObserver;
    watchFront = hWndFront;
    watchBackdrop = hBackdrop;
    if (conn == nullptr) {
        return; // offscreen: nothing else on the display to watch for
    }
    if (watchConn == nullptr) {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c) != 0) {
            xcb_disconnect(c);
            return; // the lock's periodic check still puts it back
        }
        watchConn = c;
        if (managerAtom == 0) {
            managerAtom = intern(conn, "MANAGER");
            netClientListStacking = intern(conn, "_NET_CLIENT_LIST_STACKING");
            // The screen Qt's root belongs to.
            int screen = 0;
            for (auto it = xcb_setup_roots_iterator(xcb_get_setup(conn)); it.rem != 0;
                 xcb_screen_next(&it), ++screen) {
                if (it.data->root == root) {
                    break;
                }
            }
            wmSelection = intern(conn, ("WM_S" + std::to_string(screen)).c_str());
        }
        const std::uint32_t mask[] = {kRootEvents};
        xcb_change_window_attributes(watchConn, root, XCB_CW_EVENT_MASK, mask);
        grabChord(true);
        watchNotifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(watchConn),
                                                          QSocketNotifier::Read);
        QObject::connect(watchNotifier.get(), &QSocketNotifier::activated, this,
                         [this] { readWatch(); });
    }
    selectedFront = selectedBackdrop = 0;
    selectOwnWindows();
    // Replies read above may have queued events the socket no longer shows.
    QMetaObject::invokeMethod(
        this, [this] { readWatch(); }, Qt::QueuedConnection);
}

void X11WindowSystem::Impl::unwatchLock()
{
    observer = nullptr;
    watchFront = watchBackdrop = 0;
    selectedFront = selectedBackdrop = 0;
    if (watchConn == nullptr) {
        return;
    }
    watchNotifier.reset();
    // Its grabs and event masks end with it.
    xcb_disconnect(watchConn);
    watchConn = nullptr;
    chordKeys.clear();
}

void X11WindowSystem::Impl::selectOwnWindows()
{
    if (watchConn == nullptr) {
        return;
    }
    Win *f = own(watchFront);
    Win *b = own(watchBackdrop);
    const xcb_window_t fx = f != nullptr ? xidOf(f->widget.data()) : 0;
    const xcb_window_t bx = b != nullptr ? xidOf(b->widget.data()) : 0;
    bool changed = false;
    if (fx != selectedFront && fx != 0) {
        const std::uint32_t mask[] = {kFrontEvents};
        xcb_change_window_attributes(watchConn, fx, XCB_CW_EVENT_MASK, mask);
        selectedFront = fx;
        changed = true;
    }
    if (bx != selectedBackdrop && bx != 0) {
        const std::uint32_t mask[] = {kBackdropEvents};
        xcb_change_window_attributes(watchConn, bx, XCB_CW_EVENT_MASK, mask);
        selectedBackdrop = bx;
        changed = true;
    }
    if (changed) {
        xcb_flush(watchConn);
    }
}

void X11WindowSystem::Impl::grabChord(bool grab)
{
    if (!grab) {
        for (const xcb_keycode_t key : chordKeys) {
            xcb_ungrab_key(watchConn, key, root, XCB_MOD_MASK_ANY);
        }
        chordKeys.clear();
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(watchConn);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        watchConn,
        xcb_get_keyboard_mapping(watchConn, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr));
    if (!mapping) {
        return;
    }
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    for (int k = 0; k < count; ++k) {
        // The first group, unshifted and shifted.
        for (int column = 0; column < std::min(perKey, 2); ++column) {
            if (syms[k * perKey + column] == kXkF4) {
                chordKeys.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + k));
                break;
            }
        }
    }
    constexpr unsigned kCombinations = 1u << std::size(kLockModifiers);
    for (const xcb_keycode_t key : chordKeys) {
        for (unsigned combination = 0; combination < kCombinations; ++combination) {
            std::uint16_t modifiers = kChordModifiers;
            for (std::size_t bit = 0; bit < std::size(kLockModifiers); ++bit) {
                if ((combination & (1u << bit)) != 0) {
                    modifiers |= kLockModifiers[bit];
                }
            }
            // Refused (another client holds the same grab): that client
            // gets the chord; Qt still sees it whenever we have the focus.
            xcb_grab_key(watchConn, 0, root, modifiers, key, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC);
        }
    }
    xcb_flush(watchConn);
}

bool X11WindowSystem::Impl::disturbs(const xcb_generic_event_t *event)
{
    switch (event->response_type & 0x7f) {
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
        if (focus->event != selectedFront) {
            return false;
        }
        if (focus->mode == XCB_NOTIFY_MODE_UNGRAB && focus->event == grabWindow) {
            keyboardGrabbed = false; // a keyboard grab ended: ours
        }
        return (event->response_type & 0x7f) == XCB_FOCUS_OUT ||
               focus->mode == XCB_NOTIFY_MODE_UNGRAB;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
        // The pointer crossing between our windows is play; a crossing
        // because a pointer grab ended means ours did.
        const auto *crossing = reinterpret_cast<const xcb_enter_notify_event_t *>(event);
        if (crossing->mode != XCB_NOTIFY_MODE_UNGRAB) {
            return false;
        }
        pointerGrabbed = false;
        return true;
    }
    case XCB_VISIBILITY_NOTIFY:
        return reinterpret_cast<const xcb_visibility_notify_event_t *>(event)->state !=
               XCB_VISIBILITY_UNOBSCURED;
    case XCB_UNMAP_NOTIFY: {
        const xcb_window_t window =
            reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window;
        if (window == selectedFront) {
            keyboardGrabbed = pointerGrabbed = false;
        }
        // A window going away uncovers nothing but ours.
        return window == selectedFront || window == selectedBackdrop ||
               (window == frontFrame && frontFrame != 0);
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (reparent->window == selectedFront) {
            frontXid = frontFrame = 0;
        }
        return true;
    }
    case XCB_DESTROY_NOTIFY:
        return frontFrame != 0 &&
               reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == frontFrame;
    case XCB_CREATE_NOTIFY:
        // Nothing shows until it is mapped.
        return false;
    case XCB_MAP_NOTIFY:
    case XCB_CONFIGURE_NOTIFY: // stacking, place and size, the root's size (RandR)
    case XCB_CIRCULATE_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
        return true;
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == root) {
            return notify->atom == netActiveWindow || notify->atom == netSupportingWmCheck ||
                   notify->atom == netCurrentDesktop || notify->atom == netClientListStacking;
        }
        return notify->window == selectedFront &&
               (notify->atom == netWmState || notify->atom == wmState ||
                notify->atom == netWmDesktop);
    }
    case XCB_CLIENT_MESSAGE: {
        // ICCCM: a new window manager announces that it owns WM_Sn.
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        return message->type == managerAtom && message->data.data32[1] == wmSelection;
    }
    default:
        return false;
    }
}

void X11WindowSystem::Impl::readWatch()
{
    if (watchConn == nullptr) {
        return;
    }
    bool disturbed = false;
    bool chord = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(watchConn)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
            chord = chord ||
                    ((key->state & kChordModifiers) == kChordModifiers &&
                     (key->state & (XCB_MOD_MASK_1 | XCB_MOD_MASK_4)) == 0 &&
                     std::find(chordKeys.begin(), chordKeys.end(), key->detail) != chordKeys.end());
        } else if (disturbs(event)) {
            disturbed = true;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(watchConn) != 0) {
        // The server is gone; Qt finds out too.
        watchNotifier.reset();
        xcb_disconnect(watchConn);
        watchConn = nullptr;
        return;
    }
    // Either call may end the watch or the program.
    LockObserver *told = observer;
    if (chord && told != nullptr) {
        told->emergencyChord();
        return;
    }
    if (disturbed && told != nullptr) {
        told->lockDisturbed();
    }
}

} // namespace zumbo::platform
