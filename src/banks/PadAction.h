#pragma once

// What an input source can ask the drum machine for, in the machine's own
// terms, for PadInputDispatcher::perform. The keyboard reaches these through
// its virtual-key codes (banks/KeyCodes.h); a pad controller or a touch
// surface names them directly.
//
//   dispatcher.perform(PadAction::playPad(10));     // K's pad
//   dispatcher.perform(PadAction::switchToBank(3));
//
// Toddler mode's toggle is not among them. It is the banner's double-click,
// which in toddler mode counts only when the program's record of its input
// shows it deliberate, a quiet second before it and nothing between its
// clicks (toddler/DeliberateExit.h): a source that could simply ask for it
// would be a way out of the lock for a child bashing its pads.

#include "banks/Counts.h"

namespace zumbo::banks {

struct PadAction
{
    enum class Kind
    {
        None,          // nothing to do
        PlayPad,       // play slot `index` (0..kSlotCount-1) and light its pad
        SwitchToBank,  // switch to bank `index` (0..kBankCount-1) in the background
        NextBank,      // the "Switch soundbank" button: the next bank that loads
        EmergencyExit, // leave the program at once, toddler mode included
    };

    Kind kind = Kind::None;
    int index = 0; // the slot or the bank; 0 for the others

    static constexpr PadAction none() { return {}; }
    static constexpr PadAction playPad(int slot) { return {Kind::PlayPad, slot}; }
    static constexpr PadAction switchToBank(int bank) { return {Kind::SwitchToBank, bank}; }
    static constexpr PadAction nextBank() { return {Kind::NextBank, 0}; }
    static constexpr PadAction emergencyExit() { return {Kind::EmergencyExit, 0}; }

    friend constexpr bool operator==(const PadAction &, const PadAction &) = default;
};

} // namespace zumbo::banks
