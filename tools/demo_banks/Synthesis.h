#pragma once

// The demo banks' building blocks: a seeded noise source, filters,
// band-limited waves, envelopes, and the finishing of a sound (tail cut,
// fades, peak level). Everything is plain arithmetic on doubles, so that
// every build synthesises the same samples.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace zumbo::demo {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Banks 0 and 1 are 16-bit WAV at this rate.
inline constexpr int kWavRate = 44100;

// splitmix64: small, fast and the same on every platform, unlike the
// standard distributions.
class Rng
{
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    double bipolar() { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t m_state;
};

// Second-order filter sections after the well-known audio EQ cookbook.
class Biquad
{
public:
    enum class Kind
    {
        LowPass,
        HighPass,
        BandPass
    };

    Biquad(Kind kind, double freq, double q, double rate)
    {
        freq = std::min(freq, 0.45 * rate); // stay clear of Nyquist at 22050 Hz
        const double w = kTwoPi * freq / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        double b0 = 0;
        double b1 = 0;
        double b2 = 0;
        switch (kind) {
        case Kind::LowPass:
            b0 = (1 - c) / 2;
            b1 = 1 - c;
            b2 = (1 - c) / 2;
            break;
        case Kind::HighPass:
            b0 = (1 + c) / 2;
            b1 = -(1 + c);
            b2 = (1 + c) / 2;
            break;
        case Kind::BandPass:
            b0 = alpha;
            b1 = 0;
            b2 = -alpha;
            break;
        }
        const double a0 = 1 + alpha;
        m_b0 = b0 / a0;
        m_b1 = b1 / a0;
        m_b2 = b2 / a0;
        m_a1 = -2 * c / a0;
        m_a2 = (1 - alpha) / a0;
    }

    double operator()(double x)
    {
        const double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        return y;
    }

private:
    double m_b0, m_b1, m_b2, m_a1, m_a2;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

// A mono or stereo sound at one sample rate.
struct Sound
{
    int rate = 44100;
    bool stereo = false;
    std::vector<double> left, right;

    std::size_t frames() const { return left.size(); }
};

// Band-limited square wave by its odd harmonics, so metallic sounds do not
// alias into mush.
double square(double phase, double freq, double rate);
// Band-limited sawtooth.
double saw(double phase, double freq, double rate);
double decay(double t, double tau);
// Attack that rises in `rise` seconds, then an exponential decay.
double ad(double t, double rise, double tau);
double drive(double x, double gain);
double noteHz(int midi);

// `seconds` of f(t) at `rate`, the same in both channels.
Sound makeMono(double seconds, int rate, const std::function<double(double)> &f);
// Places a mono sound in the stereo field; pan runs from -1 (left) to 1 (right)
// and may move over time.
Sound pan(Sound s, const std::function<double(double)> &where);
// Cuts the inaudible tail, fades both ends so no sound starts or stops with
// a click, and scales the peak to `peakDb` dBFS.
void finish(Sound &s, double peakDb, double fadeInMs = 1.0, double fadeOutMs = 10.0);

} // namespace zumbo::demo
