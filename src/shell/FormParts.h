#pragma once

// The small stock controls the forms are made of, beside the skinned button:
// a label that reports clicks, a picture that reports double-clicks, and a
// flat filled shape (the white band, and the one-pixel separator lines).

#include "shell/PadLayout.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

namespace zumbo::shell {

// A plain-text label; Click is a press and release of the left button on it.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickLabel(const QString &text, QWidget *parent = nullptr);

signals:
    void Click();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

// A picture shown at its natural size, never stretched.
class ImageBox : public QLabel
{
    Q_OBJECT

public:
    explicit ImageBox(QWidget *parent = nullptr);

signals:
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// A rectangle filled with one colour that takes no clicks: they fall through
// to whatever lies below, as with the toolkit's lightweight shapes and lines.
class FilledShape : public QWidget
{
    Q_OBJECT

public:
    FilledShape(const QColor &colour, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
};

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
