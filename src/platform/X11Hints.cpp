#include "platform/X11WindowSystemImpl.h"

namespace zumbo::platform {

void X11WindowSystem::Impl::apply(Win &w)
{
    QWidget *widget = w.widget.data();
    if (widget == nullptr) {
        return;
    }
    const bool framed = (w.style & WS_CAPTION) != 0;
    const bool maximisable = (w.style & WS_MAXIMIZEBOX) != 0;
    const bool sizable = (w.style & WS_THICKFRAME) != 0;

    Qt::WindowFlags flags = widget->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, w.topmost);
    // A record without WS_CAPTION keeps its button flags and size limits; only the topmost flag is
    // changed for it.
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
        // overrideWindowFlags() changes only the widget's stored flags, so an existing native
        // window has to be given them separately.
        if (QWindow *window = widget->windowHandle()) {
            window->setFlags(flags);
        }
    }

    if (framed) {
        // The limits are saved only on the change from sizable to fixed. Saving them again on a
        // later call would overwrite the originals with the fixed values set below.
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
            // Maximising needs an open maximum size, so dragging is held off by the increment
            // instead. Sizes step from the base: with a fixed width of 800, the next width on
            // offer is 800 + kNoDragIncrement. Without a maximise box, minimum and maximum are
            // simply equal.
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

void X11WindowSystem::Impl::applyX(Win &w)
{
    if (conn == nullptr) {
        return;
    }
    const xcb_window_t xid = xidOf(w.widget.data());
    if (xid == 0) {
        return;
    }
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
        if (sizable || maximisable) {
            functions |= kMwmFuncResize;
        }
        if (sizable) {
            decorations |= kMwmDecorResizeH;
        }
        if (maximisable) {
            functions |= kMwmFuncMaximize;
            decorations |= kMwmDecorMaximize;
        }
        if (minimisable) {
            functions |= kMwmFuncMinimize;
            decorations |= kMwmDecorMinimize;
        }
        if ((w.style & WS_SYSMENU) != 0) {
            decorations |= kMwmDecorMenu;
        }
        if ((w.style & WS_SYSMENU) != 0 && closeEnabled(w)) {
            functions |= kMwmFuncClose;
        }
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
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, xid, netWmDesktop, XCB_ATOM_CARDINAL, 32,
                            1, &desktop);
        sendToRoot(xid, netWmDesktop, desktop, 2);
        w.stuck = w.topmost;
    }
    // WM_TRANSIENT_FOR names a window the manager manages (ICCCM 4.1.2.6).
    // An override-redirect parent (the backdrop) is none, and weston's shell
    // crashes on a transient of one, taking XWayland with it.
    const Win *parent = w.parent != 0 ? own(w.parent) : nullptr;
    const bool parentManaged =
        parent != nullptr && parent->widget != nullptr &&
        !parent->widget->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
    const xcb_window_t parentXid = parentManaged ? xidOf(w.parent) : 0;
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

// A client message to the root window, where window managers listen for
// EWMH requests about their clients.
void X11WindowSystem::Impl::sendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                                       std::uint32_t d1, std::uint32_t d2, std::uint32_t d3)
{
    // Zero-initialised because the fifth data word is never filled in, yet is sent with the rest.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    ev.data.data32[2] = d2;
    ev.data.data32[3] = d3;
    // This only queues the message; the caller has to flush the connection. The two substructure
    // masks are the ones EWMH prescribes for requests sent to the root window.
    xcb_send_event(conn, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
}

} // namespace zumbo::platform
