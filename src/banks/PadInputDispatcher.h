#pragma once

// Turns the main window's keys and clicks into the drum machine's actions:
// letters play and light their pad, main-block digits switch banks, the
// switch button cycles to the next bank that holds samples, Ctrl+Shift+F4
// leaves the program. Clicks are synthetic key presses through KeyDown.
//
// Key codes are virtual-key codes (see shell/KeyTranslation.h): 48..57 digits,
// 65..90 letters, 115 F4; Shift is 1 Shift, 2 Ctrl, 4 Alt.

#include "banks/SoundBankStore.h"

#include <array>
#include <cstdint>

namespace zumbo::banks {

class DispatcherHost;
class HighlightTimer;
class PadView;

inline constexpr std::int16_t kKeyF4 = 115;
inline constexpr std::int16_t kShiftMask = 1;
inline constexpr std::int16_t kCtrlMask = 2;
inline constexpr std::int16_t kAltMask = 4;
inline constexpr int kHighlightMs = 100;

class PadInputDispatcher
{
public:
    // `NewLed` are the 26 pads by slot (A..Z). All references must outlive
    // the dispatcher.
    PadInputDispatcher(SoundBankStore &store, engine::Bass &bass,
                       const std::array<PadView *, kSlotCount> &NewLed, PadView &btnSwitchBank,
                       HighlightTimer &TheTimer, DispatcherHost &host);

    // The main window's key-down handler (it previews every key). A letter
    // touches no file, allocates nothing and makes two engine calls.
    void KeyDown(std::int16_t KeyCode, std::int16_t Shift);

    // Indicator `Index` (0..9) clicked: the digit key Index.
    void bled_Click(int Index);
    // Pad `Index` (0..25) clicked: the letter key of that slot.
    void NewLed_Click(int Index);
    // The "Switch soundbank" button: lights itself and asks for the next bank
    // after the active one in which a sample loads, wrapping from 9 to 0.
    // Digits and this button switch in the background (see
    // SoundBankStore::switchbank); the host follows the switch.
    void btnSwitchBank_Click();
    // TheTimer's tick: darkens every lit pad and the switch button, then
    // stops the timer.
    void TheTimer_Timer();

private:
    SoundBankStore &m_store;
    engine::Bass &m_bass;
    std::array<PadView *, kSlotCount> m_NewLed;
    PadView &m_btnSwitchBank;
    HighlightTimer &m_TheTimer;
    DispatcherHost &m_host;
};

} // namespace zumbo::banks
