#pragma once

// The keyboard's input as the main window's KeyDown handler takes it: a
// virtual-key code and a modifier mask (shell/KeyTranslation.h makes them from
// Qt's key events), and the pad action each key asks for.
//
//   letters A..Z        65..90
//   main-block digits   48..57
//   keypad digits       96..105, which are no bank keys
//   F1..F24             112..135 (F4 = 115)
//   anything else       0
//   modifier mask       bits: 1 Shift, 2 Ctrl, 4 Alt

#include "banks/PadAction.h"

#include <cstdint>

namespace zumbo::banks {

inline constexpr std::int16_t kKeyNone = 0;
inline constexpr std::int16_t kKeyDigit0 = 48;
inline constexpr std::int16_t kKeyLetterA = 65;
inline constexpr std::int16_t kKeyNumpad0 = 96;
inline constexpr std::int16_t kKeyF1 = 112;
inline constexpr std::int16_t kKeyF4 = kKeyF1 + 3;

inline constexpr std::int16_t kShiftMask = 1;
inline constexpr std::int16_t kCtrlMask = 2;
inline constexpr std::int16_t kAltMask = 4;

// The emergency chord's modifiers, exactly: Alt spoils it.
inline constexpr std::int16_t kEmergencyModifiers = kShiftMask | kCtrlMask;

// What a key asks for. Ctrl+Shift+F4 leaves; a main-block digit switches to
// its bank and a letter plays its pad, whatever the modifiers; every other
// key asks for nothing.
constexpr PadAction padActionForKey(std::int16_t keyCode, std::int16_t modifiers)
{
    if (keyCode == kKeyF4 && modifiers == kEmergencyModifiers) {
        return PadAction::emergencyExit();
    }
    if (keyCode >= kKeyDigit0 && keyCode < kKeyDigit0 + kBankCount) {
        return PadAction::switchToBank(keyCode - kKeyDigit0);
    }
    if (keyCode >= kKeyLetterA && keyCode < kKeyLetterA + kSlotCount) {
        return PadAction::playPad(keyCode - kKeyLetterA);
    }
    return PadAction::none();
}

} // namespace zumbo::banks
