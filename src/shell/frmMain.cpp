#include "shell/frmMain.h"

#include "banks/PadInputDispatcher.h"
#include "banks/PadView.h"
#include "controls/OfficeButton.h"
#include "controls/PropertyBag.h"
#include "controls/Twips.h"
#include "shell/FormParts.h"
#include "shell/HelpText.h"
#include "shell/KeyTranslation.h"
#include "shell/frmAbout.h"
#include "toddler/ToddlerController.h"
#include "toddler/ToddlerHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

// Resources live in this static library; the linker keeps them only when
// something refers to their initialiser.
static void initShellResources()
{
    Q_INIT_RESOURCE(zumbo);
}

namespace zumbo::shell {

namespace {

constexpr float kClientWidth = 8535;
constexpr float kClientHeight = 4110;
constexpr int kTimerDesignMs = 10;
constexpr int kSwitchPollMs = 25;
// How long the end of the program waits for the audio output to close.
constexpr auto kAudioCloseGrace = std::chrono::milliseconds(50);

constexpr TwipsBox kLabel2{240, 540, 7395, 2115};
constexpr TwipsBox kPanelLabel1{0, 0, 7935, 1575};
constexpr TwipsBox kLblHelp{8100, 480, 420, 270};
constexpr TwipsBox kLblAbout{7200, 180, 1320, 270};
constexpr TwipsBox kImage1{120, 120, 3780, 855};
constexpr TwipsBox kShape1{0, 0, 100005, 975};
// The separator lines, one pixel high, far wider than the window.
constexpr std::array<TwipsBox, 3> kLine1{{
    {-60, 1500, 99999, 15},
    {0, 0, 99999, 15},
    {-780, 960, 99999, 15},
}};

// Design-time extents (HIMETRIC) of the skinned buttons.
constexpr int kPadExtent = 1085;
constexpr int kIndicatorExtentY = 556;
constexpr int kSwitchExtentX = 3201;
constexpr int kOkieExtentX = 3096;
constexpr int kOkieExtentY = 873;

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

QPalette withWindowColour(QPalette palette, const QColor &colour)
{
    palette.setColor(QPalette::Window, colour);
    return palette;
}

} // namespace

// What the bank logic sees of a skinned button.
class OfficeButtonPad final : public banks::PadView
{
public:
    explicit OfficeButtonPad(controls::OfficeButton *button) : m_button(button) {}

    QString Caption() const override { return m_button->Caption(); }
    void setCaption(const QString &caption) override { m_button->setCaption(caption); }
    bool Highlighted() const override { return m_button->Highlighted(); }
    void setHighlighted(bool highlighted) override
    {
        m_button->setHighlighted(highlighted ? -1 : 0);
    }

private:
    controls::OfficeButton *m_button;
};

// What toddler mode asks of the main window.
class ToddlerLink final : public toddler::ToddlerHost
{
public:
    explicit ToddlerLink(frmMain &form) : m_form(form) {}

    QWidget *form() override { return &m_form; }

    float left() const override { return controls::pixelsToTwips(m_form.pos().x()); }
    void setLeft(float twips) override
    {
        m_form.move(controls::twipsToPixels(twips), m_form.pos().y());
    }
    float top() const override { return controls::pixelsToTwips(m_form.pos().y()); }
    void setTop(float twips) override
    {
        m_form.move(m_form.pos().x(), controls::twipsToPixels(twips));
    }

    int windowState() const override
    {
        const Qt::WindowStates state = m_form.windowState();
        if (state & Qt::WindowMinimized) {
            return 1;
        }
        if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            return 2;
        }
        return 0;
    }
    void setWindowState(int state) override
    {
        const Qt::WindowStates others =
            m_form.windowState() &
            ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
        switch (state) {
        case 1:
            m_form.setWindowState(others | Qt::WindowMinimized);
            break;
        case 2:
            m_form.setWindowState(others | Qt::WindowMaximized);
            break;
        default:
            m_form.setWindowState(others);
            break;
        }
    }

    void showForm() override
    {
        m_form.show();
        m_form.raise();
        m_form.activateWindow();
    }
    void hideForm() override { m_form.hide(); }

    void setAboutVisible(bool visible) override { m_form.lblAbout->setVisible(visible); }
    void setKidTimerEnabled(bool enabled) override
    {
        if (enabled) {
            m_form.KidTimer.start();
        } else {
            m_form.KidTimer.stop();
        }
    }
    bool formReady() const override { return m_form.FormReady; }

    void showInformation(const QString &text, const QString &title) override
    {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, &m_form);
        // Centred on the screen: the window itself may be on its way between
        // maximised and normal, and Qt would centre the box on a stale frame.
        box.adjustSize();
        if (const QScreen *screen = m_form.screen()) {
            box.move(screen->availableGeometry().center() - box.rect().center());
        }
        box.exec();
    }

    void waitForWindowSystem(int ms) override
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

private:
    frmMain &m_form;
};

void QtHighlightTimer::setInterval(int ms)
{
    m_interval = ms;
    // A zero interval would make a QTimer fire on every loop turn; here it
    // means stopped.
    if (ms == 0) {
        timer.stop();
    } else {
        timer.start(ms);
    }
}

QString frmMain::designedCaption()
{
    return QStringLiteral("Zumbo -  A simple drum machine!");
}

frmMain::frmMain(engine::Bass &bass, platform::WindowSystem &windowSystem,
                 const QString &programFolder, ProgramEnd end)
    : frmMain(bass, windowSystem,
              banks::BankLocations::besideProgram(QFile::encodeName(programFolder).toStdString()),
              std::move(end))
{
}

frmMain::frmMain(engine::Bass &bass, platform::WindowSystem &windowSystem,
                 banks::BankLocations locations, ProgramEnd end)
    : QWidget(nullptr,
              // Close and maximise in the title bar, no minimise button.
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                  Qt::WindowCloseButtonHint),
      m_bass(bass), m_ws(windowSystem), m_end(std::move(end))
{
    initShellResources();

    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(designedCaption());
    QIcon icon;
    for (const char *size : {"16", "32", "48"}) {
        icon.addFile(QStringLiteral(":/zumbo-%1.png").arg(QLatin1String(size)));
    }
    setWindowIcon(icon);
    setPalette(withWindowColour(palette(), Qt::white));
    setAutoFillBackground(true);
    setFont(comicFont(12));

    createControls();
    restoreDesign();

    std::array<banks::PadView *, banks::kSlotCount> pads{};
    for (int i = 0; i < banks::kSlotCount; ++i) {
        m_padViews[static_cast<std::size_t>(i)] =
            std::make_unique<OfficeButtonPad>(NewLed[static_cast<std::size_t>(i)]);
        pads[static_cast<std::size_t>(i)] = m_padViews[static_cast<std::size_t>(i)].get();
    }
    std::array<banks::PadView *, banks::kBankCount> indicators{};
    for (int i = 0; i < banks::kBankCount; ++i) {
        m_bankViews[static_cast<std::size_t>(i)] =
            std::make_unique<OfficeButtonPad>(bled[static_cast<std::size_t>(i)]);
        indicators[static_cast<std::size_t>(i)] = m_bankViews[static_cast<std::size_t>(i)].get();
    }
    m_switchView = std::make_unique<OfficeButtonPad>(btnSwitchBank);
    // The loading thread asks for a poll on this thread when a bank is ready.
    m_store = std::make_unique<banks::SoundBankStore>(
        m_bass, std::move(locations), indicators, banks::sampleBudgetBytes(), [this] {
            QMetaObject::invokeMethod(this, [this] { pollSwitch(); }, Qt::QueuedConnection);
        });
    banks::DispatcherHost &host = *this;
    m_dispatcher = std::make_unique<banks::PadInputDispatcher>(*m_store, m_bass, pads,
                                                               *m_switchView, TheTimer, host);
    m_toddlerLink = std::make_unique<ToddlerLink>(*this);
    m_toddler = std::make_unique<toddler::ToddlerController>(m_ws, *m_toddlerLink);

    // Events of the controls and their handlers.
    for (int i = 0; i < banks::kSlotCount; ++i) {
        connect(NewLed[static_cast<std::size_t>(i)], &controls::OfficeButton::Click, this,
                [this, i] { m_dispatcher->NewLed_Click(i); });
    }
    for (int i = 0; i < banks::kBankCount; ++i) {
        connect(bled[static_cast<std::size_t>(i)], &controls::OfficeButton::Click, this,
                [this, i] { m_dispatcher->bled_Click(i); });
    }
    connect(btnSwitchBank, &controls::OfficeButton::Click, this,
            [this] { m_dispatcher->btnSwitchBank_Click(); });
    connect(&TheTimer.timer, &QTimer::timeout, this, [this] { m_dispatcher->TheTimer_Timer(); });
    connect(&KidTimer, &QTimer::timeout, this, [this] { m_toddler->KidTimer_Timer(); });
    connect(&m_switchTimer, &QTimer::timeout, this, &frmMain::pollSwitch);
    connect(Image1, &ImageBox::DblClick, this, [this] { m_toddler->bannerDoubleClicked(); });
    connect(lblHelp, &ClickLabel::Click, this, &frmMain::lblHelp_Click);
    connect(lblAbout, &ClickLabel::Click, this, &frmMain::lblAbout_Click);
    connect(OfficeButton1, &controls::OfficeButton::Click, this, &frmMain::OfficeButton1_Click);

    // The timers as designed: TheTimer running at 10 ms (its first tick only
    // stops it), KidTimer at 10 ms and stopped.
    TheTimer.setInterval(kTimerDesignMs);
    KidTimer.setInterval(kTimerDesignMs);
    // Often enough for a smooth blink of the target's indicator.
    m_switchTimer.setInterval(kSwitchPollMs);

    // Key preview: the window sees every key before the focused control.
    qApp->installEventFilter(this);

    // Client area as designed, centred on the screen.
    const QSize client(controls::twipsToPixels(kClientWidth),
                       controls::twipsToPixels(kClientHeight));
    resize(client);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(client.width() / 2, client.height() / 2));
    }
}

frmMain::~frmMain()
{
    qApp->removeEventFilter(this);
}

void frmMain::createControls()
{
    // Created from the bottom of the z-order up, so each covers the earlier
    // ones where they overlap.
    Shape1 = new FilledShape(Qt::white, this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    place(Shape1, kShape1);

    Image1 = new ImageBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/banner.gif")));
    place(Image1, kImage1);

    lblAbout = new ClickLabel(QStringLiteral("About Zumbo..."), this);
    lblAbout->setObjectName(QStringLiteral("lblAbout"));
    styleLabel(lblAbout, QColor(192, 192, 192), Qt::AlignRight | Qt::AlignTop, comicFont(9.75));
    fitToTextRightAligned(lblAbout, kLblAbout);

    const QColor lineColour = palette().color(QPalette::WindowText);
    for (int i = 0; i < 3; ++i) {
        auto *line = new FilledShape(lineColour, this);
        line->setObjectName(QStringLiteral("Line1(%1)").arg(i));
        place(line, kLine1[static_cast<std::size_t>(i)]);
        Line1[static_cast<std::size_t>(i)] = line;
    }

    lblHelp = new ClickLabel(QStringLiteral("Help"), this);
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    styleLabel(lblHelp, QColor(128, 128, 128), Qt::AlignRight | Qt::AlignTop, comicFont(9.75));
    fitToTextRightAligned(lblHelp, kLblHelp);

    const auto makeButton = [this](const QString &name, const TwipsBox &box) {
        auto *button = new controls::OfficeButton(this);
        button->setObjectName(name);
        place(button, box);
        return button;
    };
    for (int n = banks::kBankCount - 1; n >= 1; --n) {
        bled[static_cast<std::size_t>(n)] =
            makeButton(QStringLiteral("bled(%1)").arg(n), indicatorBox(n));
    }
    for (int i = banks::kSlotCount - 1; i >= 0; --i) {
        NewLed[static_cast<std::size_t>(i)] =
            makeButton(QStringLiteral("NewLed(%1)").arg(i), padBox(i));
    }
    btnSwitchBank = makeButton(QStringLiteral("btnSwitchBank"), switchButtonBox());
    bled[0] = makeButton(QStringLiteral("bled(0)"), indicatorBox(0));

    // The buttons take the focus by click and by Tab, in the tab order below.
    for (controls::OfficeButton *pad : NewLed) {
        pad->setFocusPolicy(Qt::StrongFocus);
    }
    for (controls::OfficeButton *indicator : bled) {
        indicator->setFocusPolicy(Qt::StrongFocus);
    }
    btnSwitchBank->setFocusPolicy(Qt::StrongFocus);

    // The help panel, hidden, on top of everything. Its children measure
    // from inside its one-pixel border.
    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Picture1->setLineWidth(1);
    Picture1->setPalette(withWindowColour(Picture1->palette(), Qt::white));
    Picture1->setAutoFillBackground(true);
    QFont panelFont(QStringLiteral("MS Sans Serif"));
    panelFont.setPointSizeF(8.25);
    Picture1->setFont(panelFont);
    place(Picture1, kPicture1);
    m_picture1Client = new QWidget(Picture1);
    m_picture1Client->setGeometry(Picture1->rect().adjusted(1, 1, -1, -1));

    const QColor panelText(64, 64, 64);
    Label1 = makeLabel(m_picture1Client, QStringLiteral("Instant Help"), panelText,
                       Qt::AlignHCenter | Qt::AlignTop, comicFont(14.25, true));
    Label1->setObjectName(QStringLiteral("Label1"));
    place(Label1, kPanelLabel1);

    Label2 = new QLabel(m_picture1Client);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    Label2->setWordWrap(true);
    styleLabel(Label2, panelText, Qt::AlignLeft | Qt::AlignTop, panelFont);
    place(Label2, kLabel2);
    setHelpCaption(designedHelpText());

    OfficeButton1 = new controls::OfficeButton(m_picture1Client);
    OfficeButton1->setObjectName(QStringLiteral("OfficeButton1"));
    OfficeButton1->setFocusPolicy(Qt::StrongFocus);
    m_officeButton1Left = kOfficeButton1.left;
    place(OfficeButton1, kOfficeButton1);

    Picture1->setFocusPolicy(Qt::TabFocus);
    Picture1->hide();

    // Tab order: pads, the switch button, the indicators, the panel's button.
    QWidget *previous = NewLed[0];
    const auto chain = [&previous](QWidget *next) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    };
    for (int i = 1; i < banks::kSlotCount; ++i) {
        chain(NewLed[static_cast<std::size_t>(i)]);
    }
    chain(btnSwitchBank);
    for (int n = 0; n < banks::kBankCount; ++n) {
        chain(bled[static_cast<std::size_t>(n)]);
    }
    chain(Picture1);
    chain(OfficeButton1);
}

void frmMain::restoreDesign()
{
    // The buttons' design-time values, as the form's design data holds them.
    const QString empty;
    for (controls::OfficeButton *pad : NewLed) {
        pad->ReadProperties(buttonBag(kPadExtent, kPadExtent, empty));
    }
    for (int n = 0; n < banks::kBankCount; ++n) {
        bled[static_cast<std::size_t>(n)]->ReadProperties(
            buttonBag(kPadExtent, kIndicatorExtentY, empty, n == 0));
    }
    btnSwitchBank->ReadProperties(
        buttonBag(kSwitchExtentX, kPadExtent, QStringLiteral("Switch soundbank")));
    OfficeButton1->ReadProperties(buttonBag(kOkieExtentX, kOkieExtentY, QStringLiteral("Okie!")));

    // Screen readers and automation read the keys by what they stand for,
    // before start-up gives them their captions.
    for (int i = 0; i < banks::kSlotCount; ++i) {
        NewLed[static_cast<std::size_t>(i)]->setAccessibleName(QString(QChar(u'A' + i)));
    }
    for (int n = 0; n < banks::kBankCount; ++n) {
        bled[static_cast<std::size_t>(n)]->setAccessibleName(QString::number(n));
    }
}

void frmMain::setHelpCaption(const QString &caption)
{
    m_helpCaption = caption;
    // The label breaks lines at LF alone.
    QString shown = caption;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Label2->setText(shown);
}

void frmMain::setOfficeButton1Left(float left)
{
    m_officeButton1Left = left;
    place(OfficeButton1, {left, kOfficeButton1.top, kOfficeButton1.width, kOfficeButton1.height});
}

void frmMain::Form_KeyDown(std::int16_t KeyCode, std::int16_t Shift)
{
    m_dispatcher->KeyDown(KeyCode, Shift);
}

void frmMain::lblHelp_Click()
{
    Picture1->setVisible(true);
}

void frmMain::OfficeButton1_Click()
{
    Picture1->setVisible(false);
}

void frmMain::lblAbout_Click()
{
    // Built afresh for each opening and gone when it closes.
    frmAbout about(this, Image1->pixmap());
    about.exec();
}

bool frmMain::previews(const QWidget *target) const
{
    return target == this || isAncestorOf(target);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    auto *target = static_cast<QWidget *>(watched);
    // A key travels from the focused widget up through its parents, passing
    // this filter at each; act on it once, where it first arrives.
    QWidget *first = QWidget::keyboardGrabber();
    if (!first) {
        QWidget *window = target->window();
        first = window->focusWidget() ? window->focusWidget() : window;
    }
    if (target != first) {
        return false;
    }
    const TranslatedKey key = translateKey(*static_cast<QKeyEvent *>(event));
    if (previews(target)) {
        Form_KeyDown(key.KeyCode, key.Shift);
    } else if (key.KeyCode == banks::kKeyF4 &&
               key.Shift == (banks::kShiftMask | banks::kCtrlMask)) {
        // The emergency exit works from every window of the program, the
        // splash, the About dialog and message boxes included.
        Form_KeyDown(key.KeyCode, key.Shift);
    }
    return false;
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (m_toddler->KidMode()) {
        event->ignore();
        return;
    }
    event->accept();
    endProgram();
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_toddler) {
        m_toddler->Form_Resize();
    }
}

void frmMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_toddler) {
        m_toddler->Form_Resize();
    }
}

bool frmMain::waitForSwitch()
{
    if (m_store->switching() && !m_ended) {
        watchSwitch();
        QEventLoop loop;
        connect(this, &frmMain::switchSettled, &loop, &QEventLoop::quit);
        m_waitLoop = &loop;
        loop.exec();
        m_waitLoop = nullptr;
    }
    return !m_ended;
}

void frmMain::watchSwitch()
{
    if (!m_busyPointer && m_store->switching()) {
        // The window stays live during a switch: the pointer that says
        // "working, but go on" rather than the hourglass that says "wait".
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_busyPointer = true;
    }
    if (!m_switchTimer.isActive()) {
        m_switchTimer.start();
    }
}

void frmMain::pollSwitch()
{
    const bool wasSwitching = m_store->switching();
    m_store->poll();
    if (m_store->switching()) {
        watchSwitch();
        return;
    }
    if (m_busyPointer) {
        QApplication::restoreOverrideCursor();
        m_busyPointer = false;
    }
    // Released samples are collected here rather than on the next key
    // press; the timer stops once the audio thread has let go of them all.
    if (m_bass.retiredPending() == 0) {
        m_switchTimer.stop();
    } else if (!m_switchTimer.isActive()) {
        m_switchTimer.start();
    }
    if (wasSwitching) {
        emit switchSettled();
    }
}

void frmMain::clearKidMode()
{
    // Clears the mode and takes the backdrop away in one go, without the
    // leave sequence.
    m_toddler->unloadForExit();
}

void frmMain::unloadKidMode()
{
    // Done with clearKidMode: the backdrop is already gone.
}

void frmMain::unloadMain()
{
    close();
}

void frmMain::endProgram()
{
    if (m_ended) {
        return; // the close request already did (only where m_end returns: tests)
    }
    m_ended = true;
    // Closing the audio output also completes whatever it was writing. A
    // hung sound server can hold the audio thread in a write for good, and
    // closing would then wait for it for ever: it gets a moment, then the
    // program ends regardless (ending the process ends that thread too).
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    std::thread closer([this, closed] {
        m_bass.BASS_Free();
        closed->set_value();
    });
    done.wait_for(kAudioCloseGrace);
    m_end(0);
    // Only where m_end returns (tests): no engine call may overlap the close.
    closer.join();
    if (m_waitLoop) {
        m_waitLoop->quit();
    }
}

} // namespace zumbo::shell
