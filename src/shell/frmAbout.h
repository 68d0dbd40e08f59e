#pragma once

// frmAbout: the About dialog, modal and owned by the main window, built
// afresh each time it opens. "Okie!" is the only way to close it; the blue
// link opens the forum thread in the desktop's browser.

#include <QDialog>

class QLabel;

namespace zumbo::controls {
class OfficeButton;
}

namespace zumbo::shell {

class ClickLabel;
class FilledShape;
class ImageBox;

class frmAbout final : public QDialog
{
    Q_OBJECT

public:
    // Owned by `owner`, centred on it; `banner` is the main window's banner
    // picture, shared rather than copied.
    frmAbout(QWidget *owner, const QPixmap &banner);

    // The forum link's caption: "Go to the forum thread at " + the site name.
    static QString linkCaption();

    // Controls keep the designer's names as their objectNames.
    QWidget *closeButtonHolder = nullptr; // the designer's Picture1
    controls::OfficeButton *OfficeButton1 = nullptr;
    ImageBox *Image1 = nullptr;
    FilledShape *bannerCover = nullptr; // the designer's Shape1
    ClickLabel *Label4 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *creditLine = nullptr; // the designer's Label2
    QLabel *Label1 = nullptr;
    ImageBox *Image2 = nullptr;

public slots:
    // Escape and the window manager's close do not close it.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load(const QPixmap &banner);
    void Label4_Click();
    void OfficeButton1_Click();

    bool m_unloading = false;
};

} // namespace zumbo::shell
