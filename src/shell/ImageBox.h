#pragma once

// A picture that reports double-clicks, for the banners.

#include <QLabel>

namespace zumbo::shell {

// A picture shown at its natural size, never stretched; DblClick is a
// double-click of the left button on it.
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

} // namespace zumbo::shell
