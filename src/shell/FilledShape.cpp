/*
 * Paints the widget's whole area in one fixed colour at every paint event and lets mouse events
 * pass through.
 */
#include "shell/FilledShape.h"

#include <QPainter>

namespace zumbo::shell {

FilledShape::FilledShape(const QColor &colour, QWidget *parent) : QWidget(parent), m_colour(colour)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FilledShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_colour);
}

} // namespace zumbo::shell
