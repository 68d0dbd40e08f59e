#include "controls/ButtonBitmaps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace zumbo::controls {

namespace {

constexpr QRgb kWhite = 0xFFFFFFu;

// --- Normal look (pale blue) ------------------------------------------------

constexpr QRgb kNormalOutline = 0x7692B8u;
constexpr QRgb kNormalInnerTop = 0x9BB3D4u;    // inner corner, row 1
constexpr QRgb kNormalInnerBottom = 0x9EB5D5u; // inner corner, row 26

// One fill colour per row, the same in all three normal pieces; rows 0 and
// 27 are outline.
constexpr std::array<QRgb, kBitmapRows> kNormalFill = {
    kNormalOutline,                                             // 0
    0xE8F1FCu,      0xE8F1FCu,                                  // 1-2
    0xE9F2FCu,      0xE9F2FCu, 0xE9F2FCu, 0xE9F2FCu, 0xE9F2FCu, // 3-7
    0xE9F2FCu,      0xE9F2FCu, 0xE9F2FCu,                       // 8-10
    0xE9F1FCu,      0xE9F1FCu,                                  // 11-12
    0xE9F2FCu,                                                  // 13
    0xD2E1F4u,                                                  // 14
    0xD5E3F5u,      0xD5E3F5u,                                  // 15-16
    0xD8E5F6u,                                                  // 17
    0xDCE8F7u,      0xDCE8F7u,                                  // 18-19
    0xDFEAF9u,                                                  // 20
    0xE2EDFAu,      0xE2EDFAu,                                  // 21-22
    0xE6EFFBu,                                                  // 23
    0xE8F1FCu,                                                  // 24
    0xEBF3FDu,      0xEBF3FDu,                                  // 25-26
    kNormalOutline,                                             // 27
};

// --- Highlighted look (amber) -----------------------------------------------

struct Anchor
{
    int row;
    QRgb colour;
};

// The highlighted centre's left and right columns; rows between anchors follow linear ramps.
constexpr Anchor kCentreLeft[] = {
    {0, 0xDBCE98u},  {1, 0xFFFFFBu},  {2, 0xFFFCE8u},  {5, 0xFFF7D1u},  {6, 0xFFF7D1u},
    {8, 0xFFF2BDu},  {9, 0xFFF2BDu},  {13, 0xFFECA7u}, {14, 0xFFD94Fu}, {18, 0xFFDC64u},
    {19, 0xFFDC64u}, {23, 0xFFE27Cu}, {25, 0xFFE68Cu}, {26, 0xFFFBD8u}, {27, 0x95845Du},
};
constexpr Anchor kCentreRight[] = {
    {0, 0xDBCE98u},  {1, 0xFFFFFBu},  {2, 0xFFFDEBu},  {5, 0xFFF8D7u},  {6, 0xFFF8D7u},
    {8, 0xFFF4C7u},  {9, 0xFFF4C7u},  {13, 0xFFEDB2u}, {14, 0xFFDA67u}, {18, 0xFFDE7Bu},
    {19, 0xFFDE7Bu}, {23, 0xFFE491u}, {25, 0xFFE89Cu}, {26, 0xFFFDEEu}, {27, 0x96855Cu},
};
// The outer column darkens downwards (rows 1-26; rows 0 and 27 are white corners).
constexpr Anchor kOuterColumn[] = {
    {1, 0xD8CA95u},  {5, 0xCAB484u},  {10, 0xBEA678u},
    {14, 0xB69D72u}, {20, 0xB49C73u}, {26, 0x9A8763u},
};
// The inner column: outline on rows 0 and 27, near white above the step,
// pale yellow below it.
constexpr Anchor kInnerColumn[] = {
    {0, 0xDBCE98u},  {1, 0xE9DF9Eu},  {2, 0xFFFFFAu},  {13, 0xFFF9E3u},
    {14, 0xFFF2C9u}, {25, 0xFFF6B8u}, {26, 0xD2C192u}, {27, 0x94835Du},
};

// Row 14, the top of the amber band, has its deepest values fixed; elsewhere
// they continue the highlighted centre's own gradient outwards.
constexpr int kStepRow = 14;
constexpr QRgb kStepDeepestLeft = 0xFFD841u;  // the highlighted left cap, column 2
constexpr QRgb kStepDeepestRight = 0xFFD843u; // the highlighted right cap, column 5
constexpr QRgb kStepBeyondCentre = 0xFFD96Au; // the highlighted right cap, column 0
constexpr int kBottomRow = kBitmapRows - 1;
constexpr QRgb kBottomDeepest = 0x94835Du; // row 27 next to the corners

int channel(QRgb c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFFu);
}

// a + (b - a) × t per channel, rounded and clamped; t outside 0..1 extrapolates.
QRgb mix(QRgb a, QRgb b, double t)
{
    QRgb out = 0;
    for (int shift : {16, 8, 0}) {
        const double ca = channel(a, shift);
        const double cb = channel(b, shift);
        const long v = std::lround(ca + (cb - ca) * t);
        out |= static_cast<QRgb>(std::clamp(v, 0L, 255L)) << shift;
    }
    return out;
}

template <std::size_t N> QRgb ramp(const Anchor (&anchors)[N], int row)
{
    for (std::size_t i = 0; i + 1 < N; ++i) {
        const Anchor &a = anchors[i];
        const Anchor &b = anchors[i + 1];
        if (row == a.row) {
            return a.colour;
        }
        if (row > a.row && row < b.row) {
            return mix(a.colour, b.colour, double(row - a.row) / double(b.row - a.row));
        }
    }
    return anchors[N - 1].colour;
}

QImage blank(int columns)
{
    QImage image(columns, kBitmapRows, QImage::Format_RGB32);
    image.fill(kWhite);
    return image;
}

void put(QImage &image, int x, int y, QRgb colour)
{
    image.setPixel(x, y, 0xFF000000u | colour);
}

QImage mirrored(const QImage &image)
{
    return image.mirrored(true, false);
}

QImage drawNormalLeft()
{
    QImage image = blank(kCapColumns);
    for (int y = 0; y < kBitmapRows; ++y) {
        const bool edgeRow = y == 0 || y == kBottomRow;
        put(image, 0, y, edgeRow ? kWhite : kNormalOutline);
        for (int x = 1; x < kCapColumns; ++x) {
            put(image, x, y, kNormalFill[static_cast<std::size_t>(y)]);
        }
    }
    put(image, 1, 1, kNormalInnerTop);
    put(image, 1, kBitmapRows - 2, kNormalInnerBottom);
    return image;
}

// The deepest fill value of a row, next to the inner column.
QRgb deepest(int row, QRgb centreLeft, QRgb centreRight)
{
    if (row == kStepRow) {
        return kStepDeepestLeft;
    }
    if (row == kBottomRow) {
        return kBottomDeepest;
    }
    // The highlighted centre's left column is the highlighted left cap's column 4, its right column
    // The highlighted left cap's column 7: column 2 lies two thirds of that span further out.
    return mix(centreLeft, centreRight, -2.0 / 3.0);
}

QImage drawHighlightedLeft()
{
    QImage image = blank(kCapColumns);
    for (int y = 0; y < kBitmapRows; ++y) {
        const QRgb left = ramp(kCentreLeft, y);
        const QRgb right = ramp(kCentreRight, y);
        const QRgb deep = deepest(y, left, right);
        const bool edgeRow = y == 0 || y == kBottomRow;
        put(image, 0, y, edgeRow ? kWhite : ramp(kOuterColumn, y));
        put(image, 1, y, ramp(kInnerColumn, y));
        put(image, 2, y, deep);
        put(image, 3, y, mix(deep, left, 0.5));
        put(image, 4, y, left);
        put(image, 5, y, mix(left, right, 1.0 / 3.0));
        put(image, 6, y, mix(left, right, 2.0 / 3.0));
        put(image, 7, y, right);
    }
    return image;
}

QImage drawHighlightedRight()
{
    QImage image = blank(kCapColumns);
    for (int y = 0; y < kBitmapRows; ++y) {
        const QRgb left = ramp(kCentreLeft, y);
        const QRgb right = ramp(kCentreRight, y);
        // Next to the centre the fill goes a little beyond the highlighted centre's right column,
        // then darkens to the deepest value next to the inner column.
        const QRgb beyond = y == kStepRow ? kStepBeyondCentre : mix(left, right, 9.0 / 8.0);
        const QRgb deep = y == kStepRow ? kStepDeepestRight : deepest(y, left, right);
        const bool edgeRow = y == 0 || y == kBottomRow;
        for (int x = 0; x <= 5; ++x) {
            put(image, x, y, mix(beyond, deep, x / 5.0));
        }
        put(image, 6, y, ramp(kInnerColumn, y));
        put(image, 7, y, edgeRow ? kWhite : ramp(kOuterColumn, y));
    }
    return image;
}

struct Bitmaps
{
    QImage normalLeft, normalCentre, normalRight, highlightedLeft, highlightedCentre,
        highlightedRight;

    Bitmaps()
        : normalLeft(drawNormalLeft()),
          normalCentre(
              normalLeft.copy(kCapColumns - kCentreColumns, 0, kCentreColumns, kBitmapRows)),
          normalRight(mirrored(normalLeft)), highlightedLeft(drawHighlightedLeft()),
          highlightedCentre(
              highlightedLeft.copy(kCapColumns - kCentreColumns, 0, kCentreColumns, kBitmapRows)),
          highlightedRight(drawHighlightedRight())
    {
    }
};

} // namespace

const QImage &buttonBitmap(Piece piece)
{
    static const Bitmaps bitmaps;
    static const QImage none;
    switch (piece) {
    case Piece::normalLeft:
        return bitmaps.normalLeft;
    case Piece::normalCentre:
        return bitmaps.normalCentre;
    case Piece::normalRight:
        return bitmaps.normalRight;
    case Piece::highlightedLeft:
        return bitmaps.highlightedLeft;
    case Piece::highlightedCentre:
        return bitmaps.highlightedCentre;
    case Piece::highlightedRight:
        return bitmaps.highlightedRight;
    case Piece::lblCaption:
        break;
    }
    return none;
}

namespace {

// Source position of destination pixel i of n, for m source pixels, with
// both ends pinned.
double sourcePosition(int i, int n, int m)
{
    return n > 1 ? double(i) * double(m - 1) / double(n - 1) : 0.0;
}

int nearest(int i, int n, int m)
{
    return std::clamp(static_cast<int>(std::lround(sourcePosition(i, n, m))), 0, m - 1);
}

} // namespace

QImage stretchedBitmap(Piece piece, QSize size)
{
    const QImage &source = buttonBitmap(piece);
    if (source.isNull() || size.isEmpty()) {
        return QImage();
    }
    const bool centre = piece == Piece::normalCentre || piece == Piece::highlightedCentre;
    const int m = source.width();
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const int sy = nearest(y, size.height(), source.height());
        const auto *row = reinterpret_cast<const QRgb *>(source.constScanLine(sy));
        auto *dest = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            if (!centre) {
                dest[x] = row[nearest(x, size.width(), m)];
                continue;
            }
            const double sx = sourcePosition(x, size.width(), m);
            const int left = std::min(static_cast<int>(sx), m - 1);
            const int right = std::min(left + 1, m - 1);
            dest[x] = 0xFF000000u | mix(row[left] & 0xFFFFFFu, row[right] & 0xFFFFFFu, sx - left);
        }
    }
    return out;
}

} // namespace zumbo::controls
