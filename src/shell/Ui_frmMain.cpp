#include "shell/Ui_frmMain.h"

#include "controls/OfficeButton.h"
#include "controls/PropertyBag.h"
#include "shell/ClickLabel.h"
#include "shell/FilledShape.h"
#include "shell/FormParts.h"
#include "shell/ImageBox.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>

namespace zumbo::shell {

namespace {

constexpr TwipsBox kHelpText{240, 540, 7395, 2115};
constexpr TwipsBox kPanelLabel1{0, 0, 7935, 1575};
constexpr TwipsBox kLblHelp{8100, 480, 420, 270};
constexpr TwipsBox kLblAbout{7200, 180, 1320, 270};
constexpr TwipsBox kImage1{120, 120, 3780, 855};
constexpr TwipsBox kHeaderBand{0, 0, 100005, 975};
// The separator lines, one pixel high, far wider than the window.
constexpr std::array<TwipsBox, 3> kSeparatorLines{{
    {-60, 1500, 99999, 15},
    {0, 0, 99999, 15},
    {-780, 960, 99999, 15},
}};

// Design-time extents (HIMETRIC) of the skinned buttons.
constexpr int kPadExtent = 1085;
constexpr int kIndicatorExtentY = 556;
constexpr int kSwitchExtentX = 3201;
// These restate kOfficeButton1 in the other unit: 2540 HIMETRIC and 1440 twips both make an inch,
// so 3096 x 1440 / 2540 gives about 1755 and 873 gives about 495. Change both forms together.
constexpr int kOkieExtentX = 3096;
constexpr int kOkieExtentY = 873;

// The Highlighted key goes in only when true; otherwise the bag has no such key, rather than one
// holding false.
controls::PropertyBag buttonBag(int extentX, int extentY, const QString &caption,
                                bool highlighted = false)
{
    controls::PropertyBag bag{{QStringLiteral("_extentx"), extentX},
                              {QStringLiteral("_extenty"), extentY},
                              {QStringLiteral("Caption"), caption}};
    if (highlighted) {
        bag.setValue(QStringLiteral("Highlighted"), true);
    }
    return bag;
}

// The palette comes in by value, so the widget it was read from changes only when the caller sets
// the result back. Roles other than Window keep their colours.
QPalette withWindowColour(QPalette palette, const QColor &colour)
{
    palette.setColor(QPalette::Window, colour);
    return palette;
}

} // namespace

void Ui_frmMain::setupUi(QWidget *form)
{
    // The form's own look first: its children take its font.
    form->setPalette(withWindowColour(form->palette(), Qt::white));
    form->setAutoFillBackground(true);
    form->setFont(comicFont(12));

    // Created from the bottom of the z-order up, so each covers the earlier
    // ones where they overlap.
    setupHeader(form);
    setupButtons(form);
    setupHelpPanel(form);
    setupTabOrder();
    readDesignValues();
}

void Ui_frmMain::setupHeader(QWidget *form)
{
    headerBand = new FilledShape(Qt::white, form);
    headerBand->setObjectName(QStringLiteral("Shape1"));
    place(headerBand, kHeaderBand);

    Image1 = new ImageBox(form);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/banner.gif")));
    place(Image1, kImage1);

    lblAbout = new ClickLabel(QStringLiteral("About Zumbo..."), form);
    lblAbout->setObjectName(QStringLiteral("lblAbout"));
    styleLabel(lblAbout, QColor(192, 192, 192), Qt::AlignRight | Qt::AlignTop, comicFont(9.75));
    fitToTextRightAligned(lblAbout, kLblAbout);

    const QColor lineColour = form->palette().color(QPalette::WindowText);
    for (int i = 0; i < 3; ++i) {
        auto *line = new FilledShape(lineColour, form);
        line->setObjectName(QStringLiteral("Line1(%1)").arg(i));
        place(line, kSeparatorLines[static_cast<std::size_t>(i)]);
        separatorLines[static_cast<std::size_t>(i)] = line;
    }

    lblHelp = new ClickLabel(QStringLiteral("Help"), form);
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    styleLabel(lblHelp, QColor(128, 128, 128), Qt::AlignRight | Qt::AlignTop, comicFont(9.75));
    fitToTextRightAligned(lblHelp, kLblHelp);
}

void Ui_frmMain::setupButtons(QWidget *form)
{
    const auto makeButton = [form](const QString &name, const TwipsBox &box) {
        auto *button = new controls::OfficeButton(form);
        button->setObjectName(name);
        place(button, box);
        return button;
    };
    for (int n = banks::kBankCount - 1; n >= 1; --n) {
        bankIndicators[static_cast<std::size_t>(n)] =
            makeButton(QStringLiteral("bled(%1)").arg(n), indicatorBox(n));
    }
    for (int i = banks::kSlotCount - 1; i >= 0; --i) {
        padButtons[static_cast<std::size_t>(i)] =
            makeButton(QStringLiteral("NewLed(%1)").arg(i), padBox(i));
    }
    btnSwitchBank = makeButton(QStringLiteral("btnSwitchBank"), switchButtonBox());
    bankIndicators[0] = makeButton(QStringLiteral("bled(0)"), indicatorBox(0));

    // The buttons take the focus by click and by Tab, in the tab order below.
    for (controls::OfficeButton *pad : padButtons) {
        pad->setFocusPolicy(Qt::StrongFocus);
    }
    for (controls::OfficeButton *indicator : bankIndicators) {
        indicator->setFocusPolicy(Qt::StrongFocus);
    }
    btnSwitchBank->setFocusPolicy(Qt::StrongFocus);
}

void Ui_frmMain::setupHelpPanel(QWidget *form)
{
    // The help panel, hidden, on top of everything. Its children measure
    // from inside its one-pixel border.
    helpPanel = new QFrame(form);
    helpPanel->setObjectName(QStringLiteral("Picture1"));
    helpPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    helpPanel->setLineWidth(1);
    helpPanel->setPalette(withWindowColour(helpPanel->palette(), Qt::white));
    helpPanel->setAutoFillBackground(true);
    QFont panelFont(QStringLiteral("MS Sans Serif"));
    panelFont.setPointSizeF(8.25);
    helpPanel->setFont(panelFont);
    place(helpPanel, kHelpPanel);
    helpPanelClient = new QWidget(helpPanel);
    helpPanelClient->setGeometry(helpPanel->rect().adjusted(1, 1, -1, -1));

    const QColor panelText(64, 64, 64);
    Label1 = makeLabel(helpPanelClient, QStringLiteral("Instant Help"), panelText,
                       Qt::AlignHCenter | Qt::AlignTop, comicFont(14.25, true));
    Label1->setObjectName(QStringLiteral("Label1"));
    place(Label1, kPanelLabel1);

    helpText = new QLabel(helpPanelClient);
    helpText->setObjectName(QStringLiteral("Label2"));
    helpText->setTextFormat(Qt::PlainText);
    helpText->setWordWrap(true);
    styleLabel(helpText, panelText, Qt::AlignLeft | Qt::AlignTop, panelFont);
    place(helpText, kHelpText);

    OfficeButton1 = new controls::OfficeButton(helpPanelClient);
    OfficeButton1->setObjectName(QStringLiteral("OfficeButton1"));
    OfficeButton1->setFocusPolicy(Qt::StrongFocus);
    place(OfficeButton1, kOfficeButton1);

    helpPanel->setFocusPolicy(Qt::TabFocus);
    helpPanel->hide();
}

void Ui_frmMain::setupTabOrder()
{
    // Tab order: pads, the switch button, the indicators, the panel's button.
    QWidget *previous = padButtons[0];
    const auto chain = [&previous](QWidget *next) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    };
    for (int i = 1; i < banks::kSlotCount; ++i) {
        chain(padButtons[static_cast<std::size_t>(i)]);
    }
    chain(btnSwitchBank);
    for (int n = 0; n < banks::kBankCount; ++n) {
        chain(bankIndicators[static_cast<std::size_t>(n)]);
    }
    chain(helpPanel);
    chain(OfficeButton1);
}

void Ui_frmMain::readDesignValues()
{
    // The buttons' design-time values, as the form's design data holds them.
    const QString empty;
    for (controls::OfficeButton *pad : padButtons) {
        pad->ReadProperties(buttonBag(kPadExtent, kPadExtent, empty));
    }
    for (int n = 0; n < banks::kBankCount; ++n) {
        bankIndicators[static_cast<std::size_t>(n)]->ReadProperties(
            buttonBag(kPadExtent, kIndicatorExtentY, empty, n == 0));
    }
    btnSwitchBank->ReadProperties(
        buttonBag(kSwitchExtentX, kPadExtent, QStringLiteral("Switch soundbank")));
    OfficeButton1->ReadProperties(buttonBag(kOkieExtentX, kOkieExtentY, QStringLiteral("Okie!")));

    // Screen readers and automation read the keys by what they stand for,
    // before start-up gives them their captions.
    for (int i = 0; i < banks::kSlotCount; ++i) {
        padButtons[static_cast<std::size_t>(i)]->setAccessibleName(QString(QChar(u'A' + i)));
    }
    for (int n = 0; n < banks::kBankCount; ++n) {
        bankIndicators[static_cast<std::size_t>(n)]->setAccessibleName(QString::number(n));
    }
}

} // namespace zumbo::shell
