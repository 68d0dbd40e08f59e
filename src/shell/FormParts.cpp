/*
 * Places widgets by their designed twips and sets up the fonts and colours of labels.
 */
#include "shell/FormParts.h"

#include "controls/Twips.h"

#include <QPalette>

namespace zumbo::shell {

void place(QWidget *widget, const TwipsBox &box)
{
    controls::placeTwips(widget, box.left, box.top, box.width, box.height);
}

void fitToTextRightAligned(QLabel *label, const TwipsBox &designed)
{
    // The hint is in pixels and depends on the label's text and font, so both must be set
    // beforehand. With a designed left of 1000 and width of 2000, a text 1500 twips wide goes to
    // left 1500, and the right edge stays at 3000.
    const QSize text = label->sizeHint();
    const float width = controls::pixelsToTwips(text.width());
    const float height = controls::pixelsToTwips(text.height());
    place(label, {designed.left + designed.width - width, designed.top, width, height});
}

void styleLabel(QLabel *label, const QColor &colour, Qt::Alignment alignment, const QFont &font)
{
    label->setAlignment(alignment);
    label->setFont(font);
    // This is a copy, so the new colour takes effect only through setPalette.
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
