/*
 * Writes one synthesized sound to disk through libsndfile and notes it in the manifest. Samples
 * are interleaved, then stored as 16-bit integers for WAV or handed over as floats for the
 * compressed formats; an Ogg file also gets a fixed serial. A sound enters the manifest only after
 * all of this has succeeded.
 */
#include "SoundFile.h"

#include "OggSerial.h"

#include <iostream>
#include <sndfile.h>

namespace zumbo::demo {
namespace fs = std::filesystem;

bool writeSound(const fs::path &path, const Sound &s, int format, double peakDb, double pitchHz,
                std::vector<Written> &manifest)
{
    SF_INFO info{};
    info.samplerate = s.rate;
    info.channels = s.stereo ? 2 : 1;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::cerr << "make_demo_banks: cannot write " << path << ": " << sf_strerror(nullptr)
                  << '\n';
        return false;
    }
    const int major = format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV) {
        double quality = 0.35; // good quality at a modest size
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
    }
    // Stereo frames are interleaved left, right, as libsndfile expects.
    std::vector<float> frames;
    frames.reserve(s.frames() * static_cast<std::size_t>(info.channels));
    for (std::size_t i = 0; i < s.frames(); ++i) {
        frames.push_back(static_cast<float>(s.left[i]));
        if (s.stereo) {
            frames.push_back(static_cast<float>(s.right[i]));
        }
    }
    bool ok = true;
    if (major == SF_FORMAT_WAV) {
        // Our own rounding to 16 bits, so the bytes do not depend on the library's.
        std::vector<short> pcm(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Full scale 1.0 becomes 32767; a sample of 1.2 is held there, where a plain cast
            // would overflow.
            pcm[i] =
                static_cast<short>(std::lrint(std::clamp(frames[i] * 32767.0, -32768.0, 32767.0)));
        }
        // This call counts single samples, the one in the other branch whole frames: 100 stereo
        // frames are 200 here and 100 there.
        ok = sf_write_short(file, pcm.data(), static_cast<sf_count_t>(pcm.size())) ==
             static_cast<sf_count_t>(pcm.size());
    } else {
        ok = sf_writef_float(file, frames.data(), static_cast<sf_count_t>(s.frames())) ==
             static_cast<sf_count_t>(s.frames());
    }
    // sf_close stands first so that the file is closed even after a failed write.
    if (sf_close(file) != 0 || !ok) {
        std::cerr << "make_demo_banks: writing " << path << " failed\n";
        return false;
    }
    std::string name = "wav";
    if (major == SF_FORMAT_OGG) {
        name = "ogg";
        // Needs the closed, complete file. The first letter of the file name is added to the base,
        // so A.ogg and B.ogg get different serials.
        if (!fixOggSerial(path,
                          0x5A554D42U + static_cast<std::uint32_t>(path.stem().string()[0]))) {
            std::cerr << "make_demo_banks: " << path << " is not the Ogg stream expected\n";
            return false;
        }
    } else if (major == SF_FORMAT_MPEG) {
        name = "mp3";
    }
    manifest.push_back({path.string(), name, s.rate, info.channels, s.frames(), peakDb, pitchHz});
    return true;
}

} // namespace zumbo::demo
