/*
 * Pins down where the letter pads, digit indicators and switch button stand, as boxes in twips,
 * and how centredLeft() centres a button. The expected numbers follow one pattern: letter rows at
 * tops 1620, 2460 and 3300 start at lefts 180, 420 and 660, with 840 from one key to the next.
 */
#include "shell/PadLayout.h"

#include "banks/Counts.h"

#include <gtest/gtest.h>
#include <set>
#include <utility>

using zumbo::shell::indicatorBox;
using zumbo::shell::padBox;
using zumbo::shell::switchButtonBox;
using zumbo::shell::TwipsBox;

namespace {

// Slots run in alphabetical order, not keyboard order: A is 0 and Q is 16. Only capitals give a
// valid slot.
int slotOf(char letter)
{
    return letter - 'A';
}

} // namespace

TEST(PadRule, LettersStandWhereTheyStandOnTheKeyboard)
{
    struct Case
    {
        char letter;
        float left;
        float top;
    };
    // Each left is the row's first left plus 840 per key before it: M, the seventh key of its row,
    // stands at 660 + 6 * 840 = 5700.
    const Case cases[] = {
        {'Q', 180, 1620},  {'W', 1020, 1620}, {'P', 7740, 1620}, {'A', 420, 2460},
        {'S', 1260, 2460}, {'L', 7140, 2460}, {'Z', 660, 3300},  {'M', 5700, 3300},
        {'K', 6300, 2460}, {'T', 3540, 1620},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.letter);
        EXPECT_EQ(padBox(slotOf(c.letter)), (TwipsBox{c.left, c.top, 615, 615}));
    }
}

TEST(PadRule, EveryPadHasItsOwnPlaceOnTheGrid)
{
    std::set<std::pair<float, float>> places;
    for (int slot = 0; slot < zumbo::banks::kSlotCount; ++slot) {
        const TwipsBox box = padBox(slot);
        EXPECT_EQ(box.width, 615) << slot;
        // Every key sits on the 840-twip grid of its row's first key.
        const float firstLeft = box.top == 1620 ? 180 : box.top == 2460 ? 420 : 660;
        // The choice of firstLeft takes any other top for the lowest row, so this check is what
        // catches a pad outside the three rows.
        EXPECT_TRUE(box.top == 1620 || box.top == 2460 || box.top == 3300) << slot;
        const float place = (box.left - firstLeft) / 840;
        // The cast drops any fraction, so only whole steps pass: M gives 5040 / 840 = 6, while a
        // pad half a step off would give 6.5 against 6.
        EXPECT_EQ(place, static_cast<float>(static_cast<int>(place))) << slot;
        places.emplace(box.left, box.top);
    }
    // The set merges equal places, so two pads on one spot would leave it short.
    EXPECT_EQ(places.size(), static_cast<std::size_t>(zumbo::banks::kSlotCount));
}

TEST(PadRule, DigitRowRunsOneToNineThenZero)
{
    // Digit n stands at 180 + (n - 1) * 840, and 0 takes the tenth place, 180 + 9 * 840 = 7740,
    // straight above P.
    EXPECT_EQ(indicatorBox(1), (TwipsBox{180, 1080, 615, 315}));
    EXPECT_EQ(indicatorBox(5), (TwipsBox{3540, 1080, 615, 315}));
    EXPECT_EQ(indicatorBox(9), (TwipsBox{6900, 1080, 615, 315}));
    EXPECT_EQ(indicatorBox(0), (TwipsBox{7740, 1080, 615, 315}));
}

TEST(PadRule, SwitchButtonTakesTheEighthPlaceOfTheLowerRow)
{
    EXPECT_EQ(switchButtonBox(), (TwipsBox{6540, 3300, 1815, 615}));
    // It starts one pitch after M, the last letter of that row.
    EXPECT_EQ(switchButtonBox().left - padBox(slotOf('M')).left, 840);
}

TEST(Centring, DesignedButtonsLandOnTheirPlaces)
{
    // Help panel's "Okie!" and the About dialog's.
    EXPECT_EQ(zumbo::shell::centredLeft(7935, 1755), 3090.0f);
    // Half of the free width: (2895 - 1275) / 2 = 810.
    EXPECT_EQ(zumbo::shell::centredLeft(2895, 1275), 810.0f);
    // The fraction is kept, not rounded.
    EXPECT_EQ(zumbo::shell::centredLeft(100, 55), 22.5f);
}
