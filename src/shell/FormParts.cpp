/*
 * Builds the forms' small widgets and the helpers that place and style them. The two label classes
 * turn raw mouse events into signals, emitted after the base class has handled the event.
 * Placement goes through one twips conversion, and makeLabel shares its styling with styleLabel.
 */
#include "shell/FormParts.h"

#include "controls/Twips.h"

#include <QMouseEvent>
#include <QPainter>

namespace zumbo::shell {

ClickLabel::ClickLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

void ClickLabel::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed while the left is held clears this, so left down, right down, left up
    // is no click.
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press, even outside it, so the position is
    // tested: dragging off the label cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click) {
        emit Click();
    }
}

ImageBox::ImageBox(QWidget *parent) : QLabel(parent)
{
    setScaledContents(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void ImageBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        emit DblClick();
    }
}

FilledShape::FilledShape(const QColor &colour, QWidget *parent) : QWidget(parent), m_colour(colour)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FilledShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_colour);
}

void place(QWidget *widget, const TwipsBox &box)
{
    controls::placeTwips(widget, box.left, box.top, box.width, box.height);
}

void fitToTextRightAligned(QLabel *label, const TwipsBox &designed)
{
    // The size hint depends on text and font, so both must be set before this call; a later change
    // needs a new call.
    const QSize text = label->sizeHint();
    const float width = controls::pixelsToTwips(text.width());
    const float height = controls::pixelsToTwips(text.height());
    // With left 1000, width 500 and a text 300 wide, the left becomes 1200 and the right edge
    // stays at 1500. A text wider than designed grows to the left.
    place(label, {designed.left + designed.width - width, designed.top, width, height});
}

void styleLabel(QLabel *label, const QColor &colour, Qt::Alignment alignment, const QFont &font)
{
    label->setAlignment(alignment);
    label->setFont(font);
    // Works on a copy of the label's palette, so its other colour roles are kept.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAutoFillBackground(false);
}

QLabel *makeLabel(QWidget *parent, const QString &text, const QColor &colour,
                  Qt::Alignment alignment, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    styleLabel(label, colour, alignment, font);
    return label;
}

QFont comicFont(qreal points, bool bold)
{
    QFont font(QStringLiteral("Comic Sans MS"));
    font.setPointSizeF(points);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

} // namespace zumbo::shell
