/*
 * Turns a key event into a key code and a modifier mask, each worked out without the other. The
 * code comes from a chain of tests in which the first match wins: keypad, digit row, Latin letter,
 * function key, then letter by position. Position counts only when scan codes are XKB keycodes;
 * otherwise the scan code is taken as 0 and the key value alone decides.
 */
#include "shell/KeyTranslation.h"

#include "banks/KeyCodes.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace zumbo::shell {
namespace {

using banks::kKeyDigit0;
using banks::kKeyF1;
using banks::kKeyLetterA;
using banks::kKeyNone;
using banks::kKeyNumpad0;

// XKB keycodes of the main block (evdev + 8).
constexpr quint32 kXkbDigit1 = 10; // 10..18 are 1..9
constexpr quint32 kXkbDigit0 = 19;

// The letter at each XKB keycode of the three letter rows, as on a US
// keyboard; for layouts whose letters are not Latin.
char letterAtXkb(quint32 code)
{
    static constexpr char top[] = "QWERTYUIOP"; // 24..33
    static constexpr char home[] = "ASDFGHJKL"; // 38..46
    static constexpr char bottom[] = "ZXCVBNM"; // 52..58
    // The range checks keep each index inside its string: 38 gives home[0], 'A', while 34 to 37
    // lie between two rows and give '\0'.
    if (code >= 24 && code <= 33) {
        return top[code - 24];
    }
    if (code >= 38 && code <= 46) {
        return home[code - 38];
    }
    if (code >= 52 && code <= 58) {
        return bottom[code - 52];
    }
    return '\0';
}

std::int16_t modifierMask(Qt::KeyboardModifiers modifiers)
{
    std::int16_t mask = 0;
    if (modifiers & Qt::ShiftModifier) {
        mask |= banks::kShiftMask;
    }
    if (modifiers & Qt::ControlModifier) {
        mask |= banks::kCtrlMask;
    }
    if (modifiers & Qt::AltModifier) {
        mask |= banks::kAltMask;
    }
    return mask;
}

std::int16_t keyCode(const QKeyEvent &event, ScanCodes scanCodes)
{
    const int key = event.key();
    const quint32 scan = scanCodes == ScanCodes::Xkb ? event.nativeScanCode() : 0;

    if (event.modifiers() & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            return static_cast<std::int16_t>(kKeyNumpad0 + (key - Qt::Key_0));
        }
        return kKeyNone;
    }

    // Digits by place, so that every layout reaches the ten banks.
    if (scan != 0) {
        // Keycode 11 gives 1 + (11 - 10), so digit 2. A nonzero scan code outside the row does not
        // fall back to the typed digit.
        if (scan >= kXkbDigit1 && scan < kXkbDigit0) {
            return static_cast<std::int16_t>(kKeyDigit0 + 1 + (scan - kXkbDigit1));
        }
        if (scan == kXkbDigit0) {
            return kKeyDigit0;
        }
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return static_cast<std::int16_t>(kKeyDigit0 + (key - Qt::Key_0));
    }

    // Tested before position, so on AZERTY the key at keycode 24 counts as A, not Q.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return static_cast<std::int16_t>(kKeyLetterA + (key - Qt::Key_A));
    }

    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return static_cast<std::int16_t>(kKeyF1 + (key - Qt::Key_F1));
    }

    // A letter of a non-Latin layout plays the pad at its place.
    if (scan != 0 && !event.text().isEmpty() && event.text().front().isLetter()) {
        // On a Russian layout keycode 38 types a Cyrillic letter and gives A here; keycodes
        // outside the three rows fall through to kKeyNone.
        if (const char letter = letterAtXkb(scan)) {
            return static_cast<std::int16_t>(kKeyLetterA + (letter - 'A'));
        }
    }
    return kKeyNone;
}

} // namespace

ScanCodes platformScanCodes()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"))) {
        return ScanCodes::Xkb;
    }
    return ScanCodes::None;
}

TranslatedKey translateKey(const QKeyEvent &event, ScanCodes scanCodes)
{
    return {keyCode(event, scanCodes), modifierMask(event.modifiers())};
}

TranslatedKey translateKey(const QKeyEvent &event)
{
    // Asked once, at the first call, and kept from then on, so the application object must exist
    // by that time.
    static const ScanCodes scanCodes = platformScanCodes();
    return translateKey(event, scanCodes);
}

} // namespace zumbo::shell
