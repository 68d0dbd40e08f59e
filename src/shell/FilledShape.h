#pragma once

// A flat filled shape: the white band, and the one-pixel separator lines.

#include <QColor>
#include <QWidget>

namespace zumbo::shell {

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

} // namespace zumbo::shell
