// A stand-in for the main window that drives the real X11 window-system layer
// and the toddler mode controller the way the program does, so the lock can be
// checked under a real window manager on its own. It prints one line on each
// change the tests wait for ("ready", "kidmode 1", "tip", ...).
//
// Window: "Toddler probe", client area 569 x 274 px; the banner is the black
// strip at (8, 8) 252 x 57 px; Ctrl+Shift+F4 ends it.

#include "platform/X11WindowSystem.h"
#include "toddler/ToddlerController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <optional>

using namespace zumbo;

namespace {

// The flush is needed because stdout is fully buffered when a test reads it through a pipe, and
// std::_Exit, which ends this program on two paths, does not flush it.
void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Sees a close request before the window-system layer does (filters run
// last-installed first), so a test knows the request arrived even when the
// layer refuses it.
class CloseSpy final : public QObject
{
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only a close that comes from the window system is spontaneous; a call to close() from
        // inside the program is not reported.
        if (event->type() == QEvent::Close && event->spontaneous()) {
            say("close requested");
        }
        // False passes the event on, so the spy never changes what happens to the close.
        return false;
    }
};

// Plays both sides: Qt events on the window are forwarded to the controller, and the controller
// acts on the window through the ToddlerHost overrides.
class Probe final : public QWidget, public toddler::ToddlerHost
{
public:
    // The controller is created last, once the window has its title and size. Nothing needs it
    // sooner: the timer is not running yet, and Qt holds back the resize event of a hidden widget
    // until it is shown.
    explicit Probe(platform::WindowSystem &ws)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                               Qt::WindowCloseButtonHint),
          m_ws(ws)
    {
        setWindowTitle(QStringLiteral("Toddler probe"));
        resize(569, 274);
        m_kidTimer.setInterval(10);
        QObject::connect(&m_kidTimer, &QTimer::timeout, [this] { m_controller->KidTimer_Timer(); });
        m_controller.emplace(ws, *this);
    }

    // Must run once before the event loop. Showing, maximizing and restoring already reach
    // Form_Resize, and formReady() answers false to the controller until the whole round trip has
    // settled.
    void startUp()
    {
        const platform::HWND hWnd = m_ws.windowHandle(this);
        // Installed after the handle is taken, so that the spy ranks ahead of a filter the layer
        // has put on the window by then.
        installEventFilter(&m_closeSpy);
        const platform::LONG style = m_ws.GetWindowLongA(hWnd, platform::GWL_STYLE);
        // The exclusive or flips the bit: a sizable frame becomes fixed and a fixed one sizable.
        m_ws.SetWindowLongA(hWnd, platform::GWL_STYLE, style ^ platform::WS_THICKFRAME);
        show();
        // Each step waits for the window manager, otherwise the next request could overtake one
        // still in progress.
        m_ws.waitForWindowManager(hWnd);
        QWidget::setWindowState(Qt::WindowMaximized);
        m_ws.waitForWindowManager(hWnd);
        QWidget::setWindowState(Qt::WindowNoState);
        m_ws.waitForWindowManager(hWnd);
        m_ready = true;
        say("ready");
    }

    // ToddlerHost
    QWidget *form() override { return this; }
    // Positions cross this interface in twips, 15 to the pixel: x = 8 is reported as 120. The
    // setters cut fractions off, so 127 twips also gives pixel 8.
    float left() const override { return static_cast<float>(x() * 15); }
    void setLeft(float twips) override { move(static_cast<int>(twips / 15), y()); }
    float top() const override { return static_cast<float>(y() * 15); }
    void setTop(float twips) override { move(x(), static_cast<int>(twips / 15)); }
    int windowState() const override
    {
        // Qt's states are flags that can be set together, so minimized is tested first: a
        // maximized window that is then minimized gives 1, not 2.
        const Qt::WindowStates s = QWidget::windowState();
        if (s & Qt::WindowMinimized) {
            return 1;
        }
        if (s & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            return 2;
        }
        return 0;
    }
    void setWindowState(int state) override
    {
        // The QWidget:: prefix is essential. A Qt::WindowState promotes to int, so an unqualified
        // call would pick this override again and recurse without end.
        QWidget::setWindowState(state == 1   ? Qt::WindowMinimized
                                : state == 2 ? Qt::WindowMaximized
                                             : Qt::WindowNoState);
    }
    using QWidget::setWindowState;
    void showForm() override
    {
        show();
        activateWindow();
    }
    void hideForm() override { hide(); }
    void setAboutVisible(bool visible) override { m_aboutVisible = visible; }
    void setKidTimerEnabled(bool enabled) override
    {
        if (enabled) {
            m_kidTimer.start();
        } else {
            m_kidTimer.stop();
        }
        say(enabled ? "kidmode 1" : "kidmode 0");
    }
    bool formReady() const override { return m_ready; }
    void showInformation(const QString &text, const QString &title) override
    {
        // The box blocks in its own event loop until it is dismissed, so this line has to go out
        // before it opens.
        say("tip");
        QMessageBox::information(this, title, text);
        say("tip closed");
    }
    void waitForWindowSystem(int ms) override
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        // Timers and window-system events still run during the wait, while key and mouse input
        // stays queued until a later loop takes it.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(kBanner, Qt::black);
        if (m_aboutVisible) {
            p.fillRect(QRect(480, 12, 80, 18), Qt::gray);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (kBanner.contains(event->position().toPoint())) {
            m_controller->bannerDoubleClicked();
        }
    }
    void resizeEvent(QResizeEvent *) override { m_controller->Form_Resize(); }
    void changeEvent(QEvent *event) override
    {
        // A state change can come without a new size, so it is passed on as well; one maximize may
        // therefore reach Form_Resize twice.
        if (event->type() == QEvent::WindowStateChange) {
            m_controller->Form_Resize();
        }
        QWidget::changeEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        // An ignored close event leaves the window open. Otherwise the process ends at once with
        // status 0, which tests can tell from the 3 of the key chord.
        if (m_controller->KidMode()) {
            say("close refused");
            event->ignore();
            return;
        }
        say("closing");
        std::_Exit(0);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Alt is part of the mask so that it must be up: Ctrl+Shift+F4 matches, Ctrl+Shift+Alt+F4
        // does not.
        if (event->key() == Qt::Key_F4 &&
            (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ==
                (Qt::ShiftModifier | Qt::ControlModifier)) {
            // Has to come before std::_Exit, which runs no destructors and so would leave the
            // controller no later chance to clean up.
            m_controller->unloadForExit();
            say("chord");
            std::_Exit(3);
        }
        QWidget::keyPressEvent(event);
    }

private:
    static constexpr QRect kBanner{8, 8, 252, 57};
    platform::WindowSystem &m_ws;
    CloseSpy m_closeSpy;
    // Declared before the timer, so it is destroyed after it and no timeout can reach a controller
    // that is gone.
    std::optional<toddler::ToddlerController> m_controller;
    QTimer m_kidTimer;
    bool m_ready = false;
    bool m_aboutVisible = true;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Must outlive the probe, which keeps a reference to it; the order of these locals ensures
    // that.
    platform::X11WindowSystem ws;
    Probe probe(ws);
    probe.startUp();
    return app.exec();
}
