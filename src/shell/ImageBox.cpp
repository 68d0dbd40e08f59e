/*
 * Shows a picture unscaled from the top left corner, and signals a left double-click after the
 * base class has handled it.
 */
#include "shell/ImageBox.h"

#include <QMouseEvent>

namespace zumbo::shell {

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

} // namespace zumbo::shell
