#include "controls/Twips.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace zumbo::controls {

namespace {

// Twips per HIMETRIC unit: 1440 twips and 2540 HIMETRIC make an inch.
constexpr double kTwipsPerInch = 1440.0;
constexpr double kHimetricPerInch = 2540.0;

} // namespace

int twipsToPixels(float twips)
{
    // Double keeps the division exact enough that n × 15 always gives n.
    return static_cast<int>(std::floor(static_cast<double>(twips) / kTwipsPerPixel + 0.5));
}

QRect twipsToPixelRect(float left, float top, float width, float height)
{
    const int x0 = twipsToPixels(left);
    const int y0 = twipsToPixels(top);
    const int x1 = std::max(x0, twipsToPixels(left + width));
    const int y1 = std::max(y0, twipsToPixels(top + height));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void placeTwips(QWidget *w, float left, float top, float width, float height)
{
    w->setGeometry(twipsToPixelRect(left, top, width, height));
}

int twipsToHimetric(float twips)
{
    return static_cast<int>(
        std::lround(static_cast<double>(twips) * kHimetricPerInch / kTwipsPerInch));
}

float himetricToTwips(int himetric)
{
    return static_cast<float>(static_cast<double>(himetric) * kTwipsPerInch / kHimetricPerInch);
}

} // namespace zumbo::controls
