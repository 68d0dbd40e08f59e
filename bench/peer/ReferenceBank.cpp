/*
 * Generates the set of audio files that both sides of the benchmark load, and describes it without
 * touching the disk. layoutOf() decides format, rate and channels from the slot number alone, and
 * both the file list and the writer derive from it, so the two agree. Writing goes slot by slot:
 * clear the folder, synthesise float samples, then let libsndfile encode them. The samples depend
 * on slot, rate and channels, with seeded noise instead of a random source.
 */
#include "ReferenceBank.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <sndfile.h>
#include <stdexcept>

namespace zumbo::bench {
namespace {

enum class Format
{
    Wav16,
    Wav24,
    Vorbis,
    Mp3
};

struct Layout
{
    Format format;
    int rate;
    int channels;
};

// Slot by slot: seven 16-bit 44.1 kHz WAV, seven 24-bit 48 kHz WAV, six Ogg
// Vorbis and six MP3, mono and stereo alternating, compressed files at both
// rates.
Layout layoutOf(int slot)
{
    // Even slots are stereo, so of 26 slots 13 are stereo, the probe in slot 0 among them.
    const int channels = slot % 2 == 0 ? 2 : 1;
    if (slot < 7) {
        return {Format::Wav16, 44100, channels};
    }
    if (slot < 14) {
        return {Format::Wav24, 48000, channels};
    }
    // Vorbis slots 14 to 16 are at 44.1 kHz and 17 to 19 at 48 kHz; MP3 splits the same way at
    // slot 23. Slots from 20 upwards all end in the MP3 case.
    if (slot < 20) {
        return {Format::Vorbis, slot < 17 ? 44100 : 48000, channels};
    }
    return {Format::Mp3, slot < 23 ? 44100 : 48000, channels};
}

const char *extensionOf(Format f)
{
    switch (f) {
    case Format::Wav16:
    case Format::Wav24:
        return ".wav";
    case Format::Vorbis:
        return ".ogg";
    case Format::Mp3:
        return ".mp3";
    }
    return "";
}

const char *kindOf(Format f)
{
    switch (f) {
    case Format::Wav16:
        return "WAV 16-bit";
    case Format::Wav24:
        return "WAV 24-bit";
    case Format::Vorbis:
        return "Ogg Vorbis";
    case Format::Mp3:
        return "MP3";
    }
    return "";
}

int sndfileFormat(Format f)
{
    // The value combines a container with a codec. WAV and Ogg need both parts, and MP3 works only
    // where libsndfile was built with MPEG support; otherwise opening the file fails and
    // writeFile() throws.
    switch (f) {
    case Format::Wav16:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case Format::Wav24:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case Format::Vorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case Format::Mp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    return 0;
}

// A small deterministic noise source, the same on every machine.
struct Lcg
{
    std::uint32_t state;
    float next()
    {
        // The unsigned product wraps modulo 2^32, which C++ defines, so the sequence is
        // reproducible. Dropping the low 8 bits, the least random ones of such a generator, leaves
        // 24 bits that a float holds exactly; dividing by 2^23 and subtracting 1 maps them to -1
        // up to just below 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

// A drum-like hit that sounds for the whole 2 s: a pitched body that falls
// from a high start, and a short noise transient. Each slot has its own pitch
// and decay, and the right channel its own noise.
std::vector<float> synthesiseHit(int slot, int rate, int channels)
{
    const auto frames = static_cast<std::size_t>(kReferenceSeconds * rate);
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    // Seven slots make an octave: slot 0 is at 55 Hz, slot 7 at 110 Hz and slot 25 at about 654
    // Hz. The decay time runs from 0.35 s to 0.85 s and repeats after 11 slots.
    const double base = 55.0 * std::pow(2.0, slot / 7.0);
    const double decay = 0.35 + 0.05 * (slot % 11);
    // One generator per channel, so channels must not exceed 2. Adding the slot to the seed gives
    // different slots different noise.
    Lcg noise[2] = {{0x1234u + static_cast<std::uint32_t>(slot)},
                    {0x9876u + static_cast<std::uint32_t>(slot)}};
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double freq = base * (1.0 + 2.0 * std::exp(-t / 0.04));
        // The phase is summed step by step because the frequency changes, from three times the
        // base down to the base. Computing sin(2 pi f t) from the current frequency would bend the
        // pitch sweep.
        phase += 2.0 * std::numbers::pi * freq / rate;
        const double body = 0.45 * std::exp(-t / decay) * std::sin(phase);
        for (int c = 0; c < channels; ++c) {
            const double transient = 0.25 * std::exp(-t / 0.03) * noise[c].next();
            // A floor keeps the tail audible to the end, so every voice
            // really sounds for its whole length.
            const double floor = 0.01 * std::sin(phase * (c + 1));
            // The parts add up to at most 0.45 + 0.25 + 0.01 = 0.71, so the sum stays clear of
            // clipping.
            out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(body + transient + floor);
        }
    }
    return out;
}

// A loud first frame and 10 ms of a decaying 1 kHz tone, then exact zeros.
std::vector<float> synthesiseProbe(int rate, int channels)
{
    const auto frames = static_cast<std::size_t>(kReferenceSeconds * rate);
    // Integer division gives 441 frames at 44.1 kHz and 480 at 48 kHz.
    const auto burst = static_cast<std::size_t>(rate / 100);
    std::vector<float> out(frames * static_cast<std::size_t>(channels), 0.0f);
    for (std::size_t i = 0; i < burst; ++i) {
        const double t = static_cast<double>(i) / rate;
        // A cosine starts at 1, so frame 0 is already at 0.9; a sine would start at zero and blur
        // the moment of the trigger. The linear ramp brings the burst down to silence.
        const double x = 0.9 * (1.0 - static_cast<double>(i) / static_cast<double>(burst)) *
                         std::cos(2.0 * std::numbers::pi * 1000.0 * t);
        for (int c = 0; c < channels; ++c) {
            out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(x);
        }
    }
    return out;
}

void writeFile(const ReferenceFile &file, Format format, const std::vector<float> &data)
{
    SF_INFO info{};
    info.samplerate = file.rate;
    info.channels = file.channels;
    info.format = sndfileFormat(format);
    SNDFILE *sf = sf_open(file.path.c_str(), SFM_WRITE, &info);
    if (sf == nullptr) {
        // No handle exists after a failed open, so libsndfile is asked with a null pointer, which
        // returns the error of the last failed open.
        throw std::runtime_error("cannot write " + file.path + ": " + sf_strerror(nullptr));
    }
    if (format == Format::Vorbis || format == Format::Mp3) {
        double quality = 0.4; // a typical encoder setting
        // The quality has to be set before the first samples are written, since the encoder is
        // configured by then.
        sf_command(sf, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof(quality));
    }
    // sf_writef_float counts frames, not single samples: 176400 stereo floats are 88200 frames.
    const auto frames =
        static_cast<sf_count_t>(data.size() / static_cast<std::size_t>(file.channels));
    const sf_count_t written = sf_writef_float(sf, data.data(), frames);
    // Closing flushes what the encoder still holds, so an error can first appear here. The file is
    // closed before the check, so the handle is released even when this throws.
    const int closed = sf_close(sf);
    if (written != frames || closed != 0) {
        throw std::runtime_error("cannot write " + file.path);
    }
}

} // namespace

std::vector<ReferenceFile> referenceBankFiles(const std::string &root)
{
    const std::filesystem::path folder = std::filesystem::path(root) / "samples" / "0";
    std::vector<ReferenceFile> files;
    for (int slot = 0; slot < kReferenceSlots; ++slot) {
        const Layout layout = layoutOf(slot);
        ReferenceFile f;
        // Slots 0 to 25 become A to Z; more than 26 slots would run past the letters.
        f.letter = static_cast<char>('A' + slot);
        f.extension = extensionOf(layout.format);
        f.kind = kindOf(layout.format);
        f.rate = layout.rate;
        f.channels = layout.channels;
        f.path = (folder / (std::string(1, f.letter) + f.extension)).string();
        files.push_back(f);
    }
    return files;
}

std::vector<ReferenceFile> writeReferenceBank(const std::string &root)
{
    const std::filesystem::path folder = std::filesystem::path(root) / "samples" / "0";
    // Removes everything below <root>/samples, so root should be a folder meant for the benchmark.
    // Without this, a leftover file with the same letter but another extension could remain beside
    // the new one.
    std::filesystem::remove_all(std::filesystem::path(root) / "samples");
    std::filesystem::create_directories(folder);
    std::vector<ReferenceFile> files = referenceBankFiles(root);
    for (int slot = 0; slot < kReferenceSlots; ++slot) {
        const ReferenceFile &f = files[static_cast<std::size_t>(slot)];
        // ReferenceFile carries the format only as text, so the layout is worked out again from
        // the slot. An exception part-way leaves the files written so far in place.
        const Layout layout = layoutOf(slot);
        const std::vector<float> data = slot == kProbeSlot
                                            ? synthesiseProbe(f.rate, f.channels)
                                            : synthesiseHit(slot, f.rate, f.channels);
        writeFile(f, layout.format, data);
    }
    return files;
}

} // namespace zumbo::bench
