#pragma once

// A plain-text label that reports clicks, for the forms' link-like texts.

#include <QLabel>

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

} // namespace zumbo::shell
