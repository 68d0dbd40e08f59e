#pragma once

// The sound bank store: which bank is active and the 26 samples it holds.
//
//   SoundBankStore store(bass, programFolder, bankIndicators, budget, wakeUp);
//   store.switchbank(3);  // samples/3/ starts loading in the background
//   store.poll();         // on wakeUp: bank 3 is active if any sample loaded
//   store.hSample()[10];  // K's sample, 0 when K has none
//
// A bank is the first folder <tree>/<n>/ of the store's BankLocations that
// holds samples (by default <program folder>/samples/<n>/), and gives each
// letter at most one sample: the first of <Letter>.wav, .ogg, .mp3 that loads. Names
// match without regard to case (k.wav and K.WAV count); where several differ
// only in case, the upper-case letter with the lower-case extension wins.
// Only regular files (or links to them) count.

#include "banks/BankLocations.h"
#include "banks/Counts.h"
#include "banks/SampleBudget.h"
#include "engine/Bass.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zumbo::banks {

class BankLoader;
struct LoadedBank;
class PadView;

class SoundBankStore
{
public:
    // `bankIndicators` are the ten bank indicators, by bank number. `programFolder` is
    // the folder that holds the executable. `budgetBytes` caps one bank's
    // decoded audio. `wakeUp` is called on a loading thread whenever poll()
    // has something to apply; the window posts a poll() to its own thread.
    // Nothing is loaded until the first switchbank.
    SoundBankStore(engine::Bass &bass, QString programFolder,
                   const std::array<PadView *, kBankCount> &bankIndicators,
                   std::size_t budgetBytes = sampleBudgetBytes(),
                   std::function<void()> wakeUp = {});
    // The same, with the banks found in `locations`.
    SoundBankStore(engine::Bass &bass, BankLocations locations,
                   const std::array<PadView *, kBankCount> &bankIndicators,
                   std::size_t budgetBytes = sampleBudgetBytes(),
                   std::function<void()> wakeUp = {});
    // Cancels a switch under way and waits for the files being decoded.
    ~SoundBankStore();
    SoundBankStore(const SoundBankStore &) = delete;
    SoundBankStore &operator=(const SoundBankStore &) = delete;

    // The samples of the active bank by slot (A..Z); 0 = no sample.
    const std::array<engine::HSAMPLE, kSlotCount> &hSample() const { return m_hSample; }
    // The gain each slot of the active bank plays at when loudness is
    // matched: the slot's pad brought to the bank's median pad (PadGains).
    const std::array<float, kSlotCount> &matchedGain() const { return m_matchedGain; }
    // Whether the pads play at their matched gains (toddler mode, or
    // --match-loudness) or as their files are (the default). A change
    // reaches the pads' next playbacks, this bank's and every later one's.
    void setLoudnessMatched(bool matched);
    bool loudnessMatched() const { return m_loudnessMatched; }
    // The active bank 0..9; only a completed switch changes it.
    std::int16_t CurrentBank() const { return m_currentBank; }

    // Asks for `bank` and returns at once; the files decode on other
    // threads while the active bank keeps playing. A later request replaces
    // this one (the load under way stops at its next file). When the load
    // is done, poll() applies it in one step: CurrentBank() set, the old
    // samples released, the new ones in, bankIndicators[bank] lit alone. A bank in
    // which no file loads changes nothing. Asking for the active bank
    // reloads it from disk. No load starts while samples of an earlier
    // switch still wait for the audio thread, so at most two banks are in
    // memory.
    void switchbank(std::int16_t bank);
    // Asks for the next bank after the active one in which a sample loads,
    // wrapping from 9 to 0; the active bank itself comes last and is then
    // reloaded. Otherwise as switchbank.
    void switchToNextBank();
    // Drops the request under way, if any: the active bank stays.
    void cancelSwitch();

    // UI thread: collects the engine's released samples, applies a finished
    // load, starts the one asked for once the engine allows, and blinks the
    // target's indicator while a switch takes long. Call it on wakeUp and
    // from a timer while switching().
    void poll();
    // A request is waiting, loading or not yet applied.
    bool switching() const;
    // The bank a switch under way is loading, -1 when none.
    int targetBank() const;
    // Blocks for at most `wait` until a load finishes.
    void waitForLoader(std::chrono::milliseconds wait);

    const BankLocations &locations() const { return m_locations; }

private:
    void request(std::vector<int> candidates);
    void tryStart();
    void apply(LoadedBank &loaded);
    void showIndicators();
    void applyGain(std::size_t slot);

    engine::Bass &m_bass;
    std::array<engine::HSAMPLE, kSlotCount> m_hSample{};
    std::array<float, kSlotCount> m_matchedGain{};
    bool m_loudnessMatched = false;
    std::int16_t m_currentBank = 0;
    BankLocations m_locations;
    std::array<PadView *, kBankCount> m_bankIndicators;
    std::optional<std::vector<int>> m_wanted; // asked for, not started yet
    std::vector<int> m_loading;               // handed to the loader
    std::uint64_t m_ticket = 0;               // of the load under way; 0 = none
    bool m_loadCancelled = false;
    std::chrono::steady_clock::time_point m_since; // when the current switch was asked for
    std::unique_ptr<BankLoader> m_loader;          // last: its thread calls wakeUp
};

// Bits 16..31 of `value`, as 0..65535.
std::int32_t HiWord(std::int32_t value);

} // namespace zumbo::banks
