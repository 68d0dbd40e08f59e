/*
 * Writes sound banks of constant-level samples, plays them at random through a bank store, and
 * decodes the rendered output back into voice counts. The folder has to be written before hammer
 * builds its store on it. After that two threads are at work: hammer presses pads and switches
 * banks on the calling thread, while inspect runs wherever the device renders and leaves its
 * findings in atomics. The decoding works only as long as the levels written and the digit base
 * used for reading agree.
 */
#include "stress/BankStress.h"

#include "banks/PadView.h"
#include "banks/SoundBankStore.h"
#include "support/SettleSwitch.h"
#include "support/WavFile.h"

#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace zumbo::stress {

namespace {

constexpr int kUnit = 2; // the lowest probe level, in 16-bit steps
// A digit holds up to 7, so 4 to 7 voices of one probe still show as such before an eighth carries
// into the next digit.
constexpr std::uint32_t kDigitBase = 8;

// Each probe lies three bits above the one before. With three voices of all five sounding, the sum
// is 2 * 3 * (1 + 8 + 64 + 512 + 4096) = 28086, below 32768, so a permitted mix stays in range.
std::int16_t probeLevel(int probe)
{
    return static_cast<std::int16_t>(kUnit << (3 * probe)); // 2, 16, 128, 1024, 8192
}

class FakeIndicator final : public banks::PadView
{
public:
    QString Caption() const override { return m_caption; }
    void setCaption(const QString &caption) override { m_caption = caption; }
    bool Highlighted() const override { return m_lit; }
    void setHighlighted(bool highlighted) override { m_lit = highlighted; }

private:
    QString m_caption;
    bool m_lit = false;
};

} // namespace

void writeBanks(const std::filesystem::path &programFolder)
{
    std::mt19937 gen(7);
    std::uniform_int_distribution<std::uint32_t> length(882, 13230); // 20..300 ms
    for (int bank = 0; bank < kBanksWithFiles; ++bank) {
        const auto folder = programFolder / "samples" / std::to_string(bank);
        std::filesystem::create_directories(folder);
        for (int slot = 0; slot < banks::kSlotCount; ++slot) {
            // Bank 1 has its probes at slots 5 to 9, and bank 5 wraps round from slot 25 to slots
            // 0 to 3. The two added turns keep the dividend positive: slot 0 in bank 8 gives 0 -
            // 40 + 52 = 12, a silent slot.
            const int probe =
                (slot - kProbesPerBank * bank + 2 * banks::kSlotCount) % banks::kSlotCount;
            const std::int16_t level = probe < kProbesPerBank ? probeLevel(probe) : 0;
            const std::string letter(1, static_cast<char>('A' + slot));
            if (slot % 4 == 3) {
                // A .wav that fails to open, so that the load falls through
                // (and failures happen on several decode threads at once),
                // and the sample as WAV bytes under the .ogg name.
                std::ofstream(folder / (letter + ".wav"), std::ios::binary) << "not a sound file";
                test::writeLevel((folder / (letter + ".ogg")).string(),
                                 static_cast<int>(length(gen)), level);
            } else {
                test::writeLevel((folder / (letter + ".wav")).string(),
                                 static_cast<int>(length(gen)), level);
            }
        }
    }
}

// Counts in locals and adds to the shared totals once per call. A frame that is not finite or not
// exact skips the digit check, since its digits would mean nothing.
void OutputCheck::inspect(const float *out, std::size_t count) noexcept
{
    std::uint64_t badFinite = 0, badRange = 0, badExact = 0, badVoices = 0, sounding = 0;
    // The total grows only at the end of a call, so base + f is the frame's index over the whole
    // run. This needs calls that do not overlap.
    const std::uint64_t base = frames.load(std::memory_order_relaxed);
    auto noteFirst = [&](std::size_t f, float value) {
        if (firstBadFrame.load(std::memory_order_relaxed) == 0) {
            // Stored one higher than the index, so that 0 can mean no bad frame; the reader
            // subtracts it again.
            firstBadFrame.store(base + f + 1, std::memory_order_relaxed);
            firstBadValue.store(value, std::memory_order_relaxed);
        }
    };
    for (std::size_t f = 0; f < count; ++f) {
        const float l = out[2 * f];
        const float r = out[2 * f + 1];
        if (!std::isfinite(l) || !std::isfinite(r)) {
            ++badFinite;
            noteFirst(f, l);
            continue;
        }
        if (std::fabs(l) > 1.0f || std::fabs(r) > 1.0f) {
            ++badRange;
            noteFirst(f, l);
        }
        // A single voice at level 128 arrives as 128 / 32768 and gives 64 steps, octal 100: one
        // voice of the third probe.
        const float steps = l * 32768.0f / static_cast<float>(kUnit);
        const auto units = static_cast<std::uint32_t>(std::lround(steps));
        // Converting back exposes fractions: 0.5 steps round to 1, which differs from 0.5.
        if (l != r || steps < 0.0f || static_cast<float>(units) != steps) {
            ++badExact;
            noteFirst(f, l);
            continue;
        }
        if (units != 0) {
            ++sounding;
        }
        // Five octal digits; anything above them means a digit overflowed.
        std::uint32_t rest = units;
        bool tooMany = false;
        for (int probe = 0; probe < kProbesPerBank; ++probe) {
            // Counts digits, not frames: octal 44 adds two.
            if (rest % kDigitBase > kMaxPerSample) {
                ++badVoices;
                tooMany = true;
            }
            rest /= kDigitBase;
        }
        // Five digits reach up to 32767 units, so a remainder takes an output of 2.0 or more,
        // which the range check has counted too.
        if (rest != 0) {
            ++badVoices;
            tooMany = true;
        }
        if (tooMany) {
            noteFirst(f, l);
        }
    }
    // Relaxed adds give the totals no order among themselves; join the rendering thread before
    // comparing them.
    frames.fetch_add(count, std::memory_order_relaxed);
    notFinite.fetch_add(badFinite, std::memory_order_relaxed);
    outOfRange.fetch_add(badRange, std::memory_order_relaxed);
    notExact.fetch_add(badExact, std::memory_order_relaxed);
    tooManyVoices.fetch_add(badVoices, std::memory_order_relaxed);
    soundingFrames.fetch_add(sounding, std::memory_order_relaxed);
}

HammerCounts hammer(engine::Bass &bass, const QString &programFolder, std::uint64_t seed,
                    std::chrono::milliseconds duration)
{
    // Declared before the store, which is given pointers into this array.
    std::array<FakeIndicator, banks::kBankCount> indicators;
    std::array<banks::PadView *, banks::kBankCount> indicatorViews{};
    for (int i = 0; i < banks::kBankCount; ++i) {
        indicatorViews[static_cast<std::size_t>(i)] = &indicators[static_cast<std::size_t>(i)];
    }
    banks::SoundBankStore store(bass, programFolder, indicatorViews);
    // Done before the clock starts, and not included in the counts.
    zumbo::test::switchAndSettle(store, bass, 0);

    std::mt19937_64 gen(seed);
    std::uniform_int_distribution<int> pad(0, banks::kSlotCount - 1);
    std::uniform_int_distribution<int> bank(0, banks::kBankCount - 1);

    HammerCounts counts;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + duration;
    auto nextTrigger = start;
    auto nextSwitch = start + std::chrono::milliseconds(200);
    while (Clock::now() < end) {
        // Both deadlines advance by fixed steps, not from the current time. After waking 5 ms late
        // the loop therefore does not sleep until the missed presses are made up, one per turn.
        std::this_thread::sleep_until(std::min(nextTrigger, nextSwitch));
        const auto now = Clock::now();
        // Switches load in the background, as the window's do: the pads
        // keep playing the active bank meanwhile, and the loop applies a
        // finished load in one step between two presses.
        const std::int16_t before = store.CurrentBank();
        store.poll();
        // Compares bank numbers, so reloading the active bank does not count as a change.
        if (store.CurrentBank() != before) {
            ++counts.bankChanges;
        }
        if (store.CurrentBank() == kBanksWithFiles) {
            counts.refusedEmptyBank = false;
        }
        if (now >= nextSwitch) {
            // The draw covers the active bank and the one without files as well.
            store.switchbank(static_cast<std::int16_t>(bank(gen)));
            ++counts.switches;
            nextSwitch += std::chrono::milliseconds(200);
        }
        if (now >= nextTrigger) {
            // As a key press does: a channel of the slot's sample, played.
            const engine::HSAMPLE sample = store.hSample()[static_cast<std::size_t>(pad(gen))];
            bass.BASS_ChannelPlay(bass.BASS_SampleGetChannel(sample, 0), 0);
            ++counts.triggers;
            nextTrigger += std::chrono::milliseconds(1);
        }
    }
    return counts;
}

} // namespace zumbo::stress
