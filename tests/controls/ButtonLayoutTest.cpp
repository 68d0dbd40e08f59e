/*
 * Checks the button's geometry as pure arithmetic in twips, without a widget. A ButtonLayout is
 * given a label size and then a control size, and rect() is read back for each piece. The order
 * matters: layout() positions the caption from the label size held at that moment, and a centre
 * width that cannot be applied leaves the earlier one standing.
 */
#include "controls/ButtonLayout.h"

#include <gtest/gtest.h>
#include <ostream>

namespace zumbo::controls {

// Lets gtest print readable rectangles on failure. It is found by argument-dependent lookup, which
// would not look into the unnamed namespace below.
static void PrintTo(const TwipsRect &r, std::ostream *os)
{
    *os << "{" << r.left << ", " << r.top << ", " << r.width << " x " << r.height << "}";
}
// Exact float comparison is enough here, as the expected edges are whole twips.
static bool operator==(const TwipsRect &a, const TwipsRect &b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

namespace {

TEST(ButtonLayout, CaptionCentring)
{
    // The difference is rounded to the nearest integer with ties to even, then halved towards
    // zero. So 615 - 120.5 = 494.5 becomes 494 and then 247, while 615 - 119.5 = 495.5 becomes 496
    // and then 248.
    const struct
    {
        float outer, inner;
        std::optional<std::int32_t> offset;
    } cases[] = {
        {615, 120, 247},                              // 495 halved, remainder dropped
        {615, 270, 172},                              // 345
        {615, 120.5f, 247},                           // 494.5 rounds to 494
        {615, 119.5f, 248},                           // 495.5 rounds to 496
        {615, 622, -3},                               // label 7 wider: -7 halved towards zero
        {0, 6.5f, -3},                                // -6.5 rounds to -6
        {0, 7.5f, -4},                                // -7.5 rounds to -8
        {0, 0, 0},          {3e10f, 0, std::nullopt}, // beyond 32 bits: the step is skipped
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ButtonLayout::centredOffset(c.outer, c.inner), c.offset)
            << c.outer << " - " << c.inner;
    }
}

TEST(ButtonLayout, PadWorkedExample)
{
    ButtonLayout l;
    // Must precede layout(), which centres with it: (615 - 120) / 2 gives 247 and (615 - 270) / 2
    // gives 172. The caps are 120 wide, leaving 615 - 240 = 375 for the centre.
    l.setLabelSize(120, 270);
    l.layout(615, 615);
    EXPECT_EQ(l.rect(Piece::lblCaption), (TwipsRect{247, 172, 120, 270}));
    for (Piece cap : {Piece::normalLeft, Piece::highlightedLeft}) {
        EXPECT_EQ(l.rect(cap), (TwipsRect{0, 0, 120, 615}));
    }
    for (Piece cap : {Piece::normalRight, Piece::highlightedRight}) {
        EXPECT_EQ(l.rect(cap), (TwipsRect{495, 0, 120, 615}));
    }
    for (Piece centre : {Piece::normalCentre, Piece::highlightedCentre}) {
        EXPECT_EQ(l.rect(centre), (TwipsRect{120, 0, 375, 615}));
    }
}

TEST(ButtonLayout, NarrowWidths)
{
    {
        ButtonLayout l;
        // Exactly two caps wide: the centre's width of 0 still counts as valid and is applied.
        l.layout(240, 615);
        for (Piece p : {Piece::normalCentre, Piece::highlightedCentre}) {
            EXPECT_EQ(l.rect(p), (TwipsRect{120, 0, 0, 615}));
        }
        for (Piece p : {Piece::normalRight, Piece::highlightedRight}) {
            EXPECT_EQ(l.rect(p), (TwipsRect{120, 0, 120, 615}));
        }
    }
    {
        // First layout: the centres keep their created width.
        ButtonLayout l;
        // The centre would need 239 - 240 = -1, so its width is left alone, while its height and
        // the right cap at 239 - 120 = 119 are still updated.
        l.layout(239, 615);
        for (Piece p : {Piece::normalCentre, Piece::highlightedCentre}) {
            EXPECT_EQ(l.rect(p), (TwipsRect{120, 0, 1440, 615}));
        }
        for (Piece p : {Piece::normalRight, Piece::highlightedRight}) {
            EXPECT_EQ(l.rect(p), (TwipsRect{119, 0, 120, 615}));
        }
        for (Piece p : {Piece::normalLeft, Piece::highlightedLeft}) {
            EXPECT_EQ(l.rect(p), (TwipsRect{0, 0, 120, 615}));
        }
    }
    {
        // Later: the width of the last layout that could apply one.
        ButtonLayout l;
        l.layout(615, 615);
        // Only the width is held back: the centre keeps 375 from the first layout but takes the
        // new height of 315.
        l.layout(239, 315);
        for (Piece p : {Piece::normalCentre, Piece::highlightedCentre}) {
            EXPECT_EQ(l.rect(p), (TwipsRect{120, 0, 375, 315}));
        }
    }
}

TEST(ButtonLayout, HeightChangeAloneMovesTheCaptionAndStretchesEveryPiece)
{
    ButtonLayout l;
    l.setLabelSize(120, 270);
    l.layout(615, 615);
    // The caption's top becomes (315 - 270) / 2 = 22.5, cut to 22; its left stays at 247.
    l.layout(615, 315);
    EXPECT_EQ(l.rect(Piece::lblCaption), (TwipsRect{247, 22, 120, 270}));
    for (Piece cap : {Piece::normalLeft, Piece::highlightedLeft}) {
        EXPECT_EQ(l.rect(cap), (TwipsRect{0, 0, 120, 315}));
    }
    for (Piece cap : {Piece::normalRight, Piece::highlightedRight}) {
        EXPECT_EQ(l.rect(cap), (TwipsRect{495, 0, 120, 315}));
    }
    for (Piece centre : {Piece::normalCentre, Piece::highlightedCentre}) {
        EXPECT_EQ(l.rect(centre), (TwipsRect{120, 0, 375, 315}));
    }
}

TEST(ButtonLayout, ALabelLargerThanTheControlGetsNegativeOffsets)
{
    ButtonLayout l;
    l.setLabelSize(622, 330);
    // Both differences are odd and negative: -7 gives -3 and -15 gives -7, where rounding down
    // would give -4 and -8.
    l.layout(615, 315);
    EXPECT_EQ(l.rect(Piece::lblCaption), (TwipsRect{-3, -7, 622, 330}));
}

TEST(ButtonLayout, SettingTheLabelSizeDoesNotMoveIt)
{
    ButtonLayout l;
    l.setLabelSize(120, 270);
    l.layout(615, 615);
    // Only the size changes at once. The next layout recentres: (1815 - 1500) / 2 = 157.5, cut to
    // 157.
    l.setLabelSize(1500, 270);
    EXPECT_EQ(l.rect(Piece::lblCaption), (TwipsRect{247, 172, 1500, 270}));
    l.layout(1815, 615);
    EXPECT_EQ(l.rect(Piece::lblCaption).left, 157.0f);
}

} // namespace
} // namespace zumbo::controls
