/*
 * Passes the application's key, button, wheel and move events to the rule with their own
 * timestamps. The filter returns false throughout, so it holds no event back. The rule is kept by
 * reference and must outlive this object.
 */
#include "toddler/InputHistory.h"

#include "toddler/DeliberateExit.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace zumbo::toddler {

InputHistory::InputHistory(DeliberateExit &rule) : m_rule(rule)
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

InputHistory::~InputHistory()
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool InputHistory::eventFilter(QObject *watched, QEvent *event)
{
    // The same press passes this filter again on its way to a widget. Counted twice, a single
    // quiet click would look like two presses at one spot and pass as a deliberate double-click.
    if (!watched->isWindowType()) {
        return false;
    }
    // The cast holds only for input events, so call this only from the input cases below.
    const auto ms = [event] {
        return static_cast<std::int64_t>(static_cast<const QInputEvent *>(event)->timestamp());
    };
    const auto button = [](const QMouseEvent *mouse) {
        return mouse->button() == Qt::LeftButton ? DeliberateExit::Button::Left
                                                 : DeliberateExit::Button::Other;
    };
    switch (event->type()) {
    case QEvent::KeyPress:
        m_rule.keyPress(ms());
        break;
    case QEvent::KeyRelease:
        m_rule.keyRelease(ms());
        break;
    case QEvent::MouseButtonPress: {
        // Qt sends a double-click's second press as a press and then as a
        // double-click; only the press counts.
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        const QPoint at = mouse->globalPosition().toPoint();
        // buttons() already includes the button just pressed, so it is taken out: left pressed
        // while right is down leaves right, hence true.
        const bool othersHeld = (mouse->buttons() & ~mouse->button()) != Qt::NoButton ||
                                mouse->modifiers() != Qt::NoModifier;
        m_rule.buttonPress(button(mouse), at.x(), at.y(), ms(), othersHeld);
        break;
    }
    case QEvent::MouseButtonRelease:
        m_rule.buttonRelease(button(static_cast<const QMouseEvent *>(event)), ms());
        break;
    case QEvent::MouseMove: {
        const QPoint at = static_cast<const QMouseEvent *>(event)->globalPosition().toPoint();
        m_rule.pointerMoved(at.x(), at.y(), ms());
        break;
    }
    case QEvent::Wheel:
        m_rule.wheel(ms());
        break;
    default:
        break;
    }
    return false;
}

} // namespace zumbo::toddler
