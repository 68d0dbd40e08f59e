/*
 * Builds a small fixed-size white window from a banner and a line of text laid out in twips, and
 * turns each close request into a call to its owner's callback instead of closing.
 */
#include "shell/frmWait.h"

#include "controls/Twips.h"
#include "shell/FormParts.h"
#include "shell/ImageBox.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace zumbo::shell {

namespace {

constexpr float kClientWidth = 4020;
constexpr float kClientHeight = 1290;

} // namespace

frmWait::frmWait(const QPixmap &banner)
    : QWidget(nullptr,
              // A titled frame without buttons, kept out of the taskbar.
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmWait"));
    setWindowTitle(QStringLiteral("Loading..."));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    // Created bottom of the z-order first.
    Image1 = new ImageBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(banner);
    place(Image1, {120, 0, 3780, 855});

    Label1 = makeLabel(this, QStringLiteral("Please wait... Zumbo is loading!"), Qt::black,
                       Qt::AlignHCenter | Qt::AlignTop, comicFont(9.75, true));
    Label1->setObjectName(QStringLiteral("Label1"));
    // Boxes are left, top, width, height: the banner ends at 855, this label spans 930 to 1245,
    // inside the client height of 1290.
    place(Label1, {90, 930, 3855, 315});

    const QSize client(controls::twipsToPixels(kClientWidth),
                       controls::twipsToPixels(kClientHeight));
    setFixedSize(client);
    // Without a screen the position is left unset.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(client.width() / 2, client.height() / 2));
    }
}

void frmWait::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps Qt from hiding the window, whether or not a callback is set.
    event->ignore();
    // Calling an empty std::function would throw.
    if (onCloseRequest) {
        onCloseRequest();
    }
}

} // namespace zumbo::shell
