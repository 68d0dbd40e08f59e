#pragma once

// The reference bank both sides load: 26 files of 2 s, one per letter, in the
// formats a user's bank holds (16-bit 44.1 kHz WAV, 24-bit 48 kHz WAV, Ogg
// Vorbis, MP3; mono and stereo), synthesised here so that every run and
// every machine measures the same bytes.
//
// A is the latency probe: a 10 ms burst whose very first frame is loud,
// followed by digital silence, so the first audible output frame after a
// trigger is unambiguous.

#include <string>
#include <vector>

namespace zumbo::bench {

struct ReferenceFile
{
    char letter = 'A';
    std::string extension; // ".wav", ".ogg", ".mp3"
    std::string kind;      // a short description for the report
    int rate = 44100;
    int channels = 2;
    std::string path; // where it was written
};

inline constexpr double kReferenceSeconds = 2.0;
inline constexpr int kReferenceSlots = 26;
inline constexpr int kProbeSlot = 0; // A

// Writes the bank as <root>/samples/0/<Letter><ext> (the layout the bank
// store reads) and returns the files in slot order. Throws std::runtime_error
// when a file cannot be written.
std::vector<ReferenceFile> writeReferenceBank(const std::string &root);

// The files writeReferenceBank(root) writes, without writing them.
std::vector<ReferenceFile> referenceBankFiles(const std::string &root);

} // namespace zumbo::bench
