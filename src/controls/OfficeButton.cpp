/*
 * Draws a captioned push button from stretched bitmap pieces and turns a left press and release,
 * or an accessibility action, into the Click signal. Caption and font changes remeasure the label
 * through autoSizeLabel, while a resize runs the layout that places the label and the pieces.
 * paintEvent reads those rectangles, converts them from twips to pixels and paints the visible
 * pieces with the caption on top. State can be set through the setters, which announce each
 * change, or loaded in one go by ReadProperties, which emits no propertyChanged.
 */
#include "controls/OfficeButton.h"

#include "controls/ButtonBitmaps.h"
#include "controls/PropertyBag.h"
#include "controls/Twips.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <stdexcept>

namespace zumbo::controls {

namespace {

const QString kExtentX = QStringLiteral("_extentx");
const QString kExtentY = QStringLiteral("_extenty");
const QString kCaptionKey = QStringLiteral("Caption");
const QString kHighlightedKey = QStringLiteral("Highlighted");

constexpr qreal kCaptionPointSize = 9.75;

// Painted bottom-up: the normal row, then the highlighted row over it.
constexpr Piece kPaintOrder[] = {Piece::normalRight,       Piece::normalCentre,
                                 Piece::normalLeft,        Piece::highlightedLeft,
                                 Piece::highlightedCentre, Piece::highlightedRight};

// Converts a stored extent through twips to pixels; a value that does not convert to an integer
// throws instead of sizing the button to 0.
int extentToPixels(const QVariant &value)
{
    bool ok = false;
    const int himetric = value.toInt(&ok);
    if (!ok) {
        throw std::invalid_argument("extent is not an integer: " + value.toString().toStdString());
    }
    return twipsToPixels(himetricToTwips(himetric));
}

// Screen readers and desktop automation see a push button named by its
// caption, which they can press like a click.
class AccessibleOfficeButton : public QAccessibleWidget
{
public:
    explicit AccessibleOfficeButton(OfficeButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction()) {
            // Emits the signal directly, without synthetic mouse events, so m_pressed is untouched
            // and a mouse press in progress is not disturbed.
            emit static_cast<OfficeButton *>(widget())->Click();
        }
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    // Qt offers a factory the class name and then those of its base classes, so a subclass of
    // OfficeButton is served here too. Returning null for other classes lets Qt go on to the next
    // factory.
    if (className == QLatin1String(OfficeButton::staticMetaObject.className()) &&
        object->isWidgetType()) {
        return new AccessibleOfficeButton(static_cast<OfficeButton *>(object));
    }
    return nullptr;
}

} // namespace

OfficeButton::OfficeButton(QWidget *parent)
    : QWidget(parent), m_caption(QString::fromLatin1(kDefaultCaption))
{
    // Keys belong to the window (the pads are played from the keyboard), and
    // the button has no focus look.
    setFocusPolicy(Qt::NoFocus);
    // The static initialiser runs once per process, so the factory is installed with the first
    // button and not again for each later one.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(captionFont());
    setAccessibleName(m_caption);
    autoSizeLabel();
}

QFont OfficeButton::captionFont()
{
    QFont font(QStringLiteral("Comic Sans MS"));
    font.setPointSizeF(kCaptionPointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

QString OfficeButton::Caption() const
{
    return m_caption;
}

void OfficeButton::setCaption(const QString &New_Caption)
{
    m_caption = New_Caption;
    setAccessibleName(m_caption);
    // Must follow the assignment to m_caption, which it measures. It changes the label's size; the
    // position is worked out in resizeEvent.
    autoSizeLabel();
    update();
    emit propertyChanged(kCaptionKey);
}

bool OfficeButton::Highlighted() const
{
    return m_highlighted;
}

void OfficeButton::setHighlighted(int New_Highlighted)
{
    // Any nonzero number lights the button, so 1 and -1 are the same state. Setting the current
    // state again skips the repaint but still emits propertyChanged.
    const bool lit = New_Highlighted != 0;
    if (lit != m_highlighted) {
        m_highlighted = lit;
        update();
    }
    emit propertyChanged(kHighlightedKey);
}

void OfficeButton::ReadProperties(const PropertyBag &bag)
{
    // An absent extent keeps the current width or height. Both are converted before resize, so one
    // that fails throws while the button is still unchanged. On a widget not yet shown, Qt holds
    // back the resize event, and with it the layout, until it is shown.
    if (bag.contains(kExtentX) || bag.contains(kExtentY)) {
        const int w = bag.contains(kExtentX) ? extentToPixels(bag.value(kExtentX)) : width();
        const int h = bag.contains(kExtentY) ? extentToPixels(bag.value(kExtentY)) : height();
        resize(w, h);
    }
    const QString caption =
        toText(bag.readProperty(kCaptionKey, QString::fromLatin1(kDefaultCaption)));
    m_caption = caption;
    setAccessibleName(m_caption);
    autoSizeLabel();
    m_highlighted = toBoolean(bag.readProperty(kHighlightedKey, 0));
    update();
}

QRectF OfficeButton::pieceTwips(Piece p) const
{
    const TwipsRect &r = m_layout.rect(p);
    return QRectF(r.left, r.top, r.width, r.height);
}

bool OfficeButton::pieceVisible(Piece p) const
{
    switch (p) {
    case Piece::highlightedLeft:
    case Piece::highlightedCentre:
    case Piece::highlightedRight:
        return m_highlighted;
    // The normal row and the caption stay visible in both states; the highlighted pieces are
    // painted over the normal ones, so lighting the button needs no new layout.
    default:
        return true;
    }
}

void OfficeButton::autoSizeLabel()
{
    // One line, sized to the text in both directions; an empty caption keeps
    // the height of a line.
    const QFontMetrics metrics(font());
    const QSize text = metrics.size(Qt::TextSingleLine, m_caption);
    const int lineHeight = std::max(text.height(), metrics.height());
    m_layout.setLabelSize(pixelsToTwips(text.width()), pixelsToTwips(lineHeight));
}

void OfficeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Has to come before the pieces: it fills whatever they leave uncovered, for instance when a
    // centre kept an older width.
    painter.fillRect(rect(), Qt::white);

    // Stretched here rather than by QPainter so that the sampling (see
    // stretchedBitmap) holds on every screen scale.
    const qreal ratio = devicePixelRatioF();
    for (Piece p : kPaintOrder) {
        if (!pieceVisible(p)) {
            continue;
        }
        const TwipsRect &r = m_layout.rect(p);
        const QRect target = twipsToPixelRect(r.left, r.top, r.width, r.height);
        if (target.isEmpty()) {
            continue;
        }
        // At a ratio of 1.5 a cap of 8 × 28 pixels is stretched to 12 × 42 device pixels. Setting
        // the same ratio on the image makes it draw at 8 × 28 again, one image pixel to one device
        // pixel, so QPainter does not resample it.
        const QSize device(qRound(target.width() * ratio), qRound(target.height() * ratio));
        QImage image = stretchedBitmap(p, device);
        image.setDevicePixelRatio(ratio);
        painter.drawImage(target.topLeft(), image);
    }

    if (!m_caption.isEmpty()) {
        const TwipsRect &r = m_layout.rect(Piece::lblCaption);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(twipsToPixelRect(r.left, r.top, r.width, r.height),
                         Qt::AlignCenter | Qt::TextSingleLine, m_caption);
    }
}

void OfficeButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_layout.layout(pixelsToTwips(width()), pixelsToTwips(height()));
}

void OfficeButton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The label was measured with the old font, so its size has to be taken again.
    if (event->type() == QEvent::FontChange) {
        autoSizeLabel();
    }
}

void OfficeButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // An ignored mouse event goes on to the parent widget, so other buttons can still be
        // handled there.
        event->ignore();
        return;
    }
    m_pressed = true;
    event->accept();
}

void OfficeButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A click needs both the press and the release on this button; dragging off before letting go
    // cancels it. toPoint rounds, so on a button 80 pixels wide a release at x = 79.6 becomes 80
    // and counts as outside, as the last column is 79.
    const bool click = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click) {
        // Comes last, so a slot that runs its own event loop finds m_pressed already cleared.
        emit Click();
    }
}

} // namespace zumbo::controls
