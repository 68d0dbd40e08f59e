// The loudness measure against signals whose loudness follows from their
// level alone: sines near 1 kHz (where K-weighting is level), short hits,
// and white noise, whose K-weighted power is worked out here from the
// filter's published response.

#include "engine/Loudness.h"

#include "Fixtures.h"
#include "engine/PreparedSample.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <sndfile.h>

namespace zumbo::engine::test {
namespace {

constexpr double kTolerance = 0.5; // LU

std::int16_t pcm(double x)
{
    return static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0, 32767.0 / 32768.0) * 32768));
}

double db(double amplitude)
{
    return 20.0 * std::log10(amplitude);
}

// A sine of `amp` on each of `channels`, sounding for `seconds` from
// `start` within `total` seconds.
std::vector<std::int16_t> sine(int rate, int channels, double amp, double seconds,
                               double start = 0.0, double total = -1.0)
{
    const auto frames = static_cast<std::size_t>((total < 0 ? seconds : total) * rate);
    const auto from = static_cast<std::size_t>(start * rate);
    const auto to = from + static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> out(frames * static_cast<std::size_t>(channels), 0);
    for (std::size_t f = from; f < std::min(to, frames); ++f) {
        const double x =
            amp * std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(f - from) / rate);
        for (int c = 0; c < channels; ++c) {
            out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = pcm(x);
        }
    }
    return out;
}

double lufsOf(const std::vector<std::int16_t> &samples, int channels, int rate)
{
    return measureLoudness(samples.data(), samples.size() / static_cast<std::size_t>(channels),
                           static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(rate))
        .lufs;
}

struct SineCase
{
    const char *name;
    int channels;
    double amp;
    double seconds;
    double expectedLufs;
};

void PrintTo(const SineCase &c, std::ostream *os)
{
    *os << c.name;
}

class SineLoudnessTest : public ::testing::TestWithParam<SineCase>
{
};

// A sine of amplitude A on both speakers reads 20 log10 A LUFS; a mono
// sample plays on both, so it reads the same. A hit shorter than the
// 400 ms window reads its share of the window's energy.
TEST_P(SineLoudnessTest, ReadsTheLevelTheSignalIsMadeAt)
{
    const SineCase &c = GetParam();
    for (const int rate : {44100, 48000}) {
        const double lufs = lufsOf(sine(rate, c.channels, c.amp, c.seconds), c.channels, rate);
        EXPECT_NEAR(lufs, c.expectedLufs, kTolerance) << rate << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sines, SineLoudnessTest,
    ::testing::Values(SineCase{"stereo_minus6", 2, 0.5, 2.0, db(0.5)},
                      SineCase{"stereo_minus20", 2, 0.1, 1.0, db(0.1)},
                      SineCase{"stereo_minus40", 2, 0.01, 1.0, db(0.01)},
                      SineCase{"mono_minus12", 1, 0.25, 1.0, db(0.25)},
                      // 100 ms of a 400 ms window: -6 dB on the level.
                      SineCase{"hit_100ms", 2, 0.5, 0.1, db(0.5) + 10.0 * std::log10(0.25)},
                      SineCase{"hit_200ms_mono", 1, 0.5, 0.2, db(0.5) + 10.0 * std::log10(0.5)}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(LoudnessTest, ALongSampleIsJudgedByItsLoudestMoment)
{
    constexpr int kRate = 44100;
    // Three quiet seconds with one loud second at 1.5 s, and the reverse.
    std::vector<std::int16_t> quiet = sine(kRate, 2, 0.05, 4.0);
    const std::vector<std::int16_t> loud = sine(kRate, 2, 0.5, 1.0, 1.5, 4.0);
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        if (loud[i] != 0) {
            quiet[i] = loud[i];
        }
    }
    EXPECT_NEAR(lufsOf(quiet, 2, kRate), db(0.5), kTolerance);
}

// |H(e^jw)|^2 of one biquad.
double biquadPower(const double (&b)[3], const double (&a)[3], double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return std::norm((b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2));
}

// How much the K-weighting filter at 48 kHz raises the power of white
// noise: its squared response averaged over the band, from the published
// coefficients of the two stages.
double kWeightedWhiteNoiseGain()
{
    constexpr double kShelfB[3] = {1.53512485958697, -2.69169618940638, 1.19839281085285};
    constexpr double kShelfA[3] = {1.0, -1.69065929318241, 0.73248077421585};
    constexpr double kHighPassB[3] = {1.0, -2.0, 1.0};
    constexpr double kHighPassA[3] = {1.0, -1.99004745483398, 0.99007225036621};
    constexpr int kSteps = 200000;
    double sum = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        const double w = std::numbers::pi * (i + 0.5) / kSteps;
        sum += biquadPower(kShelfB, kShelfA, w) * biquadPower(kHighPassB, kHighPassA, w);
    }
    return sum / kSteps;
}

TEST(LoudnessTest, WhiteNoiseReadsItsKWeightedPower)
{
    constexpr int kRate = 48000;
    const double gain = kWeightedWhiteNoiseGain();
    std::mt19937 random(7);
    for (const double rmsLevel : {0.1, 0.02}) {
        std::normal_distribution<double> noise(0.0, rmsLevel);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(4 * kRate) * 2);
        double power = 0.0;
        for (std::int16_t &s : samples) {
            s = pcm(noise(random));
            power += (s / 32768.0) * (s / 32768.0);
        }
        power /= static_cast<double>(samples.size() / 2); // summed over both channels
        const double expected = -0.691 + 10.0 * std::log10(power * gain);
        EXPECT_NEAR(lufsOf(samples, 2, kRate), expected, kTolerance) << "RMS " << rmsLevel;
    }
}

TEST(LoudnessTest, SilenceHasNoLoudnessAndThePeakIsTheLargestSample)
{
    const std::vector<std::int16_t> silence(44100, 0);
    const Loudness none = measureLoudness(silence.data(), silence.size(), 1, 44100);
    EXPECT_EQ(none.lufs, kSilentLufs);
    EXPECT_EQ(none.peak, 0.0f);

    std::vector<std::int16_t> click = silence;
    click[100] = -16384;
    click[200] = 8192;
    const Loudness some = measureLoudness(click.data(), click.size(), 1, 44100);
    EXPECT_EQ(some.peak, 0.5f);
    EXPECT_GT(some.lufs, kSilentLufs);
    EXPECT_LT(some.lufs, -30.0);
}

// Decoding measures the sample as it will play: resampled to the output
// rate, at the level of the file.
TEST(LoudnessTest, ADecodedSampleCarriesItsLoudness)
{
    ScratchDir dir;
    const std::string path = dir.file("tone.wav");
    Tone tone;
    tone.rate = 48000;
    tone.frames = 48000;
    tone.hz = 997.0;
    tone.amps = {0.25, 0.25};
    ASSERT_TRUE(writeTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, tone));
    OfflineEngine engine;
    const std::unique_ptr<PreparedSample> prepared =
        engine.bass.prepare(path.c_str(), 0, 0, 3, BASS_SAMPLE_OVER_POS);
    ASSERT_NE(prepared, nullptr);
    EXPECT_NEAR(prepared->loudness().lufs, db(0.25), kTolerance);
    EXPECT_NEAR(prepared->loudness().peak, 0.25f, 0.001f);
}

} // namespace
} // namespace zumbo::engine::test
