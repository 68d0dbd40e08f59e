#pragma once

// Writes a finished sound as a WAV, Ogg Vorbis or MP3 file, with the same
// bytes on every run, and notes it for the manifest.

#include "Synthesis.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zumbo::demo {

struct Written
{
    std::string path;
    std::string format;
    int rate;
    int channels;
    std::size_t frames;
    double peakDb;
    double pitchHz;
};

// Writes `s` to `path` in libsndfile's `format` and appends it to
// `manifest`; says why on stderr and returns false when it cannot.
bool writeSound(const std::filesystem::path &path, const Sound &s, int format, double peakDb,
                double pitchHz, std::vector<Written> &manifest);

} // namespace zumbo::demo
