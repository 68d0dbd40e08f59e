/*
 * Builds sound files for tests along two routes. 16-bit files are put together byte by byte in
 * memory and then written out raw, which lets a test override the sizes in the header. Float
 * samples and tones go through libsndfile, which makes the header for the requested format. The
 * writers report failure by returning false, and it is up to the test to check.
 */
#include "support/WavFile.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <sndfile.h>

namespace zumbo::test {

namespace {

// Appends the low `bytes` bytes of `value`, lowest first, whatever the host's byte order: 44100
// (0xAC44) in 4 bytes gives 44 AC 00 00.
void putLe(std::string &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

} // namespace

bool writeSamples(const std::string &path, int format, int rate, int channels,
                  const std::vector<float> &samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) {
        return false;
    }
    // Counts whole frames only: 7 samples in 2 channels make 3 frames, and the last sample is not
    // written.
    const auto frames =
        static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    // sf_close comes first in the condition so that the file is closed even after a short write.
    return sf_close(f) == 0 && ok;
}

std::string wavBytes(const Pcm16Wav &wav)
{
    const auto channels = static_cast<std::uint32_t>(wav.channels);
    const auto rate = static_cast<std::uint32_t>(wav.rate);
    const auto dataBytes = static_cast<std::uint32_t>(wav.samples.size() * 2);
    std::string out;
    out += "RIFF";
    // 36 is what follows the size field besides the samples: 4 for "WAVE", 24 for the fmt chunk
    // with its header, 8 for the data chunk's header.
    putLe(out, wav.riffSize.value_or(36 + dataBytes), 4);
    out += "WAVEfmt ";
    putLe(out, 16, 4);
    putLe(out, 1, 2); // PCM
    putLe(out, channels, 2);
    putLe(out, rate, 4);
    // 44100 Hz in mono gives 88200.
    putLe(out, rate * channels * 2, 4); // bytes per second
    putLe(out, channels * 2, 2);        // block align
    putLe(out, 16, 2);                  // bits
    out += "data";
    putLe(out, wav.dataSize.value_or(dataBytes), 4);
    for (const std::int16_t s : wav.samples) {
        putLe(out, static_cast<std::uint16_t>(s), 2);
    }
    return out;
}

Pcm16Wav levelWav(int frames, std::int16_t level, int rate)
{
    Pcm16Wav wav;
    wav.rate = rate;
    wav.samples.assign(static_cast<std::size_t>(frames), level);
    return wav;
}

bool writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the stream state
    // returned below.
    out.close();
    return static_cast<bool>(out);
}

bool writeLevel(const std::string &path, int frames, std::int16_t level, int rate)
{
    return writeBytes(path, wavBytes(levelWav(frames, level, rate)));
}

bool writeTone(const std::string &path, int format, const Tone &tone)
{
    const auto channels = tone.amps.size();
    std::vector<float> samples(static_cast<std::size_t>(tone.frames) * channels);
    for (std::size_t f = 0; f < static_cast<std::size_t>(tone.frames); ++f) {
        // Worked out from the frame number rather than summed up, so rounding errors do not grow
        // along the tone.
        const double phase = 2.0 * std::numbers::pi * tone.hz * static_cast<double>(f) / tone.rate;
        for (std::size_t c = 0; c < channels; ++c) {
            // Interleaved: with 2 channels, frame 2 of channel 1 lands at index 5.
            samples[f * channels + c] = static_cast<float>(tone.amps[c] * std::sin(phase));
        }
    }
    return writeSamples(path, format, tone.rate, static_cast<int>(channels), samples);
}

bool writePcm16(const std::string &path, int rate, int channels,
                const std::vector<std::int16_t> &samples)
{
    Pcm16Wav wav;
    wav.rate = rate;
    wav.channels = channels;
    wav.samples = samples;
    return writeBytes(path, wavBytes(wav));
}

bool writeFloat(const std::string &path, int rate, int channels, const std::vector<float> &samples)
{
    return writeSamples(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, samples);
}

} // namespace zumbo::test
