/*
 * Drives the real OfficeButton widget and checks what it draws, signals and stores. Fixture puts a
 * button in a shown host window; the drawing tests grab it and compare the pixels with the rows
 * and columns of buttonBitmap(). Input tests send Qt mouse, key and accessibility events and count
 * Click signals. The last group restores buttons from a PropertyBag with ReadProperties() and
 * turns them back into one with designValuesOf(). All of it creates widgets, so a QApplication
 * must exist before the first test runs.
 */
#include "controls/OfficeButton.h"

#include "controls/ButtonBitmaps.h"
#include "controls/PropertyBag.h"
#include "controls/Twips.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zumbo::controls {
namespace {

QRgb rgb(const QImage &image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFFu;
}

// Colours down a column with runs of equal neighbours collapsed into one.
std::vector<QRgb> runsDown(const QImage &image, int x)
{
    std::vector<QRgb> out;
    for (int y = 0; y < image.height(); ++y) {
        // The emptiness test must come first, as back() on an empty vector is undefined.
        // Collapsing repeats makes a stretched column comparable with its source, because
        // stretching only repeats rows.
        if (out.empty() || out.back() != rgb(image, x, y)) {
            out.push_back(rgb(image, x, y));
        }
    }
    return out;
}

// A host window with one button in it, shown offscreen so that the button
// gets its Resize and can be grabbed.
struct Fixture
{
    // Declared before the button, since members are built in this order and the button needs its
    // parent. The host owns the button and deletes it.
    QWidget host;
    OfficeButton *button;

    // The caption goes in before the size, because only a resize centres it. An omitted caption is
    // set as empty text, replacing the default one, so nothing is drawn over the artwork.
    Fixture(int width, int height, const QString &caption = QString(), bool lit = false)
        : button(new OfficeButton(&host))
    {
        host.resize(400, 200);
        button->setCaption(caption);
        button->setHighlighted(lit);
        placeTwips(button, 0, 0, pixelsToTwips(width), pixelsToTwips(height));
        host.show();
    }

    QImage grab() const { return button->grab().toImage(); }
};

// Whether b holds every element of a in order (some perhaps left out).
bool isSubsequence(const std::vector<QRgb> &a, const std::vector<QRgb> &b)
{
    // Counts how much of a has been matched so far. With a = {1, 3} and b = {1, 2, 3} it reaches 2
    // and the result is true; with a = {3, 1} it stops at 1. An empty a always matches.
    std::size_t j = 0;
    for (QRgb v : b) {
        if (j < a.size() && a[j] == v) {
            ++j;
        }
    }
    return j == a.size();
}

// Stretched to h rows, every column shows its bitmap's rows in order: all of
// them when stretched up, a selection when squeezed.
void expectRowsInOrder(const QImage &image, int x, Piece piece, int column)
{
    // Both columns are collapsed the same way, so equal neighbouring rows in the bitmap do not
    // upset the comparison. Below 28 rows some source rows cannot appear, and only their order is
    // required.
    const std::vector<QRgb> shown = runsDown(image, x);
    const std::vector<QRgb> source = runsDown(buttonBitmap(piece), column);
    if (image.height() >= kBitmapRows) {
        EXPECT_EQ(shown, source) << "x " << x;
    } else {
        EXPECT_TRUE(isSubsequence(shown, source)) << "x " << x;
    }
}

// Where bitmap row 14 shows at height h: about 14/28 of the way down.
double stepRow(int h)
{
    // Output row y shows source row y × 27 / (h - 1), rounded, which turns into 14 once it reaches
    // 13.5. That gives 20 for a height of 41 and 10 for 21. Both are exact ties, so callers allow
    // a row either way.
    return 13.5 * (h - 1) / 27.0;
}

// Whether a colour is one of rows `from`..`to` of a bitmap column.
bool fromRows(QRgb colour, Piece piece, int column, int from, int to)
{
    // Both ends are inclusive. Callers pass a range when squeezing may have dropped the exact row
    // they would otherwise name.
    for (int row = from; row <= to; ++row) {
        if (rgb(buttonBitmap(piece), column, row) == colour) {
            return true;
        }
    }
    return false;
}

// Finds an exact colour from the top down. A missing colour gives -1, which is too far from
// stepRow() to pass at the tested heights.
int firstRowOfBand(const QImage &image, int x, QRgb band)
{
    for (int y = 0; y < image.height(); ++y) {
        if (rgb(image, x, y) == band) {
            return y;
        }
    }
    return -1;
}

// The parameter is the button's size in pixels, so each look is checked at every size in the list
// below.
class Looks : public ::testing::TestWithParam<QSize>
{
};

TEST_P(Looks, NormalLook)
{
    const int W = GetParam().width();
    const int H = GetParam().height();
    Fixture f(W, H);
    const QImage img = f.grab();
    // Every coordinate below is derived from W and H, so a grab of another size must end the test
    // here.
    ASSERT_EQ(img.size(), QSize(W, H));

    // Corners white, outline all round, inner corners.
    for (QPoint p : {QPoint(0, 0), QPoint(W - 1, 0), QPoint(0, H - 1), QPoint(W - 1, H - 1)}) {
        EXPECT_EQ(rgb(img, p.x(), p.y()), 0xFFFFFFu) << p.x() << "," << p.y();
    }
    for (int x = 1; x < W - 1; ++x) {
        EXPECT_EQ(rgb(img, x, 0), 0x7692B8u) << x;
        EXPECT_EQ(rgb(img, x, H - 1), 0x7692B8u) << x;
    }
    for (int y = 1; y < H - 1; ++y) {
        EXPECT_EQ(rgb(img, 0, y), 0x7692B8u) << y;
        EXPECT_EQ(rgb(img, W - 1, y), 0x7692B8u) << y;
    }
    // Rows 1 and H - 2 show source rows 1 and 26 at both tested heights: with 21 rows, 1 × 27 / 20
    // = 1.35 and 19 × 27 / 20 = 25.65; with 41 rows, 0.675 and 26.3.
    EXPECT_EQ(rgb(img, 1, 1), 0x9BB3D4u);
    EXPECT_EQ(rgb(img, W - 2, 1), 0x9BB3D4u);
    EXPECT_EQ(rgb(img, 1, H - 2), 0x9EB5D5u);
    EXPECT_EQ(rgb(img, W - 2, H - 2), 0x9EB5D5u);
    for (int x = 2; x < W - 2; ++x) {
        EXPECT_EQ(rgb(img, x, 1), 0xE8F1FCu) << x;
    }

    // The band starts half-way down with its step.
    const int step = firstRowOfBand(img, W / 2, 0xD2E1F4u);
    EXPECT_NEAR(step, stepRow(H), 1.0);
    EXPECT_TRUE(
        fromRows(rgb(img, W / 2, step - 1), Piece::normalCentre, 0, H >= kBitmapRows ? 13 : 1, 13));
    for (int x = 1; x < W - 1; ++x) {
        EXPECT_EQ(rgb(img, x, step), 0xD2E1F4u) << x;
    }

    // Stretched vertically, every column shows its bitmap's rows in order.
    for (int x : {0, 1, 2, 7, 8, W / 2, W - 9, W - 8, W - 2, W - 1}) {
        const Piece piece = x < 8        ? Piece::normalLeft
                            : x >= W - 8 ? Piece::normalRight
                                         : Piece::normalCentre;
        // Caps are not scaled in width, so a right cap's column is its distance from W - 8: at W =
        // 41, x = 40 is column 7. The normal fill does not vary across the centre, so column 0
        // serves there.
        const int column = x < 8 ? x : x >= W - 8 ? x - (W - 8) : 0;
        expectRowsInOrder(img, x, piece, column);
    }
}

TEST_P(Looks, HighlightedLook)
{
    const int W = GetParam().width();
    const int H = GetParam().height();
    Fixture f(W, H, QString(), true);
    const QImage img = f.grab();

    for (QPoint p : {QPoint(0, 0), QPoint(W - 1, 0), QPoint(0, H - 1), QPoint(W - 1, H - 1)}) {
        EXPECT_EQ(rgb(img, p.x(), p.y()), 0xFFFFFFu) << p.x() << "," << p.y();
    }
    for (int x = 1; x < W - 1; ++x) {
        EXPECT_EQ(rgb(img, x, 0), 0xDBCE98u) << x;
    }
    EXPECT_EQ(rgb(img, 0, 1), 0xD8CA95u);
    EXPECT_EQ(rgb(img, W - 1, 1), 0xD8CA95u);
    EXPECT_EQ(rgb(img, 0, H - 2), 0x9A8763u);
    EXPECT_EQ(rgb(img, 1, 1), 0xE9DF9Eu);
    EXPECT_EQ(rgb(img, W - 2, H - 2), 0xD2C192u);

    // Row 27: dark brown, a shade lighter towards the middle.
    EXPECT_EQ(rgb(img, 1, H - 1), 0x94835Du);
    EXPECT_EQ(rgb(img, W - 2, H - 1), 0x94835Du);
    EXPECT_EQ(rgb(img, 8, H - 1), 0x95845Du);
    EXPECT_EQ(rgb(img, W - 9, H - 1), 0x96855Cu);

    // Row 14's step, and the fill across it: caps at their natural width,
    // the centre's four columns spread over the rest.
    const int step = firstRowOfBand(img, 8, 0xFFD94Fu);
    EXPECT_NEAR(step, stepRow(H), 1.0);
    EXPECT_TRUE(fromRows(rgb(img, 8, step - 1), Piece::highlightedCentre, 0,
                         H >= kBitmapRows ? 13 : 1, 13));
    EXPECT_TRUE(fromRows(rgb(img, W - 9, step - 1), Piece::highlightedCentre, 3,
                         H >= kBitmapRows ? 13 : 1, 13));
    EXPECT_EQ(rgb(img, 2, step), 0xFFD841u);
    EXPECT_EQ(rgb(img, 8, step), 0xFFD94Fu);
    EXPECT_EQ(rgb(img, W - 9, step), 0xFFDA67u);
    // The right cap begins here with blue 0x6A, just above the 0x67 that ends the centre, and then
    // falls to 0x43 at its last fill column.
    EXPECT_EQ(rgb(img, W - 8, step), 0xFFD96Au);
    EXPECT_EQ(rgb(img, W - 3, step), 0xFFD843u);
    // Across the centre the row runs smoothly from the highlighted centre's left to its right
    // column.
    for (int shift : {16, 8, 0}) {
        // Starts by comparing pixel 9 with pixel 8 and ends on the centre's last pixel, W - 9.
        // Blue has to rise from 0x4F to 0x67 without a dip.
        for (int x = 9; x <= W - 9; ++x) {
            EXPECT_GE(int((rgb(img, x, step) >> shift) & 0xFF),
                      int((rgb(img, x - 1, step) >> shift) & 0xFF))
                << x;
        }
    }
    // The caps must show row 14 unblended, pixel for pixel.
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(rgb(img, x, step), rgb(buttonBitmap(Piece::highlightedLeft), x, 14)) << x;
        EXPECT_EQ(rgb(img, W - 8 + x, step), rgb(buttonBitmap(Piece::highlightedRight), x, 14))
            << x;
    }
    for (int x : {0, 1, 2, 7, 8, W - 9, W - 8, W - 2, W - 1}) {
        const Piece piece = x < 8        ? Piece::highlightedLeft
                            : x >= W - 8 ? Piece::highlightedRight
                                         : Piece::highlightedCentre;
        // In the centre only its two end pixels are sampled, columns 0 and 3. Those between are
        // blends that occur in no bitmap column, which is why W / 2 is missing from this list.
        const int column = x < 8 ? x : x >= W - 8 ? x - (W - 8) : x == 8 ? 0 : 3;
        expectRowsInOrder(img, x, piece, column);
    }
}

TEST_P(Looks, SwitchingTheLookBackRestoresTheNormalPixels)
{
    const int W = GetParam().width();
    const int H = GetParam().height();
    Fixture normal(W, H, "A");
    // Starts lit and is switched off, so the comparison covers leftovers of the highlight, with a
    // caption on top.
    Fixture toggled(W, H, "A", true);
    toggled.button->setHighlighted(false);
    EXPECT_EQ(toggled.grab(), normal.grab());
    toggled.button->setHighlighted(true);
    // Makes sure the equality above means something: the two looks do differ at this size.
    EXPECT_NE(toggled.grab(), normal.grab());
}

// A pad, a bank indicator, the switch button.
INSTANTIATE_TEST_SUITE_P(Sizes, Looks,
                         ::testing::Values(QSize(41, 41), QSize(41, 21), QSize(121, 41)));

TEST(OfficeButton, CaptionIsDrawnCentredInButtonTextColour)
{
    for (const QString &caption : {QString("W"), QString("Switch soundbank")}) {
        // The same button without text; whatever differs from it is the caption's ink.
        Fixture blank(121, 41);
        Fixture f(121, 41);
        QPalette palette = f.button->palette();
        // Pure red occurs nowhere in the normal artwork, so a reddish pixel proves that the
        // palette's ButtonText colour was used.
        palette.setColor(QPalette::ButtonText, QColor(0xFF, 0, 0));
        f.button->setPalette(palette);
        f.button->setCaption(caption);
        // Setting a caption does not lay it out, and a resize to the present size sends no event,
        // so the width goes up by one and back.
        f.button->resize(122, 41); // recentre the new caption
        f.button->resize(121, 41);
        const QImage with = f.grab();
        const QImage without = blank.grab();

        const QRectF label = f.button->pieceTwips(Piece::lblCaption);
        // The label's rectangle is kept in twips and has to be turned into pixels before it can be
        // held against the ink.
        const QRect labelPx = twipsToPixelRect(float(label.left()), float(label.top()),
                                               float(label.width()), float(label.height()));
        int changed = 0, red = 0;
        QRect inked;
        for (int y = 0; y < 41; ++y) {
            for (int x = 0; x < 121; ++x) {
                if (rgb(with, x, y) == rgb(without, x, y)) {
                    continue;
                }
                ++changed;
                // Uniting with a null rectangle yields the other one, so this grows from the first
                // changed pixel to the bounding box of all ink.
                inked |= QRect(x, y, 1, 1);
                const QColor c(with.pixel(x, y));
                // The limits accept slightly blended pixels but not the faint edges of antialiased
                // strokes.
                if (c.red() > 200 && c.green() < 120 && c.blue() < 120) {
                    ++red;
                }
            }
        }
        EXPECT_GT(changed, 0) << caption.toStdString();
        EXPECT_GT(red, 0) << caption.toStdString();
        EXPECT_TRUE(labelPx.adjusted(-1, -1, 1, 1).contains(inked))
            << caption.toStdString() << ": ink outside the label";
        // Centred: the ink's margins to the control's edges differ by a pixel or two.
        EXPECT_LE(std::abs(inked.left() - (120 - inked.right())), 2) << caption.toStdString();
        // QRect::bottom() is the last row inside the rectangle, so the margin below is counted
        // from row 40, the last of 41. The width works the same way with column 120.
        EXPECT_LE(std::abs(inked.top() - (40 - inked.bottom())), 3) << caption.toStdString();
    }
}

TEST(OfficeButton, StartsWithTheDefaultCaptionAndTheNormalLook)
{
    OfficeButton b;
    EXPECT_EQ(b.Caption(), "Office Button!");
    EXPECT_FALSE(b.Highlighted());
    EXPECT_EQ(b.accessibleName(), "Office Button!");
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    // font() returns the family asked for, while QFontInfo returns the one actually found, so the
    // next check depends on the fonts installed where the test runs.
    EXPECT_EQ(b.font().family(), "Comic Sans MS");
    // fontconfig's stand-in (package fonts-comic-neue).
    EXPECT_EQ(QFontInfo(b.font()).family(), "Comic Neue");
    // Equals 13 pixels at 96 dots per inch: 9.75 × 96 / 72.
    EXPECT_DOUBLE_EQ(b.font().pointSizeF(), 9.75);
    EXPECT_EQ(b.font().weight(), QFont::Normal);
}

TEST(OfficeButton, HighlightedShowsAndHidesTheThreeLitPiecesTogether)
{
    OfficeButton b;
    QSignalSpy changed(&b, &OfficeButton::propertyChanged);
    const struct
    {
        // Any non-zero value lights the button, and it reads back as plain true or false. Repeated
        // values are there for the notification count at the end.
        int value;
        bool lit;
    } cases[] = {{1, true}, {0, false}, {-1, true}, {-1, true}, {2, true}, {0, false}, {0, false}};
    for (const auto &c : cases) {
        b.setHighlighted(c.value);
        EXPECT_EQ(b.Highlighted(), c.lit) << c.value;
        for (Piece p :
             {Piece::highlightedLeft, Piece::highlightedCentre, Piece::highlightedRight}) {
            EXPECT_EQ(b.pieceVisible(p), c.lit) << c.value;
        }
        // The normal pieces stay visible when lit; the highlighted ones cover them instead of
        // replacing them.
        for (Piece p :
             {Piece::normalLeft, Piece::normalCentre, Piece::normalRight, Piece::lblCaption}) {
            EXPECT_TRUE(b.pieceVisible(p)) << c.value;
        }
    }
    // Every write notifies, also of the value already set.
    EXPECT_EQ(changed.count(), int(std::size(cases)));
    // The signal's first argument names the property that was written.
    EXPECT_EQ(changed.last().at(0).toString(), "Highlighted");
}

TEST(OfficeButton, ResizeLaysOutButACaptionChangeDoesNot)
{
    Fixture f(41, 41, "A");
    OfficeButton &b = *f.button;
    EXPECT_EQ(b.pieceTwips(Piece::normalLeft), QRectF(0, 0, 120, 615));
    EXPECT_EQ(b.pieceTwips(Piece::highlightedRight), QRectF(495, 0, 120, 615));
    EXPECT_EQ(b.pieceTwips(Piece::normalCentre), QRectF(120, 0, 375, 615));
    const QRectF small = b.pieceTwips(Piece::lblCaption);
    EXPECT_GT(small.width(), 0);
    // A pixel is 15 twips, so a label measured in whole pixels leaves no remainder.
    EXPECT_EQ(std::fmod(small.width(), 15.0), 0.0); // whole pixels
    // The tolerance takes up the half twip that centring drops.
    EXPECT_NEAR(small.left(), (615 - small.width()) / 2, 1.0);
    EXPECT_NEAR(small.top(), (615 - small.height()) / 2, 1.0);

    b.setCaption("Switch soundbank");
    const QRectF wide = b.pieceTwips(Piece::lblCaption);
    EXPECT_GT(wide.width(), small.width());
    // The label grows to the right from where it was, off centre until the next resize.
    EXPECT_EQ(wide.topLeft(), small.topLeft());
    EXPECT_EQ(b.pieceTwips(Piece::normalCentre), QRectF(120, 0, 375, 615));

    // 121 × 21 pixels are 1815 × 315 twips, which puts the right cap at 1815 - 120 = 1695 and
    // leaves 1815 - 240 = 1575 for the centre. The caption is centred by the same round, halve and
    // cut rule as in the layout.
    b.resize(121, 21);
    EXPECT_EQ(b.pieceTwips(Piece::lblCaption).left(),
              std::trunc(std::nearbyint(1815 - wide.width()) / 2));
    EXPECT_EQ(b.pieceTwips(Piece::normalRight), QRectF(1695, 0, 120, 315));
    EXPECT_EQ(b.pieceTwips(Piece::highlightedCentre), QRectF(120, 0, 1575, 315));
    EXPECT_EQ(b.accessibleName(), "Switch soundbank");
}

TEST(OfficeButton, NarrowerThanBothCapsTheCentreKeepsItsWidthAndCoversTheRightCap)
{
    // 15 px = 225 twips at the first layout: the centre keeps 1440 twips,
    // lies over the right cap and is clipped at the edge.
    Fixture narrow(15, 41);
    EXPECT_EQ(narrow.button->pieceTwips(Piece::normalCentre), QRectF(120, 0, 1440, 615));
    // 225 - 120 = 105 twips, which is pixel 7, so the two caps overlap by one pixel.
    EXPECT_EQ(narrow.button->pieceTwips(Piece::normalRight), QRectF(105, 0, 120, 615));
    const QImage n = narrow.grab();
    Fixture pad(41, 41);
    const QImage fill = pad.grab();
    for (int y = 0; y < 41; ++y) {
        EXPECT_EQ(rgb(n, 0, y), rgb(fill, 0, y)) << y;
        // The left cap's last column and the right cap's first meet in this pixel. They hold the
        // same colours, so the check does not depend on which is drawn on top.
        EXPECT_EQ(rgb(n, 7, y), rgb(fill, 7, y)) << y;
        // The centre to the edge: neither the normal right cap's outline nor its white corner.
        EXPECT_EQ(rgb(n, 14, y), rgb(fill, 20, y)) << y;
    }

    // 16 px = 240 twips: an empty centre, the right cap at 120.
    Fixture exact(16, 41);
    EXPECT_EQ(exact.button->pieceTwips(Piece::normalCentre), QRectF(120, 0, 0, 615));
    const QImage e = exact.grab();
    EXPECT_EQ(rgb(e, 15, 20), 0x7692B8u);
    EXPECT_EQ(rgb(e, 15, 0), 0xFFFFFFu);
    // Pixel 33 is where the right cap starts on a button 41 wide, and 8 is where it starts here.
    EXPECT_EQ(rgb(e, 8, 20), rgb(fill, 33, 20)); // The normal right cap's first column
}

TEST(OfficeButton, EveryClickAnywhereRaisesOneClick)
{
    // Both looks, and an empty caption (which draws nothing but still clicks).
    for (const auto &[text, lit] : {std::pair{"A", false}, {"A", true}, {"", false}}) {
        // The second value is the highlight. Lit pieces and the label must not swallow a click
        // that belongs to the button.
        Fixture f(41, 41, text, lit);
        const QRectF label = f.button->pieceTwips(Piece::lblCaption);
        const QPoint caption = twipsToPixelRect(float(label.left()), float(label.top()),
                                                float(label.width()), float(label.height()))
                                   .center();
        // Includes the white corner pixels: the whole rectangle reacts, not just the part inside
        // the outline.
        const QPoint places[] = {caption, {3, 20}, {37, 20}, {20, 3}, {0, 0}, {40, 40}};
        for (QPoint at : places) {
            // A new spy for each place starts from zero, so one missed click cannot be hidden by a
            // double one elsewhere.
            QSignalSpy clicks(f.button, &OfficeButton::Click);
            QTest::mouseClick(f.button, Qt::LeftButton, {}, at);
            EXPECT_EQ(clicks.count(), 1)
                << at.x() << "," << at.y() << (lit ? " lit " : " ") << text;
        }
    }
}

TEST(OfficeButton, OnlyALeftPressAndReleaseInsideIsAClick)
{
    Fixture f(41, 41, "A");
    QSignalSpy clicks(f.button, &OfficeButton::Click);
    QTest::mouseClick(f.button, Qt::RightButton, {}, QPoint(20, 20));
    QTest::mouseClick(f.button, Qt::MiddleButton, {}, QPoint(20, 20));
    QTest::mousePress(f.button, Qt::LeftButton, {}, QPoint(20, 20));
    // x = 60 lies beyond the 41 pixel width. This release also ends the press, so the next one
    // inside has nothing to complete.
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, QPoint(60, 20)); // dragged off
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, QPoint(20, 20)); // no press before
    EXPECT_EQ(clicks.count(), 0);
    // No look of its own for presses.
    Fixture idle(41, 41, "A");
    // The button is left held down while it is grabbed, and must still match one that was never
    // touched.
    QTest::mousePress(f.button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(f.grab(), idle.grab());
}

TEST(OfficeButton, EachClickOfADoubleClickCounts)
{
    // A fast drummer's double-click on a pad plays twice. The window system
    // reports press, release, double-click, release.
    Fixture f(41, 41, "A");
    QSignalSpy clicks(f.button, &OfficeButton::Click);
    const QPointF at(20, 20);
    QTest::mousePress(f.button, Qt::LeftButton, {}, at.toPoint());
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, at.toPoint());
    // Built by hand because Qt delivers the second press of a double-click as this event type in
    // place of MouseButtonPress. A button that counted only ordinary presses would report one
    // click here.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, f.button->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    // Delivered at once and not taken over by Qt, so an event on the stack will do.
    QApplication::sendEvent(f.button, &dbl);
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, at.toPoint());
    EXPECT_EQ(clicks.count(), 2);
}

TEST(OfficeButton, AccessibleAsAPushButtonNamedByItsCaption)
{
    Fixture f(41, 41, "K");
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(f.button);
    // Stops here on null, as the interface is dereferenced next.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), "K");
    ASSERT_NE(a->actionInterface(), nullptr);
    QSignalSpy clicks(f.button, &OfficeButton::Click);
    // Assistive tools press the button this way; it must raise the same Click as the mouse.
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.count(), 1);
}

class KeyRecorder : public QWidget
{
public:
    std::vector<int> keys;

protected:
    // Records the key and goes no further. A key event reaches this parent only if the child
    // widget leaves it unaccepted.
    void keyPressEvent(QKeyEvent *event) override { keys.push_back(event->key()); }
};

TEST(OfficeButton, KeysGoToTheWindow)
{
    KeyRecorder window;
    auto *b = new OfficeButton(&window);
    placeTwips(b, 0, 0, 615, 615);
    window.show();
    QSignalSpy clicks(b, &OfficeButton::Click);
    // Sent straight to the button although it takes no focus. Space and Return matter most, since
    // an ordinary push button may act on them.
    QTest::keyClick(b, Qt::Key_A);
    QTest::keyClick(b, Qt::Key_Space);
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Space, Qt::Key_Return}));
    EXPECT_EQ(clicks.count(), 0);
}

// The design values a button shows, saved as a form designer saves them:
// the extents always, the caption and highlight unless at their defaults.
PropertyBag designValuesOf(const OfficeButton &b)
{
    PropertyBag bag;
    // 41 pixels are 615 twips, and 615 × 2540 / 1440 = 1084.8 is stored as 1085; 21 pixels give
    // 315 twips and 556.
    bag.setValue("_extentx", twipsToHimetric(pixelsToTwips(b.width())));
    bag.setValue("_extenty", twipsToHimetric(pixelsToTwips(b.height())));
    // The last argument is the default; a value equal to it is not written, so an absent key means
    // the default.
    bag.writeProperty("Caption", b.Caption(), QString::fromLatin1(OfficeButton::kDefaultCaption));
    bag.writeProperty("Highlighted", b.Highlighted(), 0);
    return bag;
}

TEST(OfficeButton, TheDefaultsShowAsDefaults)
{
    Fixture f(41, 41);
    // The fixture has emptied the caption, so the default text must be put back before it can be
    // left out of the bag.
    f.button->setCaption("Office Button!");
    EXPECT_EQ(designValuesOf(*f.button), (PropertyBag{{"_extentx", 1085}, {"_extenty", 1085}}));
}

TEST(OfficeButton, DesignValuesOfTheProgramsButtonsRoundTrip)
{
    const PropertyBag bags[] = {
        {{"_extentx", 1085}, {"_extenty", 1085}, {"Caption", ""}},                       // pad
        {{"_extentx", 1085}, {"_extenty", 556}, {"Caption", ""}, {"Highlighted", true}}, // bled(0)
        {{"_extentx", 1085}, {"_extenty", 556}, {"Caption", ""}},                        // bled(n)
        {{"_extentx", 3201}, {"_extenty", 1085}, {"Caption", "Switch soundbank"}},
        {{"_extentx", 3096}, {"_extenty", 873}, {"Caption", "Okie!"}},
        {{"_extentx", 2249}, {"_extenty", 661}, {"Caption", "Okie!"}},
    };
    // Entry i is the expected size of bags[i], so both lists must keep the same order and length.
    // For the first, 1085 × 1440 / 2540 is about 615 twips, or 41 pixels.
    const QSize sizes[] = {{41, 41}, {41, 21}, {41, 21}, {121, 41}, {117, 33}, {85, 25}};
    for (std::size_t i = 0; i < std::size(bags); ++i) {
        OfficeButton b;
        b.ReadProperties(bags[i]);
        EXPECT_EQ(b.size(), sizes[i]) << i;
        // Looked up in lower case though stored as "Caption": the bag's keys ignore case.
        EXPECT_EQ(b.Caption(), bags[i].readProperty("caption").toString()) << i;
        EXPECT_EQ(b.accessibleName(), b.Caption()) << i;
        // Presence of the key is enough here, because the one bag that has it stores true.
        EXPECT_EQ(b.Highlighted(), bags[i].contains("highlighted")) << i;
        EXPECT_EQ(designValuesOf(b), bags[i]) << i;
    }
}

TEST(OfficeButton, ARestoredHighlightShowsBeforeAnyHostCode)
{
    QWidget window;
    auto *indicator = new OfficeButton(&window);
    // Restored before the window is shown, so the highlight cannot depend on any later call.
    indicator->ReadProperties(
        {{"_extentx", 1085}, {"_extenty", 556}, {"Caption", ""}, {"Highlighted", true}});
    EXPECT_TRUE(indicator->Highlighted());
    window.show();
    const QImage img = indicator->grab().toImage();
    EXPECT_EQ(rgb(img, 1, 0), 0xDBCE98u);
    EXPECT_EQ(rgb(img, 20, 0), 0xDBCE98u);
}

TEST(OfficeButton, RestoringReadsMissingKeysAsDefaults)
{
    OfficeButton b;
    b.setCaption("A");
    b.setHighlighted(true);
    b.resize(41, 41);
    // Missing keys overwrite the caption and highlight set above with their defaults; they do not
    // leave them as they were.
    b.ReadProperties(PropertyBag{});
    EXPECT_EQ(b.Caption(), "Office Button!");
    EXPECT_FALSE(b.Highlighted());
    EXPECT_EQ(b.size(), QSize(41, 41)); // no extents, no new size

    // Values are converted on reading: the number 1 lights the button and 7 becomes the text "7".
    b.ReadProperties({{"HIGHLIGHTED", 1}, {"caption", 7}});
    EXPECT_TRUE(b.Highlighted());
    EXPECT_EQ(b.Caption(), "7");
}

TEST(OfficeButton, AValueWithoutAReadingFailsTheRestore)
{
    OfficeButton b;
    // The caption is applied before the highlight is read, and the exception does not undo it, so
    // a caller that catches it holds a partly restored button.
    EXPECT_THROW(b.ReadProperties({{"Caption", "A"}, {"Highlighted", "maybe"}}),
                 std::invalid_argument);
    EXPECT_EQ(b.Caption(), "A"); // the step before stays applied
    // Extents follow the same rule: text that is not a number throws instead of being taken as a
    // missing size.
    EXPECT_THROW(b.ReadProperties({{"_extentx", "wide"}}), std::invalid_argument);
}

} // namespace
} // namespace zumbo::controls
