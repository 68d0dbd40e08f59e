#pragma once

// How many pads and banks the drum machine has, for every piece that sizes
// an array by them or checks an index against them.

namespace zumbo::banks {

inline constexpr int kSlotCount = 26; // pads A..Z, slots 0..25
inline constexpr int kBankCount = 10; // banks 0..9, folders <tree>/0 .. <tree>/9

} // namespace zumbo::banks
