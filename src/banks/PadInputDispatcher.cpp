#include "banks/PadInputDispatcher.h"

#include "banks/DispatcherHost.h"
#include "banks/HighlightTimer.h"
#include "banks/PadView.h"

namespace zumbo::banks {

PadInputDispatcher::PadInputDispatcher(SoundBankStore &store, engine::Bass &bass,
                                       const std::array<PadView *, kSlotCount> &padButtons,
                                       PadView &btnSwitchBank, HighlightTimer &highlightTimer,
                                       DispatcherHost &host)
    : m_store(store), m_bass(bass), m_padButtons(padButtons), m_btnSwitchBank(btnSwitchBank),
      m_highlightTimer(highlightTimer), m_host(host)
{
}

void PadInputDispatcher::KeyDown(std::int16_t keyCode, std::int16_t modifiers)
{
    perform(padActionForKey(keyCode, modifiers));
}

void PadInputDispatcher::perform(PadAction action)
{
    switch (action.kind) {
    case PadAction::Kind::None:
        return;
    case PadAction::Kind::PlayPad:
        if (action.index >= 0 && action.index < kSlotCount) {
            playPad(action.index);
        }
        return;
    case PadAction::Kind::SwitchToBank:
        if (action.index >= 0 && action.index < kBankCount) {
            switchToBank(action.index);
        }
        return;
    case PadAction::Kind::NextBank:
        switchToNextBank();
        return;
    case PadAction::Kind::EmergencyExit:
        emergencyExit();
        return;
    }
}

void PadInputDispatcher::bled_Click(int bank)
{
    KeyDown(static_cast<std::int16_t>(bank + kKeyDigit0), 0);
}

void PadInputDispatcher::NewLed_Click(int slot)
{
    KeyDown(static_cast<std::int16_t>(slot + kKeyLetterA), 0);
}

void PadInputDispatcher::btnSwitchBank_Click()
{
    perform(PadAction::nextBank());
}

void PadInputDispatcher::TheTimer_Timer()
{
    for (PadView *pad : m_padButtons) {
        if (pad && pad->Highlighted()) {
            pad->setHighlighted(false);
        }
    }
    if (m_btnSwitchBank.Highlighted()) {
        m_btnSwitchBank.setHighlighted(false);
    }
    m_highlightTimer.setInterval(0);
}

void PadInputDispatcher::playPad(int slot)
{
    // The press path: no file, no allocation, two engine calls.
    m_highlightTimer.setInterval(kHighlightMs);
    if (PadView *pad = m_padButtons[static_cast<std::size_t>(slot)]) {
        pad->setHighlighted(true);
    }
    const engine::HCHANNEL channel =
        m_bass.BASS_SampleGetChannel(m_store.hSample()[static_cast<std::size_t>(slot)], 0);
    m_bass.BASS_ChannelPlay(channel, 0);
}

void PadInputDispatcher::switchToBank(int bank)
{
    // The latest request wins: the active bank's own number drops a switch
    // under way, and reloads nothing.
    if (bank == m_store.CurrentBank()) {
        m_store.cancelSwitch();
    } else {
        m_store.switchbank(static_cast<std::int16_t>(bank));
    }
    if (m_store.switching()) {
        m_host.watchSwitch();
    }
}

void PadInputDispatcher::switchToNextBank()
{
    m_highlightTimer.setInterval(kHighlightMs);
    m_btnSwitchBank.setHighlighted(true);

    // The banks after the active one in turn, the active one itself last;
    // the first in which a sample loads wins.
    m_store.switchToNextBank();
    if (m_store.switching()) {
        m_host.watchSwitch();
    }
}

void PadInputDispatcher::emergencyExit()
{
    m_host.clearKidMode();
    m_host.unloadKidMode();
    m_host.unloadMain();
    // Unloading the window normally ends the program; if it did not, we do.
    m_host.endProgram();
}

} // namespace zumbo::banks
