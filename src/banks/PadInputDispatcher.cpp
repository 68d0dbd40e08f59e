#include "banks/PadInputDispatcher.h"

#include "banks/DispatcherHost.h"
#include "banks/HighlightTimer.h"
#include "banks/PadView.h"

namespace zumbo::banks {
namespace {

constexpr std::int16_t kKeyDigit0 = 48;
constexpr std::int16_t kKeyDigit9 = 57;
constexpr std::int16_t kKeyLetterA = 65;
constexpr std::int16_t kEmergencyShift = kShiftMask | kCtrlMask; // exactly; Alt spoils it

// The hourglass for the life of a bank switch, back to the default however
// the switch ends.
class Hourglass
{
public:
    explicit Hourglass(DispatcherHost &host) : m_host(host)
    {
        m_host.setMousePointer(kPointerHourglass);
        m_host.repaintMain();
    }
    ~Hourglass() { m_host.setMousePointer(kPointerDefault); }
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;

private:
    DispatcherHost &m_host;
};

} // namespace

PadInputDispatcher::PadInputDispatcher(SoundBankStore &store, engine::Bass &bass,
                                       const std::array<PadView *, kSlotCount> &NewLed,
                                       PadView &btnSwitchBank, HighlightTimer &TheTimer,
                                       DispatcherHost &host)
    : m_store(store), m_bass(bass), m_NewLed(NewLed), m_btnSwitchBank(btnSwitchBank),
      m_TheTimer(TheTimer), m_host(host)
{
}

void PadInputDispatcher::KeyDown(std::int16_t KeyCode, std::int16_t Shift)
{
    if (KeyCode == kKeyF4 && Shift == kEmergencyShift) {
        m_host.clearKidMode();
        m_host.unloadKidMode();
        m_host.unloadMain();
        // Unloading the window normally ends the program; if it did not, we do.
        m_host.endProgram();
        return;
    }

    if (KeyCode >= kKeyDigit0 && KeyCode <= kKeyDigit9) {
        const Hourglass hourglass(m_host);
        const auto bank = static_cast<std::int16_t>(KeyCode - kKeyDigit0);
        if (bank != m_store.CurrentBank)
            m_store.switchbank(bank);
        return;
    }

    const int slot = KeyCode - kKeyLetterA;
    if (slot >= 0 && slot < kSlotCount) {
        // The press path: no file, no allocation, two engine calls.
        m_TheTimer.setInterval(kHighlightMs);
        if (PadView *pad = m_NewLed[static_cast<std::size_t>(slot)])
            pad->setHighlighted(true);
        const engine::HCHANNEL channel =
            m_bass.BASS_SampleGetChannel(m_store.hSample[static_cast<std::size_t>(slot)], 0);
        m_bass.BASS_ChannelPlay(channel, 0);
    }
}

void PadInputDispatcher::bled_Click(int Index)
{
    KeyDown(static_cast<std::int16_t>(Index + kKeyDigit0), 0);
}

void PadInputDispatcher::NewLed_Click(int Index)
{
    KeyDown(static_cast<std::int16_t>(Index + kKeyLetterA), 0);
}

void PadInputDispatcher::btnSwitchBank_Click()
{
    m_TheTimer.setInterval(kHighlightMs);
    m_btnSwitchBank.setHighlighted(true);

    const Hourglass hourglass(m_host);
    // The tenth candidate is the active bank itself, after which CurrentBank
    // equals the candidate whether or not that switch took place.
    std::int16_t candidate = m_store.CurrentBank;
    for (int tries = 0; tries < kBankCount; ++tries) {
        candidate = static_cast<std::int16_t>(candidate + 1);
        if (candidate == kBankCount)
            candidate = 0;
        m_store.switchbank(candidate);
        if (m_store.CurrentBank == candidate)
            break;
    }
}

void PadInputDispatcher::TheTimer_Timer()
{
    for (PadView *pad : m_NewLed) {
        if (pad && pad->Highlighted())
            pad->setHighlighted(false);
    }
    if (m_btnSwitchBank.Highlighted())
        m_btnSwitchBank.setHighlighted(false);
    m_TheTimer.setInterval(0);
}

} // namespace zumbo::banks
