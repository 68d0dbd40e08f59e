/*
 * Computes the twips rectangles of the pads, bank indicators and switch button from row origins
 * and a common key pitch.
 */
#include "shell/PadLayout.h"

#include <array>
#include <string_view>

namespace zumbo::shell {

namespace {

// A key's index in keys is its column, so the order of the string sets the layout.
struct Row
{
    float top;
    float firstLeft;
    std::string_view keys;
};

// The three letter rows from top to bottom.
constexpr std::array<Row, 3> kLetterRows{{
    {1620, 180, "QWERTYUIOP"},
    {2460, 420, "ASDFGHJKL"},
    {3300, 660, "ZXCVBNM"},
}};

constexpr float kDigitRowTop = 1080;
constexpr float kDigitRowFirstLeft = 180;
constexpr float kSwitchButtonPlace = 7;

} // namespace

TwipsBox padBox(int slot)
{
    // Slot 3 is D, column 2 of the middle row: left 420 + 2 * 840 = 2100, top 2460. A slot outside
    // 0 to 25 matches no row and gets an all-zero box.
    const char letter = static_cast<char>('A' + slot);
    for (const Row &row : kLetterRows) {
        const auto place = row.keys.find(letter);
        if (place != std::string_view::npos) {
            return {row.firstLeft + kKeyPitch * static_cast<float>(place), row.top, kKeySize,
                    kKeySize};
        }
    }
    return {};
}

TwipsBox indicatorBox(int bank)
{
    // Bank 0 comes last, after 9, as on the keyboard's digit row.
    const int place = bank == 0 ? 9 : bank - 1;
    return {kDigitRowFirstLeft + kKeyPitch * static_cast<float>(place), kDigitRowTop, kKeySize,
            kIndicatorHeight};
}

TwipsBox switchButtonBox()
{
    // Places count from 0 and M holds place 6, so place 7 is the next one free: 660 + 7 * 840 =
    // 6540.
    const Row &lower = kLetterRows[2];
    return {lower.firstLeft + kKeyPitch * kSwitchButtonPlace, lower.top, kSwitchButtonWidth,
            kKeySize};
}

} // namespace zumbo::shell
