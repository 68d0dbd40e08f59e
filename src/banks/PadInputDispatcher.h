#pragma once

// Turns the main window's keys and clicks, and any other input source's
// pad actions, into the drum machine's actions: letters play and light their
// pad, main-block digits switch banks, the switch button cycles to the next
// bank that holds samples, Ctrl+Shift+F4 leaves the program. Keys arrive as
// virtual-key codes (banks/KeyCodes.h); clicks are synthetic key presses
// through KeyDown; every one of them becomes a PadAction for perform().

#include "banks/KeyCodes.h"
#include "banks/PadAction.h"
#include "banks/SoundBankStore.h"

#include <array>
#include <cstdint>

namespace zumbo::banks {

class DispatcherHost;
class HighlightTimer;
class PadView;

inline constexpr int kHighlightMs = 100;

class PadInputDispatcher
{
public:
    // `padButtons` are the kSlotCount pads by slot (A..Z). All references must
    // outlive the dispatcher.
    PadInputDispatcher(SoundBankStore &store, engine::Bass &bass,
                       const std::array<PadView *, kSlotCount> &padButtons, PadView &btnSwitchBank,
                       HighlightTimer &highlightTimer, DispatcherHost &host);

    // The main window's key-down handler (it previews every key): performs
    // padActionForKey(keyCode, modifiers). Named for the form's KeyDown event.
    void KeyDown(std::int16_t keyCode, std::int16_t modifiers);
    // Does what `action` asks. Playing a pad touches no file, allocates
    // nothing and makes two engine calls. A slot or bank out of range asks
    // for nothing.
    void perform(PadAction action);

    // The handlers below keep the names of the form's events they answer
    // (its bled and NewLed control arrays, btnSwitchBank, TheTimer).
    // Bank indicator `bank` (0..kBankCount-1) clicked: the digit key `bank`.
    void bled_Click(int bank);
    // Pad `slot` (0..kSlotCount-1) clicked: the letter key of that slot.
    void NewLed_Click(int slot);
    // The "Switch soundbank" button: lights itself and asks for the next bank
    // after the active one in which a sample loads, wrapping from 9 to 0.
    // Digits and this button switch in the background (see
    // SoundBankStore::switchbank); the host follows the switch.
    void btnSwitchBank_Click();
    // The highlight timer's tick: darkens every lit pad and the switch button, then
    // stops the timer.
    void TheTimer_Timer();

private:
    void playPad(int slot);
    void switchToBank(int bank);
    void switchToNextBank();
    void emergencyExit();

    SoundBankStore &m_store;
    engine::Bass &m_bass;
    std::array<PadView *, kSlotCount> m_padButtons;
    PadView &m_btnSwitchBank;
    HighlightTimer &m_highlightTimer;
    DispatcherHost &m_host;
};

} // namespace zumbo::banks
