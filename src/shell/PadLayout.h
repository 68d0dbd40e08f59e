#pragma once

// Where the keys of the main window stand, in twips: the bank indicators and
// the letter pads sit on a keyboard-like grid of 840 twips, each key 615
// wide, so that neighbours are 225 twips (15 px) apart across and down.

namespace zumbo::shell {

// A rectangle in twips, single precision like every design value.
struct TwipsBox
{
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;

    friend bool operator==(const TwipsBox &, const TwipsBox &) = default;
};

inline constexpr float kKeyPitch = 840;
inline constexpr float kKeySize = 615;
inline constexpr float kIndicatorHeight = 315;
inline constexpr float kSwitchButtonWidth = 1815;

// The pad of letter slot 0..25 (A..Z), where that letter stands on a QWERTY
// keyboard.
TwipsBox padBox(int slot);

// Indicator of bank 0..9; the digit row runs 1 2 ... 9 0 like the keys.
TwipsBox indicatorBox(int bank);

// "Switch soundbank", in the eighth place of the lower letter row.
TwipsBox switchButtonBox();

// Centres a child of `childWidth` in a container of `containerWidth`, both
// twips, single precision, the fraction kept.
inline float centredLeft(float containerWidth, float childWidth)
{
    return (containerWidth - childWidth) / 2.0f;
}

} // namespace zumbo::shell
