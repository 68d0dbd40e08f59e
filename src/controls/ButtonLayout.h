#pragma once

// Where the caption and the six bitmap pieces of an OfficeButton sit, in
// twips, and the layout that fits them to the control's size.

#include <array>
#include <cstdint>
#include <optional>

namespace zumbo::controls {

// The button's constituents from the top of the z-order down: a piece earlier
// in the list is drawn over the later ones.
enum class Piece
{
    // The designer's piece names in the comments.
    lblCaption,        // the caption label
    highlightedRight,  // hr, cap
    highlightedCentre, // hc
    highlightedLeft,   // hl, cap
    normalLeft,        // nl, cap
    normalCentre,      // nc
    normalRight,       // nr, cap
};
constexpr int kPieceCount = 7;

struct TwipsRect
{
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class ButtonLayout
{
public:
    // Caps are 120 twips (8 px, their bitmap's width) at any control width.
    static constexpr float kCapWidth = 120.0f;

    // Sizes before the first layout: caps 120 × 420, centres 1440 × 420, all
    // at 0,0; the label 0 × 0 until setLabelSize.
    ButtonLayout();

    // The label's auto-size, kept until the next call; does not move it.
    void setLabelSize(float width, float height);

    // Lays out a control of W × H twips. Each assignment is a step of its own,
    // and one that cannot apply (a negative width or height, a position out
    // of range) is skipped while the rest go on: below 240 twips wide the
    // centres keep the width they had.
    void layout(float W, float H);

    const TwipsRect &rect(Piece p) const { return m_rects[static_cast<std::size_t>(p)]; }

    // Offset that centres a length `inner` in `outer`: the difference rounded
    // to the nearest integer (halves to even), then halved dropping the
    // remainder (towards zero). Empty when the difference is not finite or
    // outside the 32-bit range.
    static std::optional<std::int32_t> centredOffset(float outer, float inner);

private:
    TwipsRect &at(Piece p) { return m_rects[static_cast<std::size_t>(p)]; }
    void setLeft(Piece p, float v);
    void setTop(Piece p, float v);
    void setWidth(Piece p, float v);
    void setHeight(Piece p, float v);

    std::array<TwipsRect, kPieceCount> m_rects;
};

} // namespace zumbo::controls
