#include "platform/X11WindowSystemImpl.h"

namespace zumbo::platform {

xcb_window_t X11WindowSystem::Impl::topLevelOf(xcb_window_t xid)
{
    if (xid == frontXid && frontFrame != 0) {
        return frontFrame;
    }
    xcb_window_t current = xid;
    for (int depth = 0; depth < 8; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(conn, xcb_query_tree(conn, current), nullptr));
        if (!tree) {
            return xid;
        }
        if (tree->parent == root || tree->parent == XCB_NONE) {
            break;
        }
        current = tree->parent;
    }
    frontXid = xid;
    frontFrame = current;
    return current;
}

std::vector<X11WindowSystem::Impl::Shown>
X11WindowSystem::Impl::shownForeign(const xcb_window_t *children, int count, xcb_window_t bx,
                                    xcb_window_t frame, QSize screen)
{
    std::vector<Shown> shown;
    struct Asked
    {
        int at;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
    };
    std::vector<Asked> asked;
    for (int i = 0; i < count; ++i) {
        if (children[i] == bx || children[i] == frame || (children[i] & ~resourceMask) == ownBase) {
            continue;
        }
        asked.push_back(
            {i, xcb_get_window_attributes(conn, children[i]), xcb_get_geometry(conn, children[i])});
    }
    for (const Asked &q : asked) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(conn, q.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn, q.geometry, nullptr));
        // Shown, and on the screen: window managers keep mapped 1x1
        // windows off screen (their EWMH check window at -100,-100).
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE ||
            a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            continue;
        }
        const QRect rect(g->x, g->y, g->width + 2 * g->border_width,
                         g->height + 2 * g->border_width);
        if (rect.intersects(QRect(QPoint(0, 0), screen))) {
            shown.push_back({q.at, rect, a->override_redirect != 0});
        }
    }
    return shown;
}

bool X11WindowSystem::Impl::cutHole(QWidget *backdrop,
                                    const xcb_get_geometry_reply_t &frameGeometry, int frameAt,
                                    const std::vector<Shown> &shown)
{
    // Another client's window that would show in the hole (over the frame,
    // or override-redirect) is cut out of it: the backdrop covers it there,
    // and that part of the main window, for as long as it is up.
    const qreal ratio = backdrop->devicePixelRatioF();
    const auto logical = [ratio](const QRect &r) {
        return QRect(QPoint(qRound(r.x() / ratio), qRound(r.y() / ratio)),
                     QSize(qRound(r.width() / ratio), qRound(r.height() / ratio)));
    };
    const int border = frameGeometry.border_width;
    const QRect frameRect(frameGeometry.x, frameGeometry.y, frameGeometry.width + 2 * border,
                          frameGeometry.height + 2 * border);
    QRegion hole(logical(frameRect));
    for (const Shown &w : shown) {
        if ((w.at > frameAt || w.overrideRedirect) && w.rect.intersects(frameRect)) {
            hole -= QRegion(logical(w.rect));
        }
    }
    const QRegion mask = QRegion(backdrop->rect()).subtracted(hole);
    if (backdrop->mask() == mask) {
        return false;
    }
    backdrop->setMask(mask);
    return true;
}

bool X11WindowSystem::Impl::keepBackdrop(HWND hBackdrop, HWND hWndFront)
{
    Win *b = own(hBackdrop);
    Win *f = own(hWndFront);
    if (b == nullptr || f == nullptr || conn == nullptr) {
        return false; // without X, nothing to keep the cover against
    }
    const xcb_window_t bx = xidOf(b->widget.data());
    const xcb_window_t fx = xidOf(f->widget.data());
    if (bx == 0 || fx == 0) {
        return false;
    }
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
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(conn, geometryCookie, nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(conn, attributesCookie, nullptr));
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, treeCookie, nullptr));
    if (!rootGeometry || !geometry || !attributes || !tree) {
        return false;
    }

    bool changed = false;
    // The root window spans every monitor, whatever their layout.
    if (geometry->x != 0 || geometry->y != 0 || geometry->width != rootGeometry->width ||
        geometry->height != rootGeometry->height || geometry->border_width != 0) {
        const std::uint32_t values[] = {0, 0, rootGeometry->width, rootGeometry->height, 0};
        xcb_configure_window(conn, bx,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                             values);
        changed = true;
    }
    if (attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
        xcb_map_window(conn, bx);
        changed = true;
    }
    // Stacking, bottom to top.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    int backdropAt = -1, frameAt = -1;
    const auto locate = [&] {
        for (int i = 0; i < count; ++i) {
            if (children[i] == bx) {
                backdropAt = i;
            } else if (children[i] == frame) {
                frameAt = i;
            }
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
    if (backdropAt < 0) {
        if (changed) {
            xcb_flush(conn);
        }
        return changed;
    }

    // Other clients' windows on show: every one above the backdrop, and any
    // above the frame or override-redirect (a compositing manager such as
    // mutter paints those over every frame, whatever the stacking says).
    const std::vector<Shown> shown =
        shownForeign(children, count, bx, frame, QSize(rootGeometry->width, rootGeometry->height));
    bool foreignAbove = false;
    for (const Shown &w : shown) {
        foreignAbove = foreignAbove || w.at > backdropAt;
    }

    // A hole where the front window's frame is, so the frame shows and takes
    // clicks wherever it is stacked: window managers keep it below their
    // own panels and layers, and compositing ones paint override-redirect
    // windows (the backdrop) over it.
    const bool holed = frameGeometry && frame != fx;
    if (holed && cutHole(b->widget.data(), *frameGeometry, frameAt, shown)) {
        changed = true;
    }

    if (holed) {
        // As screen lockers do: the cover goes to the top of the stack
        // whenever another window shows above it. The frame shows through
        // the hole; it is asked to the top as well, on the user's behalf,
        // for window managers that stack it over their own layers.
        if (foreignAbove) {
            const std::uint32_t top[] = {XCB_STACK_MODE_ABOVE};
            xcb_configure_window(conn, bx, XCB_CONFIG_WINDOW_STACK_MODE, top);
            sendToRoot(fx, netRestackWindow, 2, XCB_NONE, XCB_STACK_MODE_ABOVE);
            changed = true;
        }
    } else if (foreignAbove || frameAt < backdropAt || frameAt != backdropAt + 1) {
        // No frame (no window manager): the backdrop right below the front
        // window, and nothing shown above either but our own.
        if (frameAt >= 0) {
            // Not the window manager's to refuse: the backdrop is ours alone.
            const std::uint32_t values[] = {frame, XCB_STACK_MODE_BELOW};
            xcb_configure_window(conn, bx, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                 values);
        }
        if (foreignAbove || frameAt < 0) {
            sendToRoot(fx, netRestackWindow, 2, XCB_NONE, XCB_STACK_MODE_ABOVE);
            const std::uint32_t top[] = {XCB_STACK_MODE_ABOVE};
            xcb_configure_window(conn, fx, XCB_CONFIG_WINDOW_STACK_MODE, top);
        }
        changed = true;
    }
    if (changed) {
        xcb_flush(conn);
    }
    selectOwnWindows();
    return changed;
}

bool X11WindowSystem::Impl::keepOnDesktop(HWND hWnd)
{
    Win *w = own(hWnd);
    if (w == nullptr || conn == nullptr) {
        return false;
    }
    const xcb_window_t xid = xidOf(w->widget.data());
    if (xid == 0) {
        return false;
    }
    const auto desktopCookie =
        xcb_get_property(conn, 0, xid, netWmDesktop, XCB_ATOM_CARDINAL, 0, 1);
    const auto currentCookie =
        xcb_get_property(conn, 0, root, netCurrentDesktop, XCB_ATOM_CARDINAL, 0, 1);
    const auto stateCookie = xcb_get_property(conn, 0, xid, netWmState, XCB_ATOM_ATOM, 0, 64);
    const auto wmStateCookie = xcb_get_property(conn, 0, xid, wmState, wmState, 0, 1);
    const auto attributesCookie = xcb_get_window_attributes(conn, xid);
    Reply<xcb_get_property_reply_t> desktop(xcb_get_property_reply(conn, desktopCookie, nullptr));
    Reply<xcb_get_property_reply_t> current(xcb_get_property_reply(conn, currentCookie, nullptr));
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(conn, stateCookie, nullptr));
    Reply<xcb_get_property_reply_t> iccState(xcb_get_property_reply(conn, wmStateCookie, nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(conn, attributesCookie, nullptr));

    const auto first = [](const Reply<xcb_get_property_reply_t> &r, std::uint32_t fallback) {
        if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) {
            return fallback;
        }
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(r.get()), sizeof value);
        return value;
    };
    bool changed = false;
    // Unmapped by another client (xdotool windowunmap) the window is
    // withdrawn: the window manager lets it go and nothing brings it back.
    // Mapping it again is the ICCCM's way back to the normal state; Qt
    // still counts it shown.
    constexpr std::uint32_t kWithdrawnState = 0;
    const std::uint32_t icc = first(iccState, kWithdrawnState);
    const std::uint32_t currentDesktop = first(current, 0);
    bool hidden = false;
    if (state && state->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(state.get()));
        const int n = xcb_get_property_value_length(state.get()) / 4;
        for (int i = 0; i < n; ++i) {
            hidden = hidden || atoms[i] == netWmStateHidden;
        }
    }
    if (attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED && w->widget->isVisible()) {
        if (icc == kIconicState && !hidden) {
            // Iconic but not hidden (EWMH) is no minimise: a window manager
            // that unmaps a window sent to another desktop (fluxbox), even
            // while its _NET_WM_DESKTOP still says every desktop. Asked onto
            // the current desktop it comes back; it is put on every desktop
            // again below, once it is.
            sendToRoot(xid, netWmDesktop, currentDesktop, 2);
            changed = true;
        } else if (icc != kIconicState && !w->widget->isMinimized()) {
            if (w->topmost) {
                // The window manager dropped its EWMH state with it: ask
                // for it afresh on the way in.
                const xcb_atom_t wanted[] = {netWmStateAbove};
                xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xid, netWmState, XCB_ATOM_ATOM, 32,
                                    1, wanted);
                xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xid, netWmDesktop,
                                    XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
            }
            xcb_map_window(conn, xid);
            changed = true;
        }
    }
    // A window kept above others stays on every desktop.
    const std::uint32_t on = first(desktop, kAllDesktops);
    if (on != kAllDesktops && (on != currentDesktop || w->topmost)) {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xid, netWmDesktop, XCB_ATOM_CARDINAL, 32,
                            1, &kAllDesktops);
        sendToRoot(xid, netWmDesktop, kAllDesktops, 2);
        changed = true;
    }
    bool above = false, below = false, shaded = false, fullscreen = false;
    if (state && state->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(state.get()));
        const int n = xcb_get_property_value_length(state.get()) / 4;
        for (int i = 0; i < n; ++i) {
            above = above || atoms[i] == netWmStateAbove;
            below = below || atoms[i] == netWmStateBelow;
            shaded = shaded || atoms[i] == netWmStateShaded;
            fullscreen = fullscreen || atoms[i] == netWmStateFullscreen;
        }
    }
    constexpr std::uint32_t kRemove = 0, kAdd = 1;
    if (below || shaded) {
        sendToRoot(xid, netWmState, kRemove, below ? netWmStateBelow : netWmStateShaded,
                   below && shaded ? netWmStateShaded : 0, 2);
        changed = true;
    }
    // Full screen is no state the program asks for here: another client's
    // request is undone (the window keeps its place and size, and the mode).
    if (fullscreen && (w->requested & Qt::WindowFullScreen) == 0) {
        sendToRoot(xid, netWmState, kRemove, netWmStateFullscreen, 0, 2);
        changed = true;
    }
    if (!above && w->topmost) {
        sendToRoot(xid, netWmState, kAdd, netWmStateAbove, 0, 2);
        changed = true;
    }
    if (changed) {
        xcb_flush(conn);
    }
    return changed;
}

} // namespace zumbo::platform
