#pragma once

// Twips are the unit of every design value and of all layout arithmetic;
// this is the one place where they become Qt's device-independent pixels
// (15 twips to a pixel, i.e. 1440 to the inch at 96 dpi). Qt's own scaling
// takes it from there on high-DPI screens.
//
// Rounding: a twips value becomes the nearest whole pixel, halves rounding
// up (towards +infinity). A rectangle is converted edge by edge (left, top,
// right = left + width, bottom = top + height), never by rounding its width,
// so rectangles that touch in twips still touch in pixels. Designed values
// are whole pixels (multiples of 15) and convert exactly.

#include <QRect>

class QWidget;

namespace zumbo::controls {

constexpr float kTwipsPerPixel = 15.0f;

// Twips in a whole number of pixels; exact.
constexpr float pixelsToTwips(int pixels)
{
    return static_cast<float>(pixels) * kTwipsPerPixel;
}

// Twips as fractional pixels, unrounded.
constexpr float twipsToPixelsF(float twips)
{
    return twips / kTwipsPerPixel;
}

// The nearest whole pixel, halves up.
int twipsToPixels(float twips);

// The pixel rectangle covering a twips rectangle, edges rounded as above.
// A negative width or height gives an empty rectangle at the left/top edge.
QRect twipsToPixelRect(float left, float top, float width, float height);

// Places a widget at a twips rectangle of its parent's client area.
void placeTwips(QWidget *w, float left, float top, float width, float height);

// HIMETRIC (0.01 mm), the unit of a control's saved extents:
// twips × 2540 / 1440, rounded to the nearest integer (halves away from 0).
int twipsToHimetric(float twips);
float himetricToTwips(int himetric);

} // namespace zumbo::controls
