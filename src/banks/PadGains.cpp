/*
 * Turns a bank's measured loudness into one linear gain per pad, finding the median level first
 * and then converting each pad's distance from it.
 */
#include "banks/PadGains.h"

#include <algorithm>
#include <cmath>

namespace zumbo::banks {

double medianLoudness(const std::vector<engine::Loudness> &pads)
{
    std::vector<double> levels;
    for (const engine::Loudness &pad : pads) {
        // Besides leaving silent pads out, this keeps NaN from the sort, which needs a strict
        // order.
        if (std::isfinite(pad.lufs)) {
            levels.push_back(pad.lufs);
        }
    }
    if (levels.empty()) {
        return engine::kSilentLufs;
    }
    std::sort(levels.begin(), levels.end());
    const std::size_t middle = levels.size() / 2;
    // Levels -20, -14, -12 and -10 give -13.
    return levels.size() % 2 == 1 ? levels[middle] : (levels[middle - 1] + levels[middle]) / 2.0;
}

std::vector<float> matchedPadGains(const std::vector<engine::Loudness> &pads)
{
    std::vector<float> gains(pads.size(), 1.0f);
    const double target = medianLoudness(pads);
    if (!std::isfinite(target)) {
        return gains;
    }
    for (std::size_t i = 0; i < pads.size(); ++i) {
        const engine::Loudness &pad = pads[i];
        if (!std::isfinite(pad.lufs)) {
            continue;
        }
        double db = target - pad.lufs;
        if (db > 0.0) {
            // A pad's own peak stays within full scale: the raise is for
            // quiet recordings, and clipping them is no way to do it.
            const double headroom = pad.peak > 0.0f ? -20.0 * std::log10(pad.peak) : kMaxRaiseDb;
            // With target -14, a pad at -24 asks for 10 dB, but peak 0.8 allows about 1.9, so its
            // gain is 1.25. A peak above 1 makes the headroom negative; the lower bound then keeps
            // gain 1.
            db = std::clamp(std::min(db, headroom), 0.0, kMaxRaiseDb);
        }
        gains[i] = static_cast<float>(std::pow(10.0, db / 20.0));
    }
    return gains;
}

} // namespace zumbo::banks
