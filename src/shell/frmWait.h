#pragma once

// frmWait: the splash shown while start-up checks the banks and the audio
// output and loads bank 0. Start-up alone shows, raises, repaints and
// destroys it.

#include <QWidget>

class QLabel;

namespace zumbo::shell {

class ImageBox;

class frmWait final : public QWidget
{
    Q_OBJECT

public:
    // `banner` is the main window's banner picture.
    explicit frmWait(const QPixmap &banner);

    QLabel *Label1 = nullptr;
    ImageBox *Image1 = nullptr;

protected:
    // Only start-up takes the splash away.
    void closeEvent(QCloseEvent *event) override;
};

} // namespace zumbo::shell
