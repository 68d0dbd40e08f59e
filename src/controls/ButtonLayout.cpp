/*
 * Keeps the rectangles of the caption and the image pieces in twips and refits them to the
 * control's size. The constructor gives starting sizes, setLabelSize records the measured caption,
 * and layout centres that label and stretches both image rows. Those two write through setters
 * that drop unusable values, so a rectangle keeps its last accepted number, and later steps of
 * layout read back what earlier ones stored.
 */
#include "controls/ButtonLayout.h"

#include <cmath>
#include <limits>

namespace zumbo::controls {

namespace {

constexpr float kCreatedHeight = 420.0f;
constexpr float kCreatedCentreWidth = 1440.0f;

// Round to nearest, halves to the even neighbour, whatever the FPU mode is.
double roundHalfEven(double x)
{
    const double lower = std::floor(x);
    const double fraction = x - lower;
    if (fraction > 0.5) {
        return lower + 1.0;
    }
    if (fraction < 0.5) {
        return lower;
    }
    // An exact half goes to the even neighbour: 2.5 has lower 2 and gives 2, 3.5 has lower 3 and
    // gives 4, and -2.5 has lower -3, which is odd, and gives -2.
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

} // namespace

ButtonLayout::ButtonLayout()
{
    for (Piece p :
         {Piece::highlightedRight, Piece::highlightedLeft, Piece::normalLeft, Piece::normalRight}) {
        at(p) = {0.0f, 0.0f, kCapWidth, kCreatedHeight};
    }
    for (Piece p : {Piece::highlightedCentre, Piece::normalCentre}) {
        at(p) = {0.0f, 0.0f, kCreatedCentreWidth, kCreatedHeight};
    }
}

void ButtonLayout::setLabelSize(float width, float height)
{
    setWidth(Piece::lblCaption, width);
    setHeight(Piece::lblCaption, height);
}

std::optional<std::int32_t> ButtonLayout::centredOffset(float outer, float inner)
{
    const float difference = outer - inner;
    if (!std::isfinite(difference)) {
        return std::nullopt;
    }
    const double rounded = roundHalfEven(static_cast<double>(difference));
    // Both limits are exact in a double, so a value that passes fits the cast below.
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    // Integer division drops the half: 435 gives 217 and -435 gives -217, so a label wider than
    // the control starts left of its edge.
    return static_cast<std::int32_t>(rounded) / 2;
}

void ButtonLayout::layout(float W, float H)
{
    const TwipsRect &label = rect(Piece::lblCaption);
    if (const auto left = centredOffset(W, label.width)) {
        setLeft(Piece::lblCaption, static_cast<float>(*left));
    }
    if (const auto top = centredOffset(H, label.height)) {
        setTop(Piece::lblCaption, static_cast<float>(*top));
    }

    // Both rows every time, whichever is showing, so switching the look
    // never needs a layout.
    const struct
    {
        Piece left, centre, right;
    } rows[] = {{Piece::normalLeft, Piece::normalCentre, Piece::normalRight},
                {Piece::highlightedLeft, Piece::highlightedCentre, Piece::highlightedRight}};
    for (const auto &row : rows) {
        setWidth(row.left, kCapWidth);
        setHeight(row.left, H);
        setTop(row.left, 0.0f);
        setLeft(row.left, 0.0f);

        setWidth(row.right, kCapWidth);
        setHeight(row.right, H);
        setTop(row.right, 0.0f);
        setLeft(row.right, W - rect(row.right).width);

        setLeft(row.centre, rect(row.left).width);
        setTop(row.centre, 0.0f);
        // Needs both caps set first: W = 1440 gives 1440 - 120 - 120 = 1200, which ends where the
        // right cap starts, at 1320.
        setWidth(row.centre, W - rect(row.left).width - rect(row.right).width);
        setHeight(row.centre, H);
    }
}

void ButtonLayout::setLeft(Piece p, float v)
{
    if (std::isfinite(v)) {
        at(p).left = v;
    }
}

void ButtonLayout::setTop(Piece p, float v)
{
    if (std::isfinite(v)) {
        at(p).top = v;
    }
}

void ButtonLayout::setWidth(Piece p, float v)
{
    // Zero is accepted and leaves the piece empty.
    if (std::isfinite(v) && v >= 0.0f) {
        at(p).width = v;
    }
}

void ButtonLayout::setHeight(Piece p, float v)
{
    if (std::isfinite(v) && v >= 0.0f) {
        at(p).height = v;
    }
}

} // namespace zumbo::controls
