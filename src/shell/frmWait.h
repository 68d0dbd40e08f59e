#pragma once

// frmWait: the splash shown while start-up checks the banks and the audio
// output and loads bank 0. Start-up alone shows, raises, repaints and
// destroys it; a request to close it is the program's close request.

#include <QWidget>
#include <functional>

class QLabel;

namespace zumbo::shell {

class ImageBox;

class frmWait final : public QWidget
{
    Q_OBJECT

public:
    // `banner` is the main window's banner picture.
    explicit frmWait(const QPixmap &banner);

    // Called when the user asks to close the splash (Alt+F4, the window
    // manager's Close); the splash itself stays until start-up takes it.
    std::function<void()> onCloseRequest;

    QLabel *Label1 = nullptr;
    ImageBox *Image1 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
};

} // namespace zumbo::shell
