#include "platform/X11WindowSystem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

// QEvent lets a class of this name mark events spontaneous (QtTest's way of
// faking the window system's own events).
class QSpontaneKeyEvent
{
public:
    static void setSpontaneous(QEvent *event) { event->setSpontaneous(); }
};

using namespace zumbo::platform;

namespace {

// A top-level window shaped like the main window: title, close and maximise,
// no minimise button, freely sizable.
std::unique_ptr<QWidget> mainLikeWindow()
{
    auto w = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint |
                                                    Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                    Qt::WindowMaximizeButtonHint |
                                                    Qt::WindowCloseButtonHint);
    w->resize(569, 274);
    return w;
}

template <typename Predicate> bool eventually(Predicate done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Accepts every close that reaches it and counts them.
class CloseCounter final : public QWidget
{
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closes;
        event->accept();
    }
};

// A close request as the window manager's WM_DELETE_WINDOW delivers it;
// true when the window accepted it.
bool windowSystemClose(QWidget &w)
{
    QCloseEvent event;
    QSpontaneKeyEvent::setSpontaneous(&event);
    // notify(), unlike sendEvent(), leaves the event spontaneous.
    QCoreApplication::instance()->notify(&w, &event);
    return event.isAccepted();
}

class X11WindowSystemTest : public ::testing::Test
{
protected:
    X11WindowSystem ws;
};

// Under X11 the X window behind it changes (see test_toddler_backend.py);
// here the handle must follow the widget through flag changes and re-showing.
TEST_F(X11WindowSystemTest, HandleBelongsToTheWidgetForItsWholeLife)
{
    auto w = mainLikeWindow();
    w->show();
    const HWND hWnd = ws.windowHandle(w.get());
    ASSERT_NE(hWnd, 0u);

    w->setWindowFlag(Qt::WindowStaysOnTopHint);
    w->show();
    w->hide();
    w->show();

    EXPECT_EQ(ws.windowHandle(w.get()), hWnd);
    EXPECT_TRUE(ws.isWindow(hWnd));

    w.reset();
    EXPECT_FALSE(ws.isWindow(hWnd));
    EXPECT_EQ(ws.GetWindowLongA(hWnd, GWL_STYLE), 0);
    auto next = mainLikeWindow();
    EXPECT_NE(ws.windowHandle(next.get()), hWnd); // handles are never reused
    EXPECT_EQ(ws.windowHandle(nullptr), 0u);
}

TEST_F(X11WindowSystemTest, StyleReflectsTheWindowFlags)
{
    auto w = mainLikeWindow();
    const HWND hWnd = ws.windowHandle(w.get());
    EXPECT_EQ(ws.GetWindowLongA(hWnd, GWL_STYLE),
              WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX);
    w->show();
    EXPECT_EQ(ws.GetWindowLongA(hWnd, GWL_STYLE) & WS_VISIBLE, WS_VISIBLE);

    QWidget frameless(nullptr, Qt::Window | Qt::FramelessWindowHint);
    EXPECT_EQ(ws.GetWindowLongA(ws.windowHandle(&frameless), GWL_STYLE), 0);
    EXPECT_EQ(ws.GetWindowLongA(hWnd, -20), 0); // only GWL_STYLE is known
}

TEST_F(X11WindowSystemTest, NoSizingFrameKeepsTheClientAreaAndMaximising)
{
    auto w = mainLikeWindow();
    const HWND hWnd = ws.windowHandle(w.get());
    w->show();
    const QSize size = w->size();
    const QSize minBefore = w->minimumSize();
    const QSize maxBefore = w->maximumSize();
    const LONG style = ws.GetWindowLongA(hWnd, GWL_STYLE);

    EXPECT_EQ(ws.SetWindowLongA(hWnd, GWL_STYLE, style ^ WS_THICKFRAME), style);

    EXPECT_EQ(w->size(), size);
    EXPECT_EQ(w->minimumSize(), size);
    EXPECT_GT(w->maximumSize().width(), size.width()); // still maximisable
    EXPECT_GE(w->sizeIncrement().width(), 4096);       // but no edge drags
    EXPECT_EQ(w->baseSize(), size);
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(ws.GetWindowLongA(hWnd, GWL_STYLE) & WS_THICKFRAME, 0);

    // Without the maximise button too, the size is fixed, at the size the
    // window had when it lost its sizing frame (not at a maximised size).
    w->resize(700, 400);
    ws.SetWindowLongA(hWnd, GWL_STYLE, (style ^ WS_THICKFRAME) ^ WS_MAXIMIZEBOX);
    EXPECT_EQ(w->size(), size);
    EXPECT_EQ(w->maximumSize(), size);
    EXPECT_EQ(w->minimumSize(), size);
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w->isVisible()); // changed in place, not re-created hidden

    // Both back: the window's own constraints return.
    ws.SetWindowLongA(hWnd, GWL_STYLE, style);
    EXPECT_EQ(w->minimumSize(), minBefore);
    EXPECT_EQ(w->maximumSize(), maxBefore);
    EXPECT_EQ(w->sizeIncrement(), QSize(0, 0));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(w->size(), size);
}

TEST_F(X11WindowSystemTest, MaximiseButtonComesAndGoesWithoutHidingTheWindow)
{
    auto w = mainLikeWindow();
    const HWND hWnd = ws.windowHandle(w.get());
    w->show();
    QWindow *window = w->windowHandle();
    const LONG style = ws.GetWindowLongA(hWnd, GWL_STYLE);

    ws.SetWindowLongA(hWnd, GWL_STYLE, style ^ WS_MAXIMIZEBOX);
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(w->windowHandle(), window);
    EXPECT_TRUE(w->isVisible());

    ws.SetWindowLongA(hWnd, GWL_STYLE, style);
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

TEST_F(X11WindowSystemTest, TopmostIsTheStaysOnTopFlag)
{
    auto w = mainLikeWindow();
    const HWND hWnd = ws.windowHandle(w.get());
    w->move(40, 50);
    w->show();
    const QPoint place = w->pos();

    EXPECT_NE(ws.SetWindowPos(hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE), 0);
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w->pos(), place);
    EXPECT_EQ(w->size(), QSize(569, 274));
    EXPECT_TRUE(w->isVisible());

    EXPECT_NE(ws.SetWindowPos(hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE), 0);
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    EXPECT_EQ(ws.SetWindowPos(12345, HWND_TOPMOST, 0, 0, 0, 0, 3), 0);
}

TEST_F(X11WindowSystemTest, ParentIsRememberedAndOnlyLivingWindowsQualify)
{
    auto main = mainLikeWindow();
    QWidget backdrop(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    const HWND hMain = ws.windowHandle(main.get());
    const HWND hBackdrop = ws.windowHandle(&backdrop);

    EXPECT_EQ(ws.SetParent(hMain, hBackdrop), 0u); // no parent before
    EXPECT_EQ(ws.SetParent(hMain, 0), hBackdrop);
    EXPECT_EQ(ws.SetParent(hMain, 0), 0u);
    EXPECT_EQ(ws.SetParent(hMain, hMain), 0u);
    EXPECT_EQ(ws.SetParent(hMain, 999), 0u);
    EXPECT_EQ(ws.SetParent(999, hMain), 0u);
}

TEST_F(X11WindowSystemTest, ARefusedCloseRefusesTheWindowSystemsCloseButNotTheProgramsOwn)
{
    CloseCounter w;
    w.resize(200, 100);
    const HWND hWnd = ws.windowHandle(&w);
    w.show();
    EXPECT_TRUE(ws.isWindow(hWnd));

    ASSERT_TRUE(ws.refuseClose(hWnd, true));
    EXPECT_FALSE(windowSystemClose(w));
    EXPECT_EQ(w.closes, 0);
    EXPECT_TRUE(w.isVisible());

    // The program's own close goes through.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(w.closes, 1);

    // Allowed again: the window system's close works again.
    w.show();
    ASSERT_TRUE(ws.refuseClose(hWnd, false));
    EXPECT_TRUE(windowSystemClose(w));
    EXPECT_EQ(w.closes, 2);
}

TEST_F(X11WindowSystemTest, BringToFrontShowsAndRestores)
{
    auto w = mainLikeWindow();
    const HWND hWnd = ws.windowHandle(w.get());
    w->show();
    w->showMinimized();

    ws.bringToFront(hWnd);
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->isVisible());

    w.reset();
    EXPECT_FALSE(ws.isWindow(hWnd));
    EXPECT_FALSE(ws.bringToFront(hWnd));
    EXPECT_FALSE(ws.refuseClose(hWnd, true));
}

TEST_F(X11WindowSystemTest, WindowSystemCannotMinimiseOrMaximiseWithoutTheButton)
{
    auto w = mainLikeWindow(); // has a maximise button, no minimise button
    const HWND hWnd = ws.windowHandle(w.get());
    w->show();
    // What the window manager reports, as Qt forwards it to the widget.
    auto reported = [&](Qt::WindowStates state) {
        const Qt::WindowStates old = w->windowState();
        w->setWindowState(state);
        QWindowStateChangeEvent event(old);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::instance()->notify(w.get(), &event);
        return w->windowState();
    };

    EXPECT_EQ(reported(Qt::WindowMinimized), Qt::WindowNoState);
    EXPECT_EQ(reported(Qt::WindowMaximized), Qt::WindowMaximized);
    w->setWindowState(Qt::WindowNoState);

    const LONG style = ws.GetWindowLongA(hWnd, GWL_STYLE);
    ws.SetWindowLongA(hWnd, GWL_STYLE, style ^ WS_MAXIMIZEBOX);
    EXPECT_EQ(reported(Qt::WindowMaximized), Qt::WindowNoState);
    ws.SetWindowLongA(hWnd, GWL_STYLE, (style ^ WS_MAXIMIZEBOX) | WS_MINIMIZEBOX);
    EXPECT_EQ(reported(Qt::WindowMinimized), Qt::WindowMinimized);

    // The program's own requests are its business.
    ws.SetWindowLongA(hWnd, GWL_STYLE, style ^ WS_MAXIMIZEBOX);
    w->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(w->windowState(), Qt::WindowMinimized);
}

TEST_F(X11WindowSystemTest, BringToFrontMakesTheWindowActive)
{
    auto a = mainLikeWindow();
    auto b = mainLikeWindow();
    const HWND ha = ws.windowHandle(a.get());
    const HWND hb = ws.windowHandle(b.get());
    a->show();
    b->show();

    EXPECT_TRUE(ws.bringToFront(ha));
    EXPECT_TRUE(eventually([&] { return QApplication::activeWindow() == a.get(); }));
    EXPECT_TRUE(ws.bringToFront(hb));
    EXPECT_TRUE(eventually([&] { return QApplication::activeWindow() == b.get(); }));
    EXPECT_TRUE(ws.bringToFront(hb)); // already active: nothing to ask
}

// Without an X server there is no lock to be had, and the layer says so:
// the grab fails (toddler mode then tells the parent) and nothing is claimed
// to be kept in place.
TEST_F(X11WindowSystemTest, OffscreenTheLockIsRefusedNotPretended)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    auto main = mainLikeWindow();
    QWidget backdrop(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    const HWND hMain = ws.windowHandle(main.get());
    const HWND hBackdrop = ws.windowHandle(&backdrop);
    main->show();
    backdrop.setGeometry(0, 0, 10, 10);
    backdrop.show();

    ws.allowInputGrab(hMain);
    EXPECT_EQ(ws.holdInput(hMain), GrabResult::Failed);
    EXPECT_FALSE(ws.inputHeld());
    ws.releaseInput();
    EXPECT_FALSE(ws.inputHeld());
    EXPECT_EQ(ws.holdInput(0), GrabResult::Failed);

    EXPECT_FALSE(ws.coverScreens(hBackdrop, hMain));
    EXPECT_EQ(backdrop.geometry(), QRect(0, 0, 10, 10));
    EXPECT_FALSE(ws.keepOnDesktop(hMain));
}

} // namespace
