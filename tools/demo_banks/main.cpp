// make_demo_banks: synthesises Zumbo's demo sound banks from nothing but arithmetic:
//   bank 0  a drum kit, one instrument per letter (16-bit 44.1 kHz WAV, mono)
//   bank 1  a marimba and xylophone tuned to pentatonic scales (16-bit 44.1 kHz WAV, stereo)
//   bank 2  toy and cartoon sounds, as Ogg Vorbis (A..M) and MP3 (N..Z), at 22050 Hz
//           (even letters) and 48000 Hz (odd letters), so decoding and resampling
//           paths ship with every build
// Every run writes the same bytes: noise comes from a seeded generator and
// the Ogg stream serial number, which libvorbis leaves to chance, is fixed.
//
// Usage: make_demo_banks <samples-folder> [--manifest <file>]
// The manifest lists each file with its format, rate, channels, frames,
// peak and pitch, for the test that checks the decoded files.

#include "DrumKit.h"
#include "Marimba.h"
#include "SoundFile.h"
#include "ToySounds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sndfile.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zumbo::demo;

namespace {

constexpr double kPeakDb = -1.0;
// Lossy coding moves peaks a little; leave room so they stay below -1 dBFS-ish
// rather than touching full scale.
constexpr double kLossyPeakDb = -1.5;

bool removeStale(const fs::path &bank, const std::vector<std::string> &keep)
{
    std::error_code ec;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        for (const char *ext : {".wav", ".ogg", ".mp3"}) {
            const std::string name = std::string(1, letter) + ext;
            if (std::find(keep.begin(), keep.end(), name) == keep.end()) {
                fs::remove(bank / name, ec);
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--manifest") == 0)) {
        std::cerr << "usage: make_demo_banks <samples-folder> [--manifest <file>]\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<Written> manifest;
    bool ok = true;

    const fs::path bank0 = root / "0";
    fs::create_directories(bank0);
    std::vector<std::string> names0;
    for (auto &[letter, sound] : drumKit()) {
        finish(sound, kPeakDb);
        const std::string name = std::string(1, letter) + ".wav";
        names0.push_back(name);
        ok = writeSound(bank0 / name, sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kPeakDb, 0,
                        manifest) &&
             ok;
    }
    removeStale(bank0, names0);

    const fs::path bank1 = root / "1";
    fs::create_directories(bank1);
    std::vector<std::string> names1;
    for (const Note &note : marimbaNotes()) {
        Sound sound = mallet(note.midi, 0x1000 + static_cast<std::uint64_t>(note.letter));
        finish(sound, kPeakDb, 1.0, 20.0);
        const std::string name = std::string(1, note.letter) + ".wav";
        names1.push_back(name);
        ok = writeSound(bank1 / name, sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kPeakDb,
                        noteHz(note.midi), manifest) &&
             ok;
    }
    removeStale(bank1, names1);

    const fs::path bank2 = root / "2";
    fs::create_directories(bank2);
    std::vector<std::string> names2;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const int index = letter - 'A';
        const int rate = index % 2 == 0 ? 22050 : 48000;
        const bool ogg = letter <= 'M';
        Sound sound = funSound(letter, rate);
        finish(sound, kLossyPeakDb, 6.0, 15.0);
        const std::string name = std::string(1, letter) + (ogg ? ".ogg" : ".mp3");
        names2.push_back(name);
        const int format =
            ogg ? SF_FORMAT_OGG | SF_FORMAT_VORBIS : SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        ok = writeSound(bank2 / name, sound, format, kLossyPeakDb, 0, manifest) && ok;
    }
    removeStale(bank2, names2);

    if (argc == 4) {
        std::ofstream out(argv[3], std::ios::trunc);
        out << "# path\tformat\trate\tchannels\tframes\tpeak_dbfs\tpitch_hz\n";
        std::sort(manifest.begin(), manifest.end(),
                  [](const Written &x, const Written &y) { return x.path < y.path; });
        for (const Written &w : manifest) {
            char peak[32];
            char pitch[32];
            std::snprintf(peak, sizeof peak, "%.2f", w.peakDb);
            std::snprintf(pitch, sizeof pitch, "%.3f", w.pitchHz);
            out << fs::relative(w.path, root).string() << '\t' << w.format << '\t' << w.rate << '\t'
                << w.channels << '\t' << w.frames << '\t' << peak << '\t' << pitch << '\n';
        }
        ok = static_cast<bool>(out) && ok;
    }
    return ok ? 0 : 1;
}
