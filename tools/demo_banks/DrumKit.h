#pragma once

// Bank 0: a drum kit, one instrument per letter, mono at kWavRate.

#include "Synthesis.h"

#include <utility>
#include <vector>

namespace zumbo::demo {

// Each letter with its sound, A to Z, not yet finished.
std::vector<std::pair<char, Sound>> drumKit();

} // namespace zumbo::demo
