/*
 * Checks translateKey(), which turns a Qt key press into a key code and a modifier mask. Each row
 * of kCases describes one press by Qt key, modifiers, scan code and text, and TableOfKeys builds a
 * QKeyEvent from it and compares the result. The rows pin down which input decides: Latin letters
 * go by the key Qt reports, non-Latin letters and the digit row by their place, and keypad digits
 * get codes of their own. The last test calls translateKey() without naming a kind of scan code.
 */
#include "shell/KeyTranslation.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace zumbo::shell {
namespace {

constexpr auto kNone = Qt::NoModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;
constexpr auto kPad = Qt::KeypadModifier;

struct KeyCase
{
    const char *what;
    // Tells whether `scan` may be read as a place on the keyboard. Under None it is ignored: the
    // "q stays q" row passes 10, the place of digit 1, and still expects 81.
    ScanCodes scanCodes;
    int key;
    Qt::KeyboardModifiers qtModifiers;
    quint32 scan; // XKB keycode, 0 = none
    const char16_t *text;
    // Letters expect the code of their capital, 65 to 90, and main-block digits 48 to 57, whatever
    // they type. Keypad digits expect 96 plus the digit and function keys 111 plus their number,
    // so F4 is 115. 0 means the key has no code.
    std::int16_t keyCode;
    // Shift adds 1, Ctrl 2 and Alt 4, so Ctrl+Alt+Shift gives 7. The keypad modifier adds nothing.
    std::int16_t modifierMask;
};

const ScanCodes X = ScanCodes::Xkb;
const ScanCodes N = ScanCodes::None;

// Several rows work as pairs. Scan code 38 gives 65 when Qt reports A but 81 when it reports Q,
// while scan code 10 gives 49 whether the key types 1, ! or &. With scan code 0 there is no place
// to go by, and a digit falls back on Qt's key: 7 gives 55.
const KeyCase kCases[] = {
    // Letters by what they type, whatever the shift state.
    {"a", X, Qt::Key_A, kNone, 38, u"a", 65, 0},
    {"Shift+a", X, Qt::Key_A, kShift, 38, u"A", 65, 1},
    {"Ctrl+z", X, Qt::Key_Z, kCtrl, 52, u"\x1a", 90, 2},
    {"Ctrl+Alt+Shift+k", X, Qt::Key_K, kCtrl | kAlt | kShift, 45, u"K", 75, 7},
    {"AZERTY a at the US q place", X, Qt::Key_A, kNone, 24, u"a", 65, 0},
    {"AZERTY q at the US a place", X, Qt::Key_Q, kNone, 38, u"q", 81, 0},
    {"offscreen letter", N, Qt::Key_M, kNone, 0, u"m", 77, 0},
    // Non-Latin letters by place; non-letters at a letter's place are nothing.
    {"Cyrillic short i at the q place", X, 0x0419, kNone, 24, u"\u0439", 81, 0},
    {"Greek omega at the v place", X, 0x03A9, kShift, 55, u"\u03a9", 86, 1},
    {"AZERTY comma at the US m place", X, Qt::Key_Comma, kNone, 58, u",", 0, 0},
    // Main-block digits by place in the digit row.
    {"1", X, Qt::Key_1, kNone, 10, u"1", 49, 0},
    {"9", X, Qt::Key_9, kNone, 18, u"9", 57, 0},
    {"0", X, Qt::Key_0, kNone, 19, u"0", 48, 0},
    {"Shift+1 types !", X, Qt::Key_Exclam, kShift, 10, u"!", 49, 1},
    {"Ctrl+3", X, Qt::Key_3, kCtrl, 12, u"3", 51, 2},
    {"AZERTY &", X, Qt::Key_Ampersand, kNone, 10, u"&", 49, 0},
    {"AZERTY e acute", X, Qt::Key_Eacute, kNone, 11, u"\u00e9", 50, 0},
    {"AZERTY quote", X, Qt::Key_QuoteDbl, kNone, 12, u"\"", 51, 0},
    {"AZERTY a grave", X, Qt::Key_Agrave, kNone, 19, u"\u00e0", 48, 0},
    {"AZERTY Shift+& types 1", X, Qt::Key_1, kShift, 10, u"1", 49, 1},
    {"minus after the digit row", X, Qt::Key_Minus, kNone, 20, u"-", 0, 0},
    {"synthetic digit without scan code", X, Qt::Key_7, kNone, 0, u"7", 55, 0},
    {"offscreen digit", N, Qt::Key_4, kNone, 0, u"4", 52, 0},
    {"offscreen & has no place", N, Qt::Key_Ampersand, kNone, 0, u"&", 0, 0},
    {"scan codes unknown: q stays q", N, Qt::Key_Q, kNone, 10, u"q", 81, 0},
    // The keypad's digits are no bank keys, with or without Num Lock.
    {"keypad 0", X, Qt::Key_0, kPad, 90, u"0", 96, 0},
    {"keypad 5", X, Qt::Key_5, kPad, 84, u"5", 101, 0},
    {"keypad 9", X, Qt::Key_9, kPad, 81, u"9", 105, 0},
    {"Ctrl+Shift+keypad 3", X, Qt::Key_3, kPad | kCtrl | kShift, 89, u"3", 99, 3},
    {"offscreen keypad 1", N, Qt::Key_1, kPad, 0, u"1", 97, 0},
    {"keypad Home without Num Lock", X, Qt::Key_Home, kPad, 79, u"", 0, 0},
    // Function keys.
    {"F4", X, Qt::Key_F4, kNone, 70, u"", 115, 0},
    {"Ctrl+Shift+F4", X, Qt::Key_F4, kCtrl | kShift, 70, u"", 115, 3},
    {"Ctrl+F4", X, Qt::Key_F4, kCtrl, 70, u"", 115, 2},
    {"Ctrl+Alt+Shift+F4", X, Qt::Key_F4, kCtrl | kAlt | kShift, 70, u"", 115, 7},
    {"F1", X, Qt::Key_F1, kNone, 67, u"", 112, 0},
    {"F12", X, Qt::Key_F12, kNone, 96, u"", 123, 0},
    // Everything else.
    {"space", X, Qt::Key_Space, kNone, 65, u" ", 0, 0},
    {"Return", X, Qt::Key_Return, kNone, 36, u"\r", 0, 0},
    {"Escape", N, Qt::Key_Escape, kNone, 0, u"\x1b", 0, 0},
};

TEST(KeyTranslation, TableOfKeys)
{
    for (const KeyCase &c : kCases) {
        SCOPED_TRACE(c.what);
        // This longer constructor is the one that takes a native scan code. The two zeros are the
        // native virtual key and native modifiers, which the table does not vary.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.qtModifiers, c.scan, 0, 0,
                              QString::fromUtf16(c.text));
        const TranslatedKey got = translateKey(event, c.scanCodes);
        EXPECT_EQ(got.keyCode, c.keyCode);
        EXPECT_EQ(got.modifiers, c.modifierMask);
    }
}

TEST(KeyTranslation, OffscreenPlatformHasNoScanCodes)
{
    // The call below names no kind of scan code, so the test stops here if the platform does
    // report them.
    ASSERT_EQ(platformScanCodes(), ScanCodes::None);
    // An X11 digit-row scan code on a letter means nothing here.
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, 11, 0, 0,
                          QStringLiteral("w"));
    EXPECT_EQ(translateKey(event), (TranslatedKey{87, 0}));
}

} // namespace
} // namespace zumbo::shell
