#include "platform/X11WindowSystemImpl.h"

namespace zumbo::platform {

X11WindowSystem::Impl::Win *X11WindowSystem::Impl::find(HWND hWnd)
{
    auto it = wins.find(hWnd);
    return it == wins.end() ? nullptr : &it->second;
}

X11WindowSystem::Impl::Win *X11WindowSystem::Impl::own(HWND hWnd)
{
    Win *w = find(hWnd);
    return w != nullptr && !w->widget.isNull() ? w : nullptr;
}

xcb_window_t X11WindowSystem::Impl::xidOf(const QWidget *widget)
{
    QWindow *window = widget != nullptr ? widget->windowHandle() : nullptr;
    if (window == nullptr || window->handle() == nullptr) {
        return 0;
    }
    return static_cast<xcb_window_t>(window->winId());
}

xcb_window_t X11WindowSystem::Impl::xidOf(HWND hWnd)
{
    Win *w = find(hWnd);
    if (w == nullptr) {
        return 0;
    }
    return w->foreign != 0 ? w->foreign : xidOf(w->widget.data());
}

HWND X11WindowSystem::Impl::handleOfXid(xcb_window_t xid)
{
    if (xid == 0) {
        return 0;
    }
    for (auto &[hWnd, w] : wins) {
        if (!w.widget.isNull() && xidOf(w.widget.data()) == xid) {
            return hWnd;
        }
    }
    if (auto it = byForeign.find(xid); it != byForeign.end()) {
        return it->second;
    }
    const HWND hWnd = nextHandle++;
    Win w;
    w.foreign = xid;
    wins[hWnd] = w;
    byForeign[xid] = hWnd;
    return hWnd;
}

LONG X11WindowSystem::Impl::styleFromFlags(const QWidget *widget)
{
    Qt::WindowFlags f = widget->windowFlags();
    if (f & Qt::FramelessWindowHint) {
        return 0;
    }
    if (widget->windowType() == Qt::Window && !(f & Qt::CustomizeWindowHint)) {
        f |= Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
             Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    }
    LONG style = WS_CAPTION;
    if (f & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)) {
        style |= WS_SYSMENU;
    }
    if (f & Qt::WindowMaximizeButtonHint) {
        style |= WS_MAXIMIZEBOX;
    }
    if (f & Qt::WindowMinimizeButtonHint) {
        style |= WS_MINIMIZEBOX;
    }
    if (widget->minimumSize() != widget->maximumSize()) {
        style |= WS_THICKFRAME;
    }
    return style;
}

HWND X11WindowSystem::Impl::registerWidget(QWidget *widget)
{
    const HWND hWnd = nextHandle++;
    Win w;
    w.widget = widget;
    w.style = styleFromFlags(widget);
    w.topmost = widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    wins[hWnd] = w;
    byWidget[widget] = hWnd;
    widget->installEventFilter(this);
    connect(widget, &QObject::destroyed, this, [this, widget, hWnd] {
        byWidget.erase(widget);
        for (auto &[other, ow] : wins) {
            if (ow.parent == hWnd) {
                ow.parent = 0;
            }
        }
    });
    hookWindow(wins[hWnd]);
    return hWnd;
}

void X11WindowSystem::Impl::hookWindow(Win &w)
{
    QWidget *widget = w.widget.data();
    if (widget == nullptr || widget->windowHandle() == nullptr ||
        w.hookedWindow == widget->windowHandle()) {
        return;
    }
    w.hookedWindow = widget->windowHandle();
    QPointer<QWidget> guard(widget);
    // Deferred: the re-creation happens inside the show that emits this.
    connect(widget->windowHandle(), &QWindow::visibleChanged, this, [this, guard](bool visible) {
        if (!visible) {
            return;
        }
        QTimer::singleShot(0, this, [this, guard] {
            if (guard) {
                if (auto it = byWidget.find(guard.data()); it != byWidget.end()) {
                    if (Win *win = own(it->second)) {
                        applyX(*win);
                    }
                }
            }
        });
    });
}

bool X11WindowSystem::Impl::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    auto it = widget != nullptr ? byWidget.find(widget) : byWidget.end();
    if (it == byWidget.end()) {
        return false;
    }
    Win *w = own(it->second);
    if (w == nullptr) {
        return false;
    }
    switch (event->type()) {
    case QEvent::WinIdChange:
        // The old X window, and any grab on it, is gone.
        if (grabWindow != 0 && xidOf(widget) != grabWindow) {
            keyboardGrabbed = pointerGrabbed = false;
        }
        frontXid = frontFrame = 0;
        hookWindow(*w);
        applyX(*w);
        break;
    case QEvent::Close:
        // While its close is refused, the window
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
            (widget->windowState() & kManagedStates) == 0 && (w->requested & kManagedStates) == 0 &&
            widget->size() != w->fixedSize) {
            const xcb_window_t xid = xidOf(widget);
            if (xid != 0 && reportedState(xid) == Qt::WindowNoState) {
                widget->resize(w->fixedSize);
            }
        }
        break;
    case QEvent::WindowStateChange:
        // The program's own request (Qt sends these without the
        // spontaneous mark); the window manager's answers are.
        if (!event->spontaneous()) {
            w->requested = widget->windowState() & kManagedStates;
        }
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

bool X11WindowSystem::Impl::closeEnabled(const Win &w) const
{
    return !w.closeRefused;
}

} // namespace zumbo::platform
