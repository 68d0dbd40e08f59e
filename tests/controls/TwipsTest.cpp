/*
 * Checks conversions between twips, pixels and himetric units, at 15 twips to the pixel, and the
 * placing of widgets by twips.
 */
#include "controls/Twips.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace zumbo::controls {
namespace {

TEST(Twips, WholePixelsConvertExactlyAndHalvesRoundUp)
{
    // Halves go towards positive infinity, not away from zero: 22.5 twips is 1.5 pixels and gives
    // 2, while -7.5 is -0.5 and gives 0.
    const struct
    {
        float twips;
        int pixels;
    } cases[] = {
        {0, 0}, {15, 1}, {615, 41}, {1815, 121}, {5400, 360}, {-15, -1},
        {7, 0}, {8, 1},  {7.5f, 1}, {22.5f, 2},  {-7.5f, 0},  {-8, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(twipsToPixels(c.twips), c.pixels) << c.twips;
    }
    for (int px = -50; px <= 2000; ++px) {
        ASSERT_EQ(twipsToPixels(pixelsToTwips(px)), px);
    }
}

TEST(Twips, RectanglesRoundTheirEdgesSoNeighboursStayFlush)
{
    // Two half-pixel-offset neighbours that touch in twips touch in pixels.
    const QRect a = twipsToPixelRect(7.5f, 0, 15, 15);
    // The shared edge at 22.5 twips rounds to pixel 2 for both. Rounding position and width
    // separately could leave gaps or overlaps elsewhere.
    const QRect b = twipsToPixelRect(22.5f, 0, 15, 15);
    EXPECT_EQ(a, QRect(1, 0, 1, 1));
    EXPECT_EQ(b.left(), a.right() + 1);
    EXPECT_EQ(twipsToPixelRect(120, 0, 375, 615), QRect(8, 0, 25, 41));
    EXPECT_TRUE(twipsToPixelRect(120, 0, -15, 615).isEmpty());
}

TEST(Twips, PlaceTwipsSetsTheGeometry)
{
    QWidget parent;
    auto *child = new QWidget(&parent);
    placeTwips(child, 2400, 150, 1815, 615);
    EXPECT_EQ(child->geometry(), QRect(160, 10, 121, 41));
}

TEST(Twips, HimetricExtentsOfTheProgramsButtons)
{
    const struct
    {
        float twips;
        int himetric;
    } cases[] = {{615, 1085}, {315, 556},   {1815, 3201}, {1755, 3096},
                 {495, 873},  {1275, 2249}, {375, 661},   {0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(twipsToHimetric(c.twips), c.himetric) << c.twips;
        // Whole himetric units lose a fraction, so the return trip is compared in pixels: 615
        // twips become 1085, which is about 615.1 twips and still 41 pixels.
        EXPECT_EQ(twipsToPixels(himetricToTwips(c.himetric)), twipsToPixels(c.twips)) << c.twips;
    }
}

} // namespace
} // namespace zumbo::controls
