#pragma once

// Bank 2: toy and cartoon sounds, one per letter, at any rate (the bank
// ships them at 22050 and 48000 Hz, as Ogg Vorbis and MP3).

#include "Synthesis.h"

namespace zumbo::demo {

// The sound of `letter` (A..Z) at `rate`, not yet finished; empty for any
// other letter.
Sound funSound(char letter, int rate);

} // namespace zumbo::demo
