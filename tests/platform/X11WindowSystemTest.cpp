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
    EXPECT_EQ(ws.widgetOf(hWnd), w.get());
    EXPECT_NE(ws.IsWindow(hWnd), 0);

    w.reset();
    EXPECT_EQ(ws.IsWindow(hWnd), 0);
    EXPECT_EQ(ws.widgetOf(hWnd), nullptr);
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

TEST_F(X11WindowSystemTest, GreyedCloseRefusesTheWindowSystemsCloseButNotTheProgramsOwn)
{
    CloseCounter w;
    w.resize(200, 100);
    const HWND hWnd = ws.windowHandle(&w);
    w.show();
    const HMENU menu = ws.GetSystemMenu(hWnd, 0);
    ASSERT_NE(menu, 0u);

    MENUITEMINFOA info{};
    info.cbSize = kMenuItemInfoSize;
    info.fMask = MIIM_STATE | MIIM_ID;
    ASSERT_NE(ws.GetMenuItemInfoA(menu, SC_CLOSE, 0, &info), 0);
    EXPECT_EQ(info.wID, SC_CLOSE);
    EXPECT_EQ(info.fState, 0u);

    info.fMask = MIIM_STATE;
    info.fState = MFS_GRAYED;
    ASSERT_NE(ws.SetMenuItemInfoA(menu, SC_CLOSE, 0, &info), 0);
    ws.SendMessageA(hWnd, WM_NCACTIVATE, 1, 0);

    EXPECT_FALSE(windowSystemClose(w));
    EXPECT_EQ(w.closes, 0);
    EXPECT_TRUE(w.isVisible());

    // Renumbered away from SC_CLOSE but not greyed: still no close.
    info.fMask = MIIM_STATE | MIIM_ID;
    info.fState = 0;
    info.wID = static_cast<UINT>(-10);
    ASSERT_NE(ws.SetMenuItemInfoA(menu, SC_CLOSE, 0, &info), 0);
    EXPECT_FALSE(windowSystemClose(w));
    EXPECT_EQ(w.closes, 0);

    // The program's own close goes through.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(w.closes, 1);

    // Back to SC_CLOSE and ungreyed: the window system's close works again.
    w.show();
    info.wID = SC_CLOSE;
    ASSERT_NE(ws.SetMenuItemInfoA(menu, static_cast<UINT>(-10), 0, &info), 0);
    EXPECT_TRUE(windowSystemClose(w));
    EXPECT_EQ(w.closes, 2);
}

TEST_F(X11WindowSystemTest, MenuCallsTakeOnlyThe44ByteRecordAndKnownItems)
{
    auto w = mainLikeWindow();
    const HWND hWnd = ws.windowHandle(w.get());
    const HMENU menu = ws.GetSystemMenu(hWnd, 0);
    EXPECT_EQ(ws.GetSystemMenu(hWnd, 0), menu); // the window's own, every time

    MENUITEMINFOA info{};
    info.fMask = MIIM_STATE;
    for (UINT size : {0u, 40u, 48u}) {
        info.cbSize = size;
        EXPECT_EQ(ws.GetMenuItemInfoA(menu, SC_CLOSE, 0, &info), 0) << size;
        EXPECT_EQ(ws.SetMenuItemInfoA(menu, SC_CLOSE, 0, &info), 0) << size;
    }
    info.cbSize = kMenuItemInfoSize;
    EXPECT_EQ(ws.GetMenuItemInfoA(menu, 0xF020, 0, &info), 0); // no such command
    EXPECT_EQ(ws.GetMenuItemInfoA(menu + 50, SC_CLOSE, 0, &info), 0);
    EXPECT_NE(ws.GetMenuItemInfoA(menu, 0, 1, &info), 0); // by position
    EXPECT_EQ(ws.GetMenuItemInfoA(menu, 1, 1, &info), 0);

    // Greyed, then reverted to the default menu.
    info.fState = MFS_GRAYED;
    ASSERT_NE(ws.SetMenuItemInfoA(menu, SC_CLOSE, 0, &info), 0);
    ws.GetSystemMenu(hWnd, 1);
    info.fState = 99;
    ASSERT_NE(ws.GetMenuItemInfoA(menu, SC_CLOSE, 0, &info), 0);
    EXPECT_EQ(info.fState, 0u);

    w.reset();
    EXPECT_EQ(ws.GetSystemMenu(hWnd, 0), 0u);
}

TEST_F(X11WindowSystemTest, OurWindowsShareOneInputThread)
{
    auto a = mainLikeWindow();
    auto b = mainLikeWindow();
    DWORD pid = 0;
    const DWORD ta = ws.GetWindowThreadProcessId(ws.windowHandle(a.get()), &pid);
    EXPECT_NE(ta, 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(::getpid()));
    EXPECT_EQ(ws.GetWindowThreadProcessId(ws.windowHandle(b.get()), nullptr), ta);
    EXPECT_EQ(ws.GetWindowThreadProcessId(0, &pid), 0u);
    EXPECT_EQ(pid, 0u);

    EXPECT_EQ(ws.AttachThreadInput(ta, ta, 1), 0);
    EXPECT_EQ(ws.AttachThreadInput(0, ta, 1), 0);
    EXPECT_NE(ws.AttachThreadInput(ta + 1, ta, 1), 0);
    EXPECT_NE(ws.AttachThreadInput(ta + 1, ta, 0), 0);
}

TEST_F(X11WindowSystemTest, ShowWindowHidesShowsAndRestores)
{
    auto w = mainLikeWindow();
    const HWND hWnd = ws.windowHandle(w.get());
    w->show();

    EXPECT_NE(ws.ShowWindow(hWnd, SW_HIDE), 0); // was visible
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ws.ShowWindow(hWnd, SW_SHOW), 0); // was hidden
    EXPECT_TRUE(w->isVisible());

    w->showMinimized();
    EXPECT_NE(ws.IsIconic(hWnd), 0);
    ws.ShowWindow(hWnd, SW_RESTORE);
    EXPECT_EQ(ws.IsIconic(hWnd), 0);
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(ws.ShowWindow(999, SW_SHOW), 0);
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
    EXPECT_NE(ws.IsIconic(hWnd), 0);
}

TEST_F(X11WindowSystemTest, ForegroundIsTheActiveWindow)
{
    auto a = mainLikeWindow();
    auto b = mainLikeWindow();
    const HWND ha = ws.windowHandle(a.get());
    const HWND hb = ws.windowHandle(b.get());
    a->show();
    b->show();

    EXPECT_NE(ws.SetForegroundWindow(ha), 0);
    EXPECT_TRUE(eventually([&] { return ws.GetForegroundWindow() == ha; }));
    EXPECT_NE(ws.SetForegroundWindow(hb), 0);
    EXPECT_TRUE(eventually([&] { return ws.GetForegroundWindow() == hb; }));

    b->hide();
    EXPECT_EQ(ws.SetForegroundWindow(hb), 0); // a hidden window cannot take it
}

// Offscreen there is no other client to shut out: the grab is granted at
// once and held until given back; the backdrop is kept over the whole desktop.
TEST_F(X11WindowSystemTest, OffscreenTheLockNeedsNoServer)
{
    ASSERT_FALSE(ws.hasX11());
    auto main = mainLikeWindow();
    QWidget backdrop(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    const HWND hMain = ws.windowHandle(main.get());
    const HWND hBackdrop = ws.windowHandle(&backdrop);
    main->show();
    backdrop.setGeometry(0, 0, 10, 10);
    backdrop.show();

    EXPECT_FALSE(ws.InputGrabbed());
    ws.AllowInputGrab(hMain);
    EXPECT_EQ(ws.GrabInput(hMain), GrabResult::Granted);
    EXPECT_TRUE(ws.InputGrabbed());
    ws.ReleaseInput();
    EXPECT_FALSE(ws.InputGrabbed());
    EXPECT_EQ(ws.GrabInput(0), GrabResult::Failed); // no window, no grab

    EXPECT_NE(ws.KeepBackdrop(hBackdrop, hMain), 0); // it was put back
    EXPECT_EQ(backdrop.geometry(), backdrop.screen()->virtualGeometry());
    EXPECT_EQ(ws.KeepBackdrop(hBackdrop, hMain), 0); // and stays
    EXPECT_EQ(ws.KeepOnDesktop(hMain), 0);
}

} // namespace
