#pragma once

// The six bitmaps the button is drawn from: 28 rows each, caps 8 columns wide,
// centres 4. Generated once, on first use; every value the artwork fixes is
// exact and the pixels between them follow linear ramps.

#include "controls/ButtonLayout.h"

#include <QImage>

namespace zumbo::controls {

constexpr int kBitmapRows = 28;
constexpr int kCapColumns = 8;
constexpr int kCentreColumns = 4;

// The bitmap of an image piece (RGB32); a null image for lblCaption.
const QImage &buttonBitmap(Piece piece);

} // namespace zumbo::controls
