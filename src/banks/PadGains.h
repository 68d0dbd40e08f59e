#pragma once

// The gain each pad of a bank plays at when loudness is matched (toddler
// mode, or --match-loudness): every pad is brought to the bank's median pad,
// so that no hit stands out. Hot pads are cut as far as that takes; quiet
// pads are raised by at most kMaxRaiseDb, and never past full scale, so
// that a near-silent file's noise is not blown up.

#include "engine/Loudness.h"

#include <cstddef>
#include <vector>

namespace zumbo::banks {

inline constexpr double kMaxRaiseDb = 6.0;

// One linear gain per entry of `pads`. A pad without loudness (silent, or
// no sample) keeps 1 and does not count towards the median.
std::vector<float> matchedPadGains(const std::vector<engine::Loudness> &pads);

// The median of the pads' loudness in LUFS; kSilentLufs when none has any.
double medianLoudness(const std::vector<engine::Loudness> &pads);

} // namespace zumbo::banks
