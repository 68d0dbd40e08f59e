#pragma once

// The skinned push button that every pad, bank indicator and push button of
// the program is: a caption over pale blue (normal) or amber (highlighted)
// bitmap pieces on a white surface. Hosts use it as a lamp as well as a button.
//
//   auto *pad = new OfficeButton(window);
//   placeTwips(pad, 600, 1200, 615, 615);          // controls/Twips.h
//   pad->setCaption("A");
//   pad->setHighlighted(true);                     // lit look
//   connect(pad, &OfficeButton::Click, window, ...);

#include "controls/ButtonLayout.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace zumbo::controls {

class PropertyBag;

class OfficeButton : public QWidget
{
    Q_OBJECT

public:
    using Piece = controls::Piece;

    static constexpr const char *kDefaultCaption = "Office Button!";

    // Starts with the caption "Office Button!" and the normal look.
    explicit OfficeButton(QWidget *parent = nullptr);

    // The caption text. Setting it resizes the label to the text but does not
    // centre it again: that waits for the next resize.
    QString Caption() const;
    void setCaption(const QString &New_Caption);

    // True while the highlighted look shows. Any non-zero value sets it.
    bool Highlighted() const;
    void setHighlighted(int New_Highlighted);

    // Restores design-time values: the extents "_extentx"/"_extenty" (HIMETRIC)
    // as the size when present, then "Caption" (default "Office Button!"),
    // then "Highlighted" (default false). Throws std::invalid_argument for a
    // value that cannot be read as its type; the steps before it stay applied.
    void ReadProperties(const PropertyBag &bag);

    // Where a constituent lies, in twips of the control, and whether it is
    // shown. The normal pieces and the caption are always shown; the three
    // highlighted ones with Highlighted().
    QRectF pieceTwips(Piece p) const;
    bool pieceVisible(Piece p) const;

    // The caption font: "Comic Sans MS" 9.75 pt, regular.
    static QFont captionFont();

signals:
    // A click (left button pressed and released inside the control) anywhere
    // on the control: surface, caption or any piece. One per click.
    void Click();
    // A design-time value changed ("Caption" or "Highlighted"), also when
    // written with the value it already had.
    void propertyChanged(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void autoSizeLabel();

    QString m_caption;
    bool m_highlighted = false;
    bool m_pressed = false;
    ButtonLayout m_layout;
};

} // namespace zumbo::controls
