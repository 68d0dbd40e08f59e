/*
 * Pins the button artwork to exact colours and to the relations between its pieces. The tests read
 * single pixels from buttonBitmap() through at(), split colours with channel() where an order of
 * brightness matters, and compare them with tables of known values. Anchor tables fix chosen rows,
 * and the ramp tests then bound the rows between them, so a changed pixel shows up either as a
 * wrong value or as a broken gradient. The last test applies the same artwork to stretchedBitmap()
 * at double scale.
 */
#include "controls/ButtonBitmaps.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace zumbo::controls {
namespace {

// Drops the alpha byte, so expected colours can be written as plain six-digit RGB values whatever
// alpha the image reports.
QRgb at(Piece p, int x, int y)
{
    return buttonBitmap(p).pixel(x, y) & 0xFFFFFFu;
}

// The shift picks the channel: 16 is red, 8 green, 0 blue, so 0xFFD94F at shift 0 gives 0x4F. The
// result is signed because a difference of two unsigned channels would wrap instead of going
// negative.
int channel(QRgb c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFFu);
}

TEST(ButtonBitmaps, Sizes)
{
    for (Piece p :
         {Piece::normalLeft, Piece::normalRight, Piece::highlightedLeft, Piece::highlightedRight}) {
        EXPECT_EQ(buttonBitmap(p).size(), QSize(8, 28));
    }
    for (Piece p : {Piece::normalCentre, Piece::highlightedCentre}) {
        EXPECT_EQ(buttonBitmap(p).size(), QSize(4, 28));
    }
    // The caption shares the Piece enumeration with the artwork but has no bitmap, which is
    // reported as a null image.
    EXPECT_TRUE(buttonBitmap(Piece::lblCaption).isNull());
}

TEST(ButtonBitmaps, EveryFixedValueIsExact)
{
    // Coordinates are local to the piece, so x runs from 0 to 7 in a cap and 0 to 3 in a centre.
    // The outer edge is column 0 of a left cap but column 7 of a right cap.
    const struct
    {
        Piece piece;
        int x, y;
        QRgb colour;
    } cases[] = {
        // Normal: corners, outline, inner corners.
        {Piece::normalLeft, 0, 0, 0xFFFFFF},
        {Piece::normalLeft, 0, 27, 0xFFFFFF},
        {Piece::normalRight, 7, 0, 0xFFFFFF},
        {Piece::normalRight, 7, 27, 0xFFFFFF},
        {Piece::normalLeft, 1, 0, 0x7692B8},
        {Piece::normalLeft, 7, 27, 0x7692B8},
        {Piece::normalCentre, 0, 0, 0x7692B8},
        {Piece::normalCentre, 3, 27, 0x7692B8},
        {Piece::normalRight, 0, 0, 0x7692B8},
        {Piece::normalRight, 6, 27, 0x7692B8},
        {Piece::normalLeft, 0, 1, 0x7692B8},
        {Piece::normalLeft, 0, 26, 0x7692B8},
        {Piece::normalRight, 7, 1, 0x7692B8},
        {Piece::normalRight, 7, 13, 0x7692B8},
        {Piece::normalLeft, 1, 1, 0x9BB3D4},
        {Piece::normalLeft, 1, 26, 0x9EB5D5},
        {Piece::normalRight, 6, 1, 0x9BB3D4},
        {Piece::normalRight, 6, 26, 0x9EB5D5},
        // Normal fill, a row of each band.
        {Piece::normalLeft, 2, 1, 0xE8F1FC},
        {Piece::normalCentre, 1, 2, 0xE8F1FC},
        {Piece::normalCentre, 2, 3, 0xE9F2FC},
        {Piece::normalCentre, 0, 10, 0xE9F2FC},
        {Piece::normalRight, 3, 11, 0xE9F1FC},
        {Piece::normalCentre, 3, 12, 0xE9F1FC},
        {Piece::normalCentre, 0, 13, 0xE9F2FC},
        {Piece::normalLeft, 1, 14, 0xD2E1F4},
        {Piece::normalCentre, 0, 14, 0xD2E1F4},
        {Piece::normalCentre, 1, 15, 0xD5E3F5},
        {Piece::normalCentre, 1, 16, 0xD5E3F5},
        {Piece::normalCentre, 1, 17, 0xD8E5F6},
        {Piece::normalCentre, 1, 18, 0xDCE8F7},
        {Piece::normalCentre, 1, 19, 0xDCE8F7},
        {Piece::normalCentre, 1, 20, 0xDFEAF9},
        {Piece::normalCentre, 1, 21, 0xE2EDFA},
        {Piece::normalCentre, 1, 22, 0xE2EDFA},
        {Piece::normalCentre, 1, 23, 0xE6EFFB},
        {Piece::normalCentre, 1, 24, 0xE8F1FC},
        {Piece::normalCentre, 1, 25, 0xEBF3FD},
        {Piece::normalRight, 5, 26, 0xEBF3FD},
        // Highlighted outline and corners.
        {Piece::highlightedLeft, 0, 0, 0xFFFFFF},
        {Piece::highlightedLeft, 0, 27, 0xFFFFFF},
        {Piece::highlightedRight, 7, 0, 0xFFFFFF},
        {Piece::highlightedRight, 7, 27, 0xFFFFFF},
        {Piece::highlightedLeft, 1, 0, 0xDBCE98},
        {Piece::highlightedCentre, 2, 0, 0xDBCE98},
        {Piece::highlightedRight, 6, 0, 0xDBCE98},
        {Piece::highlightedLeft, 1, 27, 0x94835D},
        {Piece::highlightedRight, 6, 27, 0x94835D},
        // Outer column ramp anchors.
        {Piece::highlightedLeft, 0, 1, 0xD8CA95},
        {Piece::highlightedLeft, 0, 5, 0xCAB484},
        {Piece::highlightedLeft, 0, 10, 0xBEA678},
        {Piece::highlightedLeft, 0, 14, 0xB69D72},
        {Piece::highlightedLeft, 0, 20, 0xB49C73},
        {Piece::highlightedLeft, 0, 26, 0x9A8763},
        {Piece::highlightedRight, 7, 1, 0xD8CA95},
        {Piece::highlightedRight, 7, 14, 0xB69D72},
        {Piece::highlightedRight, 7, 26, 0x9A8763},
        // Inner column.
        {Piece::highlightedLeft, 1, 1, 0xE9DF9E},
        {Piece::highlightedLeft, 1, 2, 0xFFFFFA},
        {Piece::highlightedLeft, 1, 13, 0xFFF9E3},
        {Piece::highlightedLeft, 1, 14, 0xFFF2C9},
        {Piece::highlightedLeft, 1, 25, 0xFFF6B8},
        {Piece::highlightedLeft, 1, 26, 0xD2C192},
        {Piece::highlightedRight, 6, 1, 0xE9DF9E},
        {Piece::highlightedRight, 6, 14, 0xFFF2C9},
        {Piece::highlightedRight, 6, 26, 0xD2C192},
        // Row 14's deepest and beyond-centre values.
        {Piece::highlightedLeft, 2, 14, 0xFFD841},
        {Piece::highlightedRight, 5, 14, 0xFFD843},
        {Piece::highlightedRight, 0, 14, 0xFFD96A},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(at(c.piece, c.x, c.y), c.colour)
            << "piece " << int(c.piece) << " at " << c.x << "," << c.y;
    }
}

// The highlighted centre's outer columns, anchors of the vertical ramps.
const struct
{
    // Rows must ascend, since the ramp test walks from each entry to the next. Left is column 0
    // and right column 3; equal neighbours such as rows 5 and 6 pin a flat stretch.
    int row;
    QRgb left, right;
} kCentreAnchors[] = {
    {0, 0xDBCE98, 0xDBCE98},  {1, 0xFFFFFB, 0xFFFFFB},  {2, 0xFFFCE8, 0xFFFDEB},
    {5, 0xFFF7D1, 0xFFF8D7},  {6, 0xFFF7D1, 0xFFF8D7},  {8, 0xFFF2BD, 0xFFF4C7},
    {9, 0xFFF2BD, 0xFFF4C7},  {13, 0xFFECA7, 0xFFEDB2}, {14, 0xFFD94F, 0xFFDA67},
    {18, 0xFFDC64, 0xFFDE7B}, {19, 0xFFDC64, 0xFFDE7B}, {23, 0xFFE27C, 0xFFE491},
    {25, 0xFFE68C, 0xFFE89C}, {26, 0xFFFBD8, 0xFFFDEE}, {27, 0x95845D, 0x96855C},
};

// Checks the anchors first, then uses them as bounds for the rows between. The closing check needs
// a blue drop of more than 0x50 from row 13 to 14: 0xA7 - 0x4F is 0x58.
TEST(ButtonBitmaps, HighlightedCentreColumnsAndTheRampsBetween)
{
    for (const auto &c : kCentreAnchors) {
        EXPECT_EQ(at(Piece::highlightedCentre, 0, c.row), c.left) << "row " << c.row;
        EXPECT_EQ(at(Piece::highlightedCentre, 3, c.row), c.right) << "row " << c.row;
    }
    // Rows between two anchors lie between them, channel by channel, and
    // change monotonically.
    for (std::size_t i = 0; i + 1 < std::size(kCentreAnchors); ++i) {
        const auto &a = kCentreAnchors[i];
        const auto &b = kCentreAnchors[i + 1];
        for (int x : {0, 3}) {
            const QRgb ca = x == 0 ? a.left : a.right;
            const QRgb cb = x == 0 ? b.left : b.right;
            // Each channel is checked alone, because comparing packed colours would let red
            // outweigh any error in green or blue.
            for (int shift : {16, 8, 0}) {
                // Starts at the upper anchor, so the first row after it is already held to the
                // direction of the ramp.
                int previous = channel(ca, shift);
                for (int row = a.row + 1; row <= b.row; ++row) {
                    const int v = channel(at(Piece::highlightedCentre, x, row), shift);
                    // Ramps run both ways, hence min and max: in column 0 blue falls from 0xBD at
                    // row 9 to 0xA7 at row 13, but rises from 0x4F at row 14 to 0x64 at row 18.
                    EXPECT_GE(v, std::min(channel(ca, shift), channel(cb, shift))) << row;
                    EXPECT_LE(v, std::max(channel(ca, shift), channel(cb, shift))) << row;
                    // Equal anchors take the rising branch; the two bounds above already force
                    // every row between them to that one value.
                    if (channel(cb, shift) >= channel(ca, shift)) {
                        EXPECT_GE(v, previous) << "column " << x << " row " << row;
                    } else {
                        EXPECT_LE(v, previous) << "column " << x << " row " << row;
                    }
                    previous = v;
                }
            }
        }
    }
    // The sharp step: the row above 14 is pale, 14 deep.
    EXPECT_GT(channel(at(Piece::highlightedCentre, 0, 13), 0) -
                  channel(at(Piece::highlightedCentre, 0, 14), 0),
              0x50);
}

TEST(ButtonBitmaps, OuterColumnDarkensDownwards)
{
    // Rows 0 and 27 are white corners and stay out of the comparison; row 27 would break the
    // darkening order. Blue is left out too, as it rises slightly, from 0x72 at row 14 to 0x73 at
    // row 20.
    for (int row = 2; row <= 26; ++row) {
        for (int shift : {16, 8}) {
            EXPECT_LE(channel(at(Piece::highlightedLeft, 0, row), shift),
                      channel(at(Piece::highlightedLeft, 0, row - 1), shift))
                << row;
        }
    }
}

TEST(ButtonBitmaps, FillLightensTowardsTheMiddleOfTheButton)
{
    // Blue carries the gradient in the amber band and the cream above it.
    for (int row = 2; row <= 26; ++row) {
        // Columns 0 and 1 hold the outline and the inner edge, so the first comparison is column 3
        // with column 2. In row 14 blue climbs from 0x41 at column 2 to 0x67 at column 7.
        for (int x = 3; x <= 7; ++x) {
            EXPECT_GE(channel(at(Piece::highlightedLeft, x, row), 0),
                      channel(at(Piece::highlightedLeft, x - 1, row), 0))
                << x << "," << row;
        }
        // The right cap runs the other way, from 0x6A at column 0 down to 0x43 at column 5 in row
        // 14. Columns 6 and 7 are its edge.
        for (int x = 1; x <= 5; ++x) {
            EXPECT_LE(channel(at(Piece::highlightedRight, x, row), 0),
                      channel(at(Piece::highlightedRight, x - 1, row), 0))
                << x << "," << row;
        }
        // Next to the centre, the highlighted right cap starts a little beyond the highlighted
        // centre's right column.
        EXPECT_GE(channel(at(Piece::highlightedRight, 0, row), 0),
                  channel(at(Piece::highlightedCentre, 3, row), 0))
            << row;
    }
}

TEST(ButtonBitmaps, CentresAndRightCapsDeriveFromTheLeftCaps)
{
    for (int y = 0; y < kBitmapRows; ++y) {
        // A centre is the left cap's columns 4 to 7, so changing those columns in a left cap must
        // change the centre with them.
        for (int x = 0; x < kCentreColumns; ++x) {
            EXPECT_EQ(at(Piece::normalCentre, x, y), at(Piece::normalLeft, x + 4, y))
                << x << "," << y;
            EXPECT_EQ(at(Piece::highlightedCentre, x, y), at(Piece::highlightedLeft, x + 4, y))
                << x << "," << y;
        }
        // A plain mirror: column 0 of the right cap equals column 7 of the left, and column 7
        // equals column 0.
        for (int x = 0; x < kCapColumns; ++x) {
            EXPECT_EQ(at(Piece::normalRight, x, y), at(Piece::normalLeft, 7 - x, y))
                << x << "," << y;
        }
        // The highlighted right cap mirrors the highlighted left cap's edge columns; its fill has
        // values of its own.
        EXPECT_EQ(at(Piece::highlightedRight, 7, y), at(Piece::highlightedLeft, 0, y)) << y;
        EXPECT_EQ(at(Piece::highlightedRight, 6, y), at(Piece::highlightedLeft, 1, y)) << y;
    }
}

TEST(ButtonBitmaps, StretchingPinsTheEdgesAndKeepsCapsSharpAtDoubleScale)
{
    // A pad at device pixel ratio 2: caps 16 × 82, the centre 50 × 82.
    const QImage cap = stretchedBitmap(Piece::normalLeft, {16, 82});
    // Stops the test on a wrong size, since the pixel reads below would fall outside the image.
    ASSERT_EQ(cap.size(), QSize(16, 82));
    // At double scale a corner pixel covers two columns. Vertically y / 3 is rounded to a source
    // row, so y = 0 and 1 show row 0, and y = 80 and 81 show row 27.
    for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1), QPoint(0, 81)}) {
        EXPECT_EQ(cap.pixel(p) & 0xFFFFFFu, 0xFFFFFFu) << p.x() << "," << p.y();
    }
    for (int y = 2; y < 80; ++y) {
        EXPECT_EQ(cap.pixel(0, y) & 0xFFFFFFu, 0x7692B8u) << y;
        EXPECT_EQ(cap.pixel(1, y) & 0xFFFFFFu, 0x7692B8u) << y;
        // Column 2 is the first past the doubled outline; it must have left the outline colour at
        // once.
        EXPECT_NE(cap.pixel(2, y) & 0xFFFFFFu, 0x7692B8u) << y;
    }
    // Runs to the cap's last column, because a left cap has an outline on its left, top and bottom
    // only.
    for (int x = 2; x < 16; ++x) {
        EXPECT_EQ(cap.pixel(x, 0) & 0xFFFFFFu, 0x7692B8u) << x;
        EXPECT_EQ(cap.pixel(x, 1) & 0xFFFFFFu, 0x7692B8u) << x;
        EXPECT_EQ(cap.pixel(x, 81) & 0xFFFFFFu, 0x7692B8u) << x;
    }

    // The centre's end columns are exact; between them a smooth ramp.
    const QImage centre = stretchedBitmap(Piece::highlightedCentre, {50, 82});
    // 41 × 27 / 81 is 13.67, which rounds to row 14, while 40 gives 13.33 and so row 13. The step
    // therefore falls between two neighbouring output rows with no blend.
    const int step = 41; // round(41 × 27 / 81) = row 14 first
    EXPECT_EQ(centre.pixel(0, step) & 0xFFFFFFu, 0xFFD94Fu);
    EXPECT_EQ(centre.pixel(49, step) & 0xFFFFFFu, 0xFFDA67u);
    EXPECT_EQ(centre.pixel(0, step - 1) & 0xFFFFFFu, 0xFFECA7u);
    for (int x = 1; x < 50; ++x) {
        EXPECT_GE(channel(centre.pixel(x, step), 0), channel(centre.pixel(x - 1, step), 0)) << x;
    }

    EXPECT_TRUE(stretchedBitmap(Piece::lblCaption, {10, 10}).isNull());
    // An empty target size gives a null image, as happens for a centre with no width left between
    // the caps.
    EXPECT_TRUE(stretchedBitmap(Piece::normalCentre, {0, 41}).isNull());
}

} // namespace
} // namespace zumbo::controls
