#pragma once

// frmKidMode: toddler mode's backdrop. A borderless black window over the whole
// screen, with the no-drop pointer, kept out of the taskbar. It is created when
// the mode begins and destroyed when it ends.

#include <QWidget>

class QScreen;

namespace zumbo::toddler {

class frmKidMode final : public QWidget
{
    Q_OBJECT

public:
    // Covers `screen` (the primary screen when null) once shown.
    explicit frmKidMode(QScreen *screen = nullptr);

    // Shows it over its whole screen.
    void showOverScreen();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

} // namespace zumbo::toddler
