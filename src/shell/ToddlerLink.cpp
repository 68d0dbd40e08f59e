#include "shell/ToddlerLink.h"

#include "controls/Twips.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace zumbo::shell {

ToddlerLink::ToddlerLink(QWidget &form, QWidget &aboutLink, QTimer &kidTimer,
                         std::function<bool()> formReady, std::function<void(bool)> modeChanged)
    : m_form(form), m_aboutLink(aboutLink), m_kidTimer(kidTimer), m_formReady(std::move(formReady)),
      m_modeChanged(std::move(modeChanged))
{
}

void ToddlerLink::kidModeChanged(bool on)
{
    if (m_modeChanged) {
        m_modeChanged(on);
    }
}

QWidget *ToddlerLink::form()
{
    return &m_form;
}

// The pinned position is the client area's, in desktop coordinates, and is
// set as such (Qt sends it with static gravity): the frame's position would
// depend on frame extents that a window shown again has yet to learn from
// the window manager, and would put it one title bar off.
float ToddlerLink::left() const
{
    return controls::pixelsToTwips(m_form.geometry().x());
}

void ToddlerLink::setLeft(float twips)
{
    moveClient(QPoint(controls::twipsToPixels(twips), m_form.geometry().y()));
}

float ToddlerLink::top() const
{
    return controls::pixelsToTwips(m_form.geometry().y());
}

void ToddlerLink::setTop(float twips)
{
    moveClient(QPoint(m_form.geometry().x(), controls::twipsToPixels(twips)));
}

void ToddlerLink::moveClient(QPoint position)
{
    m_form.setGeometry(QRect(position, m_form.size()));
}

int ToddlerLink::windowState() const
{
    const Qt::WindowStates state = m_form.windowState();
    if (state & Qt::WindowMinimized) {
        return 1;
    }
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        return 2;
    }
    return 0;
}

void ToddlerLink::setWindowState(int state)
{
    const Qt::WindowStates others =
        m_form.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    switch (state) {
    case 1:
        m_form.setWindowState(others | Qt::WindowMinimized);
        break;
    case 2:
        m_form.setWindowState(others | Qt::WindowMaximized);
        break;
    default:
        m_form.setWindowState(others);
        break;
    }
}

void ToddlerLink::showForm()
{
    // Mapped again where its client area was, whatever frame the window
    // manager puts around it this time and however late it says so: the size
    // hints then carry the client's position with static gravity. Qt sends
    // that gravity for a window last placed by its client area; an unchanged
    // position would not count, so it goes through a step aside (the window
    // is unmapped: nothing shows it).
    if (QWindow *window = m_form.windowHandle(); window != nullptr && !m_form.isVisible()) {
        const QPoint place = m_form.geometry().topLeft();
        window->setPosition(place + QPoint(1, 0));
        window->setPosition(place);
    }
    m_form.show();
    m_form.raise();
    m_form.activateWindow();
}

void ToddlerLink::hideForm()
{
    m_form.hide();
}

void ToddlerLink::setAboutVisible(bool visible)
{
    m_aboutLink.setVisible(visible);
}

void ToddlerLink::setKidTimerEnabled(bool enabled)
{
    if (enabled) {
        m_kidTimer.start();
    } else {
        m_kidTimer.stop();
    }
}

bool ToddlerLink::formReady() const
{
    return m_formReady();
}

void ToddlerLink::showInformation(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, &m_form);
    // Centred on the screen: the window itself may be on its way between
    // maximised and normal, and Qt would centre the box on a stale frame.
    box.adjustSize();
    if (const QScreen *screen = m_form.screen()) {
        box.move(screen->availableGeometry().center() - box.rect().center());
    }
    box.exec();
}

void ToddlerLink::waitForWindowSystem(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace zumbo::shell
