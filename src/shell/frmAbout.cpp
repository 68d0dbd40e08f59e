#include "shell/frmAbout.h"

#include "controls/OfficeButton.h"
#include "controls/PropertyBag.h"
#include "controls/Twips.h"
#include "shell/AboutSettings.h"
#include "shell/ClickLabel.h"
#include "shell/FilledShape.h"
#include "shell/FormParts.h"
#include "shell/ImageBox.h"
#include "shell/LinkOpener.h"
#include "shell/PadLayout.h"

#include <QCloseEvent>
#include <QUrl>

namespace zumbo::shell {

namespace {

constexpr float kClientWidth = 4200;
constexpr float kClientHeight = 2640;
constexpr TwipsBox kCloseButtonHolder{1320, 2220, 2895, 435};
constexpr TwipsBox kOfficeButton1{0, 0, 1275, 375};

QPalette whiteBackground(QPalette palette)
{
    palette.setColor(QPalette::Window, Qt::white);
    return palette;
}

} // namespace

QString frmAbout::linkCaption()
{
    return QStringLiteral("Go to the forum thread at ") + QString::fromUtf8(kForumSite);
}

frmAbout::frmAbout(QWidget *owner, const QPixmap &banner)
    : QDialog(owner,
              // A fixed dialog frame with a title and no buttons, no system menu.
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About..."));
    setModal(true);
    setPalette(whiteBackground(palette()));
    setAutoFillBackground(true);
    setFixedSize(controls::twipsToPixels(kClientWidth), controls::twipsToPixels(kClientHeight));

    // Created from the bottom of the z-order up.
    Image2 = new ImageBox(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    place(Image2, {-240, 0, 3780, 855});

    const QFont text = comicFont(8.25);
    const auto centred = Qt::AlignHCenter | Qt::AlignTop;
    Label1 = makeLabel(this, QStringLiteral("a small drum machine for Windows"), Qt::black, centred,
                       text);
    Label1->setObjectName(QStringLiteral("Label1"));
    place(Label1, {1320, 900, 2895, 255});

    creditLine = makeLabel(this, QStringLiteral("coded by Vartolo"), Qt::black, centred, text);
    creditLine->setObjectName(QStringLiteral("Label2"));
    place(creditLine, {1320, 1200, 2895, 255});

    Label3 = makeLabel(this, QString::fromUtf8(kContactEmail), Qt::black, centred, text);
    Label3->setObjectName(QStringLiteral("Label3"));
    place(Label3, {1320, 1380, 2895, 255});

    Label4 = new ClickLabel(linkCaption(), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    QFont link = text;
    link.setUnderline(true);
    styleLabel(Label4, QColor(0, 0, 255), centred, link);
    Label4->setWordWrap(true);
    Label4->setCursor(Qt::UpArrowCursor);
    place(Label4, {1320, 1680, 2895, 435});
    connect(Label4, &ClickLabel::Click, this, &frmAbout::Label4_Click);

    // Hides the banner's left end; it has no border line.
    bannerCover = new FilledShape(Qt::white, this);
    bannerCover->setObjectName(QStringLiteral("Shape1"));
    place(bannerCover, {-660, -60, 1335, 1215});

    Image1 = new ImageBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/mascot.gif")));
    place(Image1, {0, 780, 1290, 1860});

    // The close button's holder: white, borderless, so it does not show.
    closeButtonHolder = new QWidget(this);
    closeButtonHolder->setObjectName(QStringLiteral("Picture1"));
    closeButtonHolder->setPalette(whiteBackground(closeButtonHolder->palette()));
    closeButtonHolder->setAutoFillBackground(true);
    place(closeButtonHolder, kCloseButtonHolder);

    OfficeButton1 = new controls::OfficeButton(closeButtonHolder);
    OfficeButton1->setObjectName(QStringLiteral("OfficeButton1"));
    OfficeButton1->ReadProperties(
        controls::PropertyBag{{QStringLiteral("_extentx"), 2249},
                              {QStringLiteral("_extenty"), 661},
                              {QStringLiteral("Caption"), QStringLiteral("Okie!")}});
    place(OfficeButton1, kOfficeButton1);
    connect(OfficeButton1, &controls::OfficeButton::Click, this, &frmAbout::OfficeButton1_Click);

    Form_Load(banner);
}

void frmAbout::Form_Load(const QPixmap &banner)
{
    // The main window's picture itself: QPixmap shares its data.
    Image2->setPixmap(banner);
    place(OfficeButton1, {centredLeft(kCloseButtonHolder.width, kOfficeButton1.width),
                          kOfficeButton1.top, kOfficeButton1.width, kOfficeButton1.height});
}

void frmAbout::Label4_Click()
{
    // A fixed address chosen at build time; nothing from outside shapes it.
    openLink(QUrl(QString::fromUtf8(kForumUrl)));
}

void frmAbout::OfficeButton1_Click()
{
    // Raised before done(), so that a reject or close event arriving while the dialog ends is let
    // through.
    m_unloading = true;
    done(QDialog::Accepted);
}

// Escape arrives here through QDialog's key handling; returning without calling the base class
// leaves the dialog running.
void frmAbout::reject()
{
    if (m_unloading) {
        QDialog::reject();
    }
}

// QDialog::closeEvent itself calls reject() while the dialog is visible, so both methods have to
// test the same flag.
void frmAbout::closeEvent(QCloseEvent *event)
{
    if (m_unloading) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

} // namespace zumbo::shell
