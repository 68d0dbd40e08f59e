#include "shell/frmMain.h"

#include "banks/PadInputDispatcher.h"
#include "banks/PadView.h"
#include "controls/OfficeButton.h"
#include "controls/Twips.h"
#include "shell/ClickLabel.h"
#include "shell/FormParts.h"
#include "shell/HelpText.h"
#include "shell/ImageBox.h"
#include "shell/KeyTranslation.h"
#include "shell/OfficeButtonPad.h"
#include "shell/ToddlerLink.h"
#include "shell/frmAbout.h"
#include "toddler/ToddlerController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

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
// Toddler mode's lock is put back on the window system's events; its timer is
// only a safety check for what no event shows, once a second.
constexpr int kLockCheckMs = 1000;
constexpr int kSwitchPollMs = 25;
constexpr int kCaptionRetryMs = 1000;

} // namespace

QString frmMain::designedCaption()
{
    return QStringLiteral("Zumbo -  A simple drum machine!");
}

QString frmMain::noOutputCaption()
{
    return designedCaption() + QStringLiteral(" (no sound output)");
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

    m_ui.setupUi(this);
    m_officeButton1Left = Ui_frmMain::kOfficeButton1.left;
    setHelpCaption(designedHelpText());

    createParts(std::move(locations));
    connectControls();
    setupTimers();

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

void frmMain::createParts(banks::BankLocations locations)
{
    std::array<banks::PadView *, banks::kSlotCount> pads{};
    for (int i = 0; i < banks::kSlotCount; ++i) {
        m_padViews[static_cast<std::size_t>(i)] =
            std::make_unique<OfficeButtonPad>(m_ui.padButtons[static_cast<std::size_t>(i)]);
        pads[static_cast<std::size_t>(i)] = m_padViews[static_cast<std::size_t>(i)].get();
    }
    std::array<banks::PadView *, banks::kBankCount> indicators{};
    for (int i = 0; i < banks::kBankCount; ++i) {
        m_bankViews[static_cast<std::size_t>(i)] =
            std::make_unique<OfficeButtonPad>(m_ui.bankIndicators[static_cast<std::size_t>(i)]);
        indicators[static_cast<std::size_t>(i)] = m_bankViews[static_cast<std::size_t>(i)].get();
    }
    m_switchView = std::make_unique<OfficeButtonPad>(m_ui.btnSwitchBank);
    // The loading thread asks for a poll on this thread when a bank is ready.
    m_store = std::make_unique<banks::SoundBankStore>(
        m_bass, std::move(locations), indicators, banks::sampleBudgetBytes(), [this] {
            QMetaObject::invokeMethod(
                this, [this] { pollSwitch(); }, Qt::QueuedConnection);
        });
    banks::DispatcherHost &host = *this;
    m_dispatcher = std::make_unique<banks::PadInputDispatcher>(
        *m_store, m_bass, pads, *m_switchView, m_ui.highlightTimer, host);
    m_toddlerLink = std::make_unique<ToddlerLink>(
        *this, *m_ui.lblAbout, m_ui.KidTimer, [this] { return m_formReady; },
        [this](bool on) { applyLoudness(on); });
    m_toddler = std::make_unique<toddler::ToddlerController>(m_ws, *m_toddlerLink);
    // The chord caught by the lock outside our windows' reach ends the
    // program as the chord does, once the event that brought it is done.
    m_toddler->setEmergencyExit([this] {
        QMetaObject::invokeMethod(
            this, [this] { Form_KeyDown(banks::kKeyF4, banks::kShiftMask | banks::kCtrlMask); },
            Qt::QueuedConnection);
    });
}

void frmMain::connectControls()
{
    // Events of the controls and their handlers.
    for (int i = 0; i < banks::kSlotCount; ++i) {
        connect(m_ui.padButtons[static_cast<std::size_t>(i)], &controls::OfficeButton::Click, this,
                [this, i] { m_dispatcher->NewLed_Click(i); });
    }
    for (int i = 0; i < banks::kBankCount; ++i) {
        connect(m_ui.bankIndicators[static_cast<std::size_t>(i)], &controls::OfficeButton::Click,
                this, [this, i] { m_dispatcher->bled_Click(i); });
    }
    connect(m_ui.btnSwitchBank, &controls::OfficeButton::Click, this,
            [this] { m_dispatcher->btnSwitchBank_Click(); });
    connect(&m_ui.highlightTimer.timer, &QTimer::timeout, this,
            [this] { m_dispatcher->TheTimer_Timer(); });
    connect(&m_ui.KidTimer, &QTimer::timeout, this, [this] { m_toddler->KidTimer_Timer(); });
    connect(&m_switchTimer, &QTimer::timeout, this, &frmMain::pollSwitch);
    connect(m_ui.Image1, &ImageBox::DblClick, this, [this] { m_toddler->bannerDoubleClicked(); });
    connect(m_ui.lblHelp, &ClickLabel::Click, this, &frmMain::lblHelp_Click);
    connect(m_ui.lblAbout, &ClickLabel::Click, this, &frmMain::lblAbout_Click);
    connect(m_ui.OfficeButton1, &controls::OfficeButton::Click, this,
            &frmMain::OfficeButton1_Click);
}

void frmMain::setupTimers()
{
    // The timers as designed: highlightTimer running at 10 ms (its first tick only
    // stops it); KidTimer, the lock's once-a-second safety check, stopped.
    m_ui.highlightTimer.setInterval(kTimerDesignMs);
    m_ui.KidTimer.setInterval(kLockCheckMs);
    // Often enough for a smooth blink of the target's indicator.
    m_switchTimer.setInterval(kSwitchPollMs);

    // The engine tells of a lost or regained output on its own thread.
    m_captionTimer.setSingleShot(true);
    m_captionTimer.setInterval(kCaptionRetryMs);
    connect(&m_captionTimer, &QTimer::timeout, this, &frmMain::showOutputState);
    m_bass.setOutputListener([this](bool) {
        QMetaObject::invokeMethod(
            this, [this] { showOutputState(); }, Qt::QueuedConnection);
    });
}

frmMain::~frmMain()
{
    if (m_audioCloser.joinable()) {
        m_audioCloser.join(); // no engine call may overlap the close
    }
    m_bass.setOutputListener({});
    qApp->removeEventFilter(this);
}

QPixmap frmMain::banner() const
{
    return m_ui.Image1->pixmap();
}

void frmMain::showKeyCaptions()
{
    for (int i = 0; i < banks::kSlotCount; ++i) {
        m_ui.padButtons[static_cast<std::size_t>(i)]->setCaption(QString(QChar(u'A' + i)));
    }
    for (int n = 0; n < banks::kBankCount; ++n) {
        m_ui.bankIndicators[static_cast<std::size_t>(n)]->setCaption(QString::number(n));
    }
}

void frmMain::setHelpCaption(const QString &caption)
{
    m_helpCaption = caption;
    // The label breaks lines at LF alone.
    QString shown = caption;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_ui.helpText->setText(shown);
}

void frmMain::setOfficeButton1Left(float left)
{
    m_officeButton1Left = left;
    const TwipsBox &designed = Ui_frmMain::kOfficeButton1;
    place(m_ui.OfficeButton1, {left, designed.top, designed.width, designed.height});
}

void frmMain::Form_KeyDown(std::int16_t keyCode, std::int16_t modifiers)
{
    m_dispatcher->KeyDown(keyCode, modifiers);
}

void frmMain::lblHelp_Click()
{
    m_ui.helpPanel->setVisible(true);
}

void frmMain::OfficeButton1_Click()
{
    m_ui.helpPanel->setVisible(false);
}

void frmMain::lblAbout_Click()
{
    // Built afresh for each opening and gone when it closes.
    frmAbout about(this, banner());
    // Centred on the main window, client area on client area, and placed by
    // its client area (static gravity): Qt's own centring estimates the
    // frames from other windows and lands a few pixels off under managers
    // whose frames differ from that estimate.
    QRect box(QPoint(), about.size());
    box.moveCenter(geometry().center());
    about.setGeometry(box);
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
        Form_KeyDown(key.keyCode, key.modifiers);
    } else if (banks::padActionForKey(key.keyCode, key.modifiers) ==
               banks::PadAction::emergencyExit()) {
        // The emergency exit works from every window of the program, the
        // splash, the About dialog and message boxes included.
        Form_KeyDown(key.keyCode, key.modifiers);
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

void frmMain::showOutputState()
{
    const bool noOutput = !m_bass.hasOutput();
    if (noOutput == m_noOutput) {
        return;
    }
    if (m_toddler->KidMode()) {
        m_captionTimer.start();
        return;
    }
    m_noOutput = noOutput;
    setWindowTitle(noOutput ? noOutputCaption() : designedCaption());
}

void frmMain::setLoudness(bool matchAlways, double toddlerCeilingDb)
{
    m_matchAlways = matchAlways;
    m_toddlerCeilingDb = std::min(toddlerCeilingDb, 0.0);
    applyLoudness(m_toddler->KidMode());
}

void frmMain::applyLoudness(bool kidMode)
{
    m_store->setLoudnessMatched(kidMode || m_matchAlways);
    // Rounded down to a float, so that even a full-scale mix stays at or
    // under the ceiling as given.
    const double ceiling = std::pow(10.0, m_toddlerCeilingDb / 20.0);
    float gain = static_cast<float>(ceiling);
    if (static_cast<double>(gain) > ceiling) {
        gain = std::nextafter(gain, 0.0f);
    }
    m_bass.setMasterGain(kidMode ? gain : 1.0f);
}

} // namespace zumbo::shell
