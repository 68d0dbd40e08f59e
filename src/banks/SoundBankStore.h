#pragma once

// The sound bank store: which bank is active and the 26 samples it holds.
//
//   SoundBankStore store(bass, programFolder, bled);
//   store.switchbank(3);  // samples/3/ becomes active if it holds any sample
//   store.hSample[10];    // K's sample, 0 when K has none
//
// A bank is the folder <program folder>/samples/<n>/ and gives each letter at
// most one sample: the first of <Letter>.wav, .ogg, .mp3 that loads. Names
// match without regard to case (k.wav and K.WAV count); where several differ
// only in case, the upper-case letter with the lower-case extension wins.
// Only regular files (or links to them) count.

#include "engine/Bass.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>

namespace zumbo::banks {

class DecodePool;
class PadView;

inline constexpr int kSlotCount = 26; // A..Z
inline constexpr int kBankCount = 10; // samples/0 .. samples/9

class SoundBankStore
{
public:
    // `bled` are the ten bank indicators, by bank number. `programFolder` is
    // the folder that holds the executable. Nothing is loaded until the first
    // switchbank.
    SoundBankStore(engine::Bass &bass, QString programFolder,
                   const std::array<PadView *, kBankCount> &bled);
    ~SoundBankStore();
    SoundBankStore(const SoundBankStore &) = delete;
    SoundBankStore &operator=(const SoundBankStore &) = delete;

    // The samples of the active bank by slot (A..Z); 0 = no sample.
    std::array<engine::HSAMPLE, kSlotCount> hSample{};
    // The active bank 0..9; only switchbank changes it.
    std::int16_t CurrentBank = 0;

    // Makes `bank` active when its folder holds at least one sample file:
    // sets CurrentBank, releases every old sample and loads the new ones, then
    // lights bled(bank) alone. A bank without files changes nothing. Switching
    // to the active bank reloads it from disk. Synchronous; the files are
    // decoded in parallel inside.
    void switchbank(std::int16_t bank);

    const QString &programFolder() const { return m_programFolder; }

private:
    engine::Bass &m_bass;
    QString m_programFolder;
    std::array<PadView *, kBankCount> m_bled;
    std::unique_ptr<DecodePool> m_pool; // the decoding threads, started at the first switch
};

// `path` with one "/" appended unless it already ends in one; "" gives "/".
QString AddBackslash(const QString &path);

// Bits 16..31 of `value`, as 0..65535.
std::int32_t HiWord(std::int32_t value);

// BASS_SampleLoad with the 64-bit offset made of `offset` (low half, high
// half 0) and BASS_UNICODE added to `flags`: `file` is a NUL-terminated
// UTF-16 name (mem 0). The engine's handle, 0 on failure.
engine::HSAMPLE LoadSample(engine::Bass &bass, std::int32_t mem, const void *file,
                           std::int32_t offset, std::int32_t length, std::int32_t max,
                           std::int32_t flags);

// The folder of `bank`: <program folder>/samples/<bank>/.
QString BankFolder(const QString &programFolder, int bank);

// The probe switchbank makes: whether any of the bank's 78 names (26 letters
// times .wav, .mp3, .ogg, without regard to case) is a regular file. For the
// start-up check of bank 0.
bool BankHasSamples(const QString &programFolder, int bank);

} // namespace zumbo::banks
