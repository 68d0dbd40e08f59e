#include "toddler/frmKidMode.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace zumbo::toddler {

// A tool window stays out of the taskbar and the task switcher. The window
// manager does not manage it at all (override-redirect, as screen lockers'
// windows are): no binding, menu or client message through the window manager
// can move, resize, iconify, shade, close it or send it to another desktop,
// and it shows on every desktop. The lock keeps its size and stacking.
// It never takes the focus from the main window: a click on it would make Qt
// focus it, and the lock would have the window manager bring the main window
// back and restack it, over and over.
frmKidMode::frmKidMode(QScreen *screen)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("frmKidMode"));
    setWindowTitle(QStringLiteral("Kid Mode!"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ForbiddenCursor);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        setScreen(screen);
        setGeometry(screen->virtualGeometry());
    }
}

void frmKidMode::showOverScreen()
{
    if (QScreen *s = screen()) {
        setGeometry(s->virtualGeometry());
    }
    show();
}

void frmKidMode::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

// Only toddler mode itself takes the backdrop away; the window manager's
// close (Alt+F4 on the backdrop) must not uncover the desktop.
void frmKidMode::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

} // namespace zumbo::toddler
