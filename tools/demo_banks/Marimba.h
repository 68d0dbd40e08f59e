#pragma once

// Bank 1: a marimba and a xylophone, stereo at kWavRate. Each keyboard row is
// its own pentatonic run, low at the bottom, so any keys pressed together
// sound well.

#include "Synthesis.h"

#include <cstdint>
#include <vector>

namespace zumbo::demo {

struct Note
{
    char letter;
    int midi;
};

// The letters of the three rows with their notes, bottom row first.
std::vector<Note> marimbaNotes();
// The bar for `midi`: marimba below C5, xylophone from there.
Sound mallet(int midi, std::uint64_t seed);

} // namespace zumbo::demo
