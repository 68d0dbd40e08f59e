#pragma once

// Pads hammered while banks switch and the mixer renders on another thread:
// shared by the stress test (offline device, bounded) and the soak benchmark
// (the real SDL callback, minutes long).
//
// Every bank holds mono samples of constant 16-bit level, so that the output
// can be read back exactly: five "probe" letters per bank sound at 2, 16,
// 128, 1024 and 8192 (one octal digit each in units of 2/32768), the other
// 21 at level 0 (they occupy voices, steal and get freed, unheard). Each
// output frame then spells, digit by digit, how many voices of each probe
// sample sound at that moment; a digit above `max` is a voice too many.
// The probes rotate with the bank, so every letter is a probe somewhere and
// a voice left over from the previous bank shows up as an extra one.

#include "engine/Bass.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace zumbo::stress {

inline constexpr std::uint32_t kMaxPerSample = 3; // what switchbank asks for
inline constexpr int kProbesPerBank = 5;
inline constexpr int kBanksWithFiles = 9; // samples/9 stays missing

// Writes samples/0..8 under `programFolder`: per letter a constant-level
// WAV of 20..300 ms (fixed pseudo-random lengths); for every fourth letter
// a broken .wav and the sample under the .ogg name.
void writeBanks(const std::filesystem::path &programFolder);

// What the audio side saw, checked frame by frame without locks or
// allocation, so that it can run inside a real-time callback.
struct OutputCheck
{
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> notFinite{0};      // NaN or infinity
    std::atomic<std::uint64_t> outOfRange{0};     // beyond -1..1
    std::atomic<std::uint64_t> notExact{0};       // not a sum of probe levels, or L != R
    std::atomic<std::uint64_t> tooManyVoices{0};  // a probe digit above kMaxPerSample
    std::atomic<std::uint64_t> soundingFrames{0}; // frames with any probe sounding
    // The first frame that broke a check, and its value in probe units
    // (octal: one digit per probe), to tell what went wrong.
    std::atomic<std::uint64_t> firstBadFrame{0};
    std::atomic<float> firstBadValue{0.0f};

    // Inspects `frames` interleaved stereo frames just rendered.
    void inspect(const float *out, std::size_t frames) noexcept;
};

// The UI-thread side: triggers a random pad every millisecond and switches
// to a random bank (0..9; 9 has no files) every 200 ms, the way the pad input
// dispatcher calls the engine, until `duration` has passed.
struct HammerCounts
{
    std::uint64_t triggers = 0;
    std::uint64_t switches = 0;    // switchbank requests
    std::uint64_t bankChanges = 0; // switches applied that changed CurrentBank
    bool refusedEmptyBank = true;  // switching to bank 9 never took place
};

// Runs on the calling thread, which plays the UI thread: `bass` must be
// initialised and its device rendering elsewhere.
HammerCounts hammer(engine::Bass &bass, const QString &programFolder, std::uint64_t seed,
                    std::chrono::milliseconds duration);

} // namespace zumbo::stress
