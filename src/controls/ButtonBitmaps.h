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

// A piece's bitmap stretched to `size` device pixels.
//
// Rows are sampled nearest-neighbour with the first and last rows pinned to
// the edges (source row = round(y × 27 / (height − 1))): the outline stays one
// crisp line, and at the indicators' 21 px the inner corners and the step at
// row 14 still show, where edge-to-edge sampling would drop them. Cap columns
// are sampled the same way, keeping the outline column sharp at any scale;
// centre columns are interpolated linearly between the same pinned ends, as
// the centre is a horizontal gradient and banding would show on wide buttons.
QImage stretchedBitmap(Piece piece, QSize size);

} // namespace zumbo::controls
