#pragma once

// frmKidMode: toddler mode's backdrop. A borderless black window over the whole
// desktop (every monitor), with the no-drop pointer, kept out of the taskbar
// and out of the window manager's hands. It is created when the mode begins
// and destroyed when it ends.

#include <QWidget>

class QScreen;

namespace zumbo::toddler {

class frmKidMode final : public QWidget
{
    Q_OBJECT

public:
    // Covers the desktop of `screen` (the primary screen when null), all its
    // monitors, once shown.
    explicit frmKidMode(QScreen *screen = nullptr);

    // Shows it over the whole desktop.
    void showOverScreen();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

} // namespace zumbo::toddler
