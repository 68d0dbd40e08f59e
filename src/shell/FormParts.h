#pragma once

// The forms' layout helpers: placing a control at its designed twips
// rectangle, and the labels' fonts and styles. The small stock controls the
// forms are made of, beside the skinned button, have headers of their own:
// ClickLabel.h, ImageBox.h, FilledShape.h.

#include "shell/PadLayout.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

namespace zumbo::shell {

// Places a widget at a designed twips rectangle of its parent.
void place(QWidget *widget, const TwipsBox &box);

// A label whose size follows its text (the toolkit's AutoSize) and whose
// right edge stays at the designed right edge, so right-aligned texts keep
// their place whatever the font's width.
void fitToTextRightAligned(QLabel *label, const TwipsBox &designed);

// Gives a label the designed colour, alignment and font, on a transparent
// background.
void styleLabel(QLabel *label, const QColor &colour, Qt::Alignment alignment, const QFont &font);

// A plain-text label with the designed colour, alignment and font.
QLabel *makeLabel(QWidget *parent, const QString &text, const QColor &colour,
                  Qt::Alignment alignment, const QFont &font);

// "Comic Sans MS" at `points` (the fontconfig alias gives Comic Neue here).
QFont comicFont(qreal points, bool bold = false);

} // namespace zumbo::shell
