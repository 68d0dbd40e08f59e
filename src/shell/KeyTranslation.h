#pragma once

// From a Qt key event to the virtual-key code and modifier mask that
// PadInputDispatcher::KeyDown takes (the codes are in banks/KeyCodes.h), in
// one place:
//   letters A..Z       by the letter the key types (Shift+a is A); a key
//                      that types a non-Latin letter counts by its place on
//                      the keyboard, so Cyrillic or Greek layouts still play
//   main-block digits  by the key's place in the digit row, whatever the
//                      layout types there (AZERTY's & é " ' ...)
//   keypad digits      their own codes, which are no bank keys
//   F1..F24            their codes
//   anything else      kKeyNone, which asks for nothing
//   Shift, Ctrl, Alt   their bits of the modifier mask

#include <cstdint>

class QKeyEvent;

namespace zumbo::shell {

struct TranslatedKey
{
    std::int16_t keyCode = 0;
    std::int16_t modifiers = 0; // banks::kShiftMask, kCtrlMask, kAltMask
    friend bool operator==(const TranslatedKey &, const TranslatedKey &) = default;
};

// What a key event's nativeScanCode() means on the running platform: an XKB
// keycode (xcb, wayland; the digit row is 10..19 for 1..9, 0), or nothing
// usable (offscreen, synthetic events), where only Qt's key() counts.
enum class ScanCodes
{
    Xkb,
    None,
};

// The running platform's kind of scan codes.
ScanCodes platformScanCodes();

TranslatedKey translateKey(const QKeyEvent &event, ScanCodes scanCodes);
// With platformScanCodes().
TranslatedKey translateKey(const QKeyEvent &event);

} // namespace zumbo::shell
