// Synthesises Zumbo's demo sound banks from nothing but arithmetic:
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

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Renders short percussion, mallet and toy sounds sample by sample and writes them to three
// numbered bank folders. Small generators, filters and envelopes are combined inside lambdas,
// which makeMono calls once per sample in time order, so oscillator phases, filter histories and
// random draws advance in step with the audio. Each rendered sound goes through finish, which
// trims, fades and scales it, then through writeSound, which encodes it and adds a manifest row.
// After a bank is written, removeStale clears leftover files from its folder. The optional
// manifest comes last, once the rows of all three banks exist.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// ---------------------------------------------------------------------------
// Building blocks

// splitmix64: small, fast and the same on every platform, unlike the
// standard distributions.
class Rng
{
public:
    // The seed is the whole state, so two generators with the same seed give the same sequence.
    // Sounds that use noise build their own generator, so adding a draw in one sound leaves the
    // others unchanged.
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        // The state moves by a fixed odd step and the mixing below works on a copy, so the
        // sequence visits all 2^64 states before repeating, and a seed of zero is as good as
        // another.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    double bipolar() { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }
    // Dropping 11 bits leaves 53, which a double holds exactly. Scaling by 2^-53 gives [0, 1) with
    // 1 never reached; bipolar scales the same bits by 2^-52 to get [0, 2) and then subtracts 1.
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

    // Turns a corner or centre frequency and a q into five coefficients for one fixed sample rate.
    // A larger q makes alpha smaller and so the resonance narrower. The rate must be the one the
    // samples are later fed at, or the corner lands at a different frequency.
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
        // This form has gain 1 at the centre frequency whatever q is, so a narrow band gets
        // quieter on noise only because less of the spectrum passes.
        case Kind::BandPass:
            b0 = alpha;
            b1 = 0;
            b2 = -alpha;
            break;
        }
        // Dividing everything by a0 here makes the leading feedback coefficient 1, so the
        // per-sample formula needs no division.
        const double a0 = 1 + alpha;
        m_b0 = b0 / a0;
        m_b1 = b1 / a0;
        m_b2 = b2 / a0;
        m_a1 = -2 * c / a0;
        m_a2 = (1 - alpha) / a0;
    }

    // Filters one sample from the two previous inputs and outputs. Each call moves the history on,
    // so an instance serves a single signal and must be called exactly once per sample, in order.
    double operator()(double x)
    {
        // y is computed before the history shifts. Each older slot is then filled before the newer
        // one is overwritten; swapping those pairs would lose the two-samples-ago value.
        const double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y;
        return y;
    }

private:
    double m_b0, m_b1, m_b2, m_a1, m_a2;
    // The history starts as silence, so a new filter gives the same output on each run.
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

// Band-limited square wave by its odd harmonics, so metallic sounds do not
// alias into mush.
double square(double phase, double freq, double rate)
{
    double sum = 0;
    for (int k = 1; k * freq < 0.45 * rate; k += 2) {
        sum += std::sin(k * phase) / k;
    }
    return sum * (4.0 / std::numbers::pi);
}

// Band-limited sawtooth.
double saw(double phase, double freq, double rate)
{
    double sum = 0;
    for (int k = 1; k * freq < 0.45 * rate; ++k) {
        sum += ((k % 2) ? 1.0 : -1.0) * std::sin(k * phase) / k;
    }
    return sum * (2.0 / std::numbers::pi);
}

// Falls from 1 at t = 0 to about 0.37 at t = tau. A negative t gives values above 1, so callers
// with delayed events test the time before using it.
double decay(double t, double tau)
{
    return std::exp(-t / tau);
}

// Attack that rises in `rise` seconds, then an exponential decay.
double ad(double t, double rise, double tau)
{
    if (t < rise) {
        return 0.5 - 0.5 * std::cos(std::numbers::pi * t / rise);
    }
    return std::exp(-(t - rise) / tau);
}

double drive(double x, double gain)
{
    return std::tanh(gain * x) / std::tanh(gain);
}

// Equal temperament with note 69 at 440 Hz, where 12 steps double the frequency. Note 60 gives
// about 261.6 Hz.
double noteHz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A mono or stereo sound at one sample rate.
struct Sound
{
    int rate = 44100;
    bool stereo = false;
    std::vector<double> left, right;

    std::size_t frames() const { return left.size(); }
};

// Calls f once for each sample, in order from t = 0, and has finished with it on return. Callers
// depend on both: their lambdas advance phases, filters and generators on each call, and capture
// those locals by reference.
Sound makeMono(double seconds, int rate, const std::function<double(double)> &f)
{
    Sound s;
    s.rate = rate;
    const auto n = static_cast<std::size_t>(seconds * rate);
    s.left.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.left[i] = f(static_cast<double>(i) / rate);
    }
    // A mono sound still fills the right channel, so panning, peak search and fading need no
    // separate mono case. writeSound later leaves it out.
    s.right = s.left;
    return s;
}

// Places a mono sound in the stereo field; pan runs from -1 (left) to 1 (right)
// and may move over time.
Sound pan(Sound s, const std::function<double(double)> &where)
{
    s.stereo = true;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        const double p = std::clamp(where(static_cast<double>(i) / s.rate), -1.0, 1.0);
        // Maps -1..1 to 0..pi/2. In the centre the cosine and sine are both 0.707, and the sqrt2
        // factor brings them back to 1, so a centred sound keeps its level. Hard left gives 1.41
        // and 0; finish takes that extra peak back out.
        const double angle = (p + 1) * std::numbers::pi / 4; // constant power
        const double x = s.left[i];
        s.left[i] = x * std::cos(angle) * std::numbers::sqrt2;
        s.right[i] = x * std::sin(angle) * std::numbers::sqrt2;
    }
    return s;
}

// Removes DC and rumble below 20 Hz that would waste headroom.
void dcBlock(std::vector<double> &v, int rate)
{
    Biquad hp(Biquad::Kind::HighPass, 20, 0.707, rate);
    for (double &x : v) {
        x = hp(x);
    }
}

// Largest absolute sample over both channels, so that one gain can be used for both and the stereo
// balance is kept. An empty sound gives 0.
double peakOf(const Sound &s)
{
    double p = 0;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        p = std::max({p, std::abs(s.left[i]), std::abs(s.right[i])});
    }
    return p;
}

// Cuts the inaudible tail, fades both ends so no sound starts or stops with
// a click, and scales the peak to `peakDb` dBFS.
void finish(Sound &s, double peakDb, double fadeInMs = 1.0, double fadeOutMs = 10.0)
{
    // Filtering comes first because an offset would raise the measured peak and could keep the
    // silent tail above the trimming threshold.
    dcBlock(s.left, s.rate);
    dcBlock(s.right, s.rate);
    const double p = peakOf(s);
    // Silent and empty sounds leave here, since the gain below would divide by a zero peak.
    if (p <= 0) {
        return;
    }
    // -66 dB is about 0.0005 of the peak. The threshold is relative because the sound has not been
    // scaled yet.
    const double floor = p * std::pow(10.0, -66.0 / 20.0);
    std::size_t end = s.frames();
    // Both channels must be quiet before a frame is dropped, so a sound that ends on one side is
    // not cut short.
    while (end > 0 && std::abs(s.left[end - 1]) < floor && std::abs(s.right[end - 1]) < floor) {
        --end;
    }
    auto fadeOut = static_cast<std::size_t>(fadeOutMs * 0.001 * s.rate);
    // Keeps one fade length beyond the last audible frame, so the fade falls mostly on the quiet
    // part. At 44100 Hz a 10 ms fade is about 441 frames. The min stops the resize from adding
    // frames past the rendered end.
    end = std::min(s.frames(), end + fadeOut);
    s.left.resize(end);
    s.right.resize(end);
    // A sound still ringing when its time is up is let go gently over its
    // last quarter rather than cut.
    double tail = 0;
    // Taking the smaller of end and fadeOut keeps the unsigned subtraction from wrapping when the
    // sound is shorter than its fade.
    for (std::size_t i = end - std::min(end, fadeOut); i < end; ++i) {
        tail = std::max({tail, std::abs(s.left[i]), std::abs(s.right[i])});
    }
    // -50 dB is about 0.0032 of the peak. A tom rendered for five time constants ends near e^-5 =
    // 0.0067, above that limit, so its fade grows to a quarter of its length.
    if (tail > p * std::pow(10.0, -50.0 / 20.0)) {
        fadeOut = std::max(fadeOut, end / 4);
    }

    // At least one frame, so the division in the fade curve is never by zero. The first frame
    // always gets gain 0.
    const auto fadeIn =
        std::max<std::size_t>(1, static_cast<std::size_t>(fadeInMs * 0.001 * s.rate));
    for (std::size_t i = 0; i < std::min(fadeIn, end); ++i) {
        const double g = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(fadeIn));
        s.left[i] *= g;
        s.right[i] *= g;
    }
    // Counts backwards from the end, so i = 0 is the last frame and gets gain 0. In a very short
    // sound the two fades may overlap, and their gains then multiply.
    for (std::size_t i = 0; i < std::min(fadeOut, end); ++i) {
        const double g = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(fadeOut));
        s.left[end - 1 - i] *= g;
        s.right[end - 1 - i] *= g;
    }
    // The peak is measured again because the fades may have lowered it; using p from above could
    // leave the sound below its target. For -1 dB the target is about 0.891.
    const double gain = std::pow(10.0, peakDb / 20.0) / peakOf(s);
    for (std::size_t i = 0; i < end; ++i) {
        s.left[i] *= gain;
        s.right[i] *= gain;
    }
}

// ---------------------------------------------------------------------------
// Bank 0: the drum kit

constexpr int kKitRate = 44100;

// A sine whose pitch drops from startHz towards endHz, plus a few milliseconds of filtered noise
// for the beater. For the deep kick (150 to 46 Hz, pitchTau 0.045) the pitch at 45 ms is 46 + 104
// * 0.37, about 84 Hz.
Sound kick(double startHz, double endHz, double pitchTau, double ampTau, double seconds,
           double click, std::uint64_t seed)
{
    Rng rng(seed);
    Biquad clickFilter(Biquad::Kind::BandPass, 3000, 0.8, kKitRate);
    double phase = 0;
    return makeMono(seconds, kKitRate, [&](double t) {
        const double f = endHz + (startHz - endHz) * decay(t, pitchTau);
        // The phase is summed step by step because f changes. Computing sin(2 pi f t) from the
        // current f would also bend the phase already passed and give the wrong pitch.
        phase += kTwoPi * f / kKitRate;
        const double body = std::sin(phase) * ad(t, 0.002, ampTau);
        const double beater = clickFilter(rng.bipolar()) * decay(t, 0.004) * click;
        return drive(body + beater, 1.8);
    });
}

// Two gliding tones stand for the drum head and noise between 900 and 9000 Hz for the wires.
// noiseMix sets the balance: 0 leaves only tone and 1 only noise. toneTau and noiseTau let the two
// parts die at different speeds.
Sound snare(double lowHz, double highHz, double toneTau, double noiseTau, double seconds,
            double noiseMix, std::uint64_t seed)
{
    Rng rng(seed);
    Biquad hp(Biquad::Kind::HighPass, 900, 0.7, kKitRate);
    Biquad lp(Biquad::Kind::LowPass, 9000, 0.7, kKitRate);
    double p1 = 0;
    double p2 = 0;
    return makeMono(seconds, kKitRate, [&](double t) {
        // Starts 30 percent sharp and settles within some tens of milliseconds; the upper tone
        // starts 20 percent sharp, so the interval between them shifts slightly during the hit.
        p1 += kTwoPi * lowHz * (1 + 0.3 * decay(t, 0.01)) / kKitRate;
        p2 += kTwoPi * highHz * (1 + 0.2 * decay(t, 0.01)) / kKitRate;
        const double tone = (std::sin(p1) * 0.7 + std::sin(p2) * 0.4) * decay(t, toneTau);
        const double snares = lp(hp(rng.bipolar())) * ad(t, 0.001, noiseTau);
        return drive(tone * (1 - noiseMix) + snares * noiseMix * 2.2, 1.5);
    });
}

Sound clap(std::uint64_t seed)
{
    Rng rng(seed);
    Biquad bp(Biquad::Kind::BandPass, 1200, 1.1, kKitRate);
    Biquad hp(Biquad::Kind::HighPass, 500, 0.7, kKitRate);
    return makeMono(0.5, kKitRate, [&](double t) {
        // Several hands a few milliseconds apart, then the room.
        double env = 0;
        for (double at : {0.0, 0.011, 0.021, 0.032}) {
            if (t >= at) {
                // The bursts are joined by maximum, not by sum, so a new hand restarts the
                // envelope at 1 and the level never piles up. After 11 ms the previous burst is
                // down to about 0.04, so the claps stay distinct.
                env = std::max(env, decay(t - at, 0.0035));
            }
        }
        if (t >= 0.032) {
            // The room starts at 0.55 together with the last hand but decays far more slowly, so
            // it takes over about 2 ms later.
            env = std::max(env, 0.55 * decay(t - 0.032, 0.11));
        }
        return hp(bp(rng.bipolar())) * env * 3;
    });
}

// Two short fixed tones and a burst of bright noise. The pitches never change, so sin(2 pi f t)
// can be used directly without a running phase.
Sound rim(std::uint64_t seed)
{
    Rng rng(seed);
    Biquad hp(Biquad::Kind::HighPass, 2500, 0.7, kKitRate);
    return makeMono(0.15, kKitRate, [&](double t) {
        const double ring = std::sin(kTwoPi * 1720 * t) * decay(t, 0.012) +
                            0.6 * std::sin(kTwoPi * 490 * t) * decay(t, 0.02);
        return ring + hp(rng.bipolar()) * decay(t, 0.0025) * 1.5;
    });
}

// Six detuned squares at inharmonic ratios, the classic recipe for metal.
class Metal
{
public:
    explicit Metal(double scale, double rate) : m_rate(rate)
    {
        constexpr std::array<double, 6> ratios{205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
        for (std::size_t i = 0; i < ratios.size(); ++i) {
            m_freqs[i] = ratios[i] * scale;
        }
    }
    // Returns the next sample of the cluster, divided by 6 to keep its level near that of one
    // square. Each call advances the six phases by one sample period, so it must be called once
    // per sample.
    double operator()()
    {
        double sum = 0;
        for (std::size_t i = 0; i < m_freqs.size(); ++i) {
            m_phases[i] += kTwoPi * m_freqs[i] / m_rate;
            sum += square(m_phases[i], m_freqs[i], m_rate);
        }
        return sum / 6;
    }

private:
    double m_rate;
    std::array<double, 6> m_freqs{};
    std::array<double, 6> m_phases{};
};

Sound hat(double tau, double seconds, double rise, std::uint64_t seed)
{
    Rng rng(seed);
    Metal metal(1.0, kKitRate);
    Biquad bp(Biquad::Kind::BandPass, 10000, 1.0, kKitRate);
    Biquad hp(Biquad::Kind::HighPass, 7000, 0.7, kKitRate);
    return makeMono(seconds, kKitRate, [&](double t) {
        const double x = metal() * 0.8 + rng.bipolar() * 0.25;
        return hp(bp(x)) * ad(t, rise, tau);
    });
}

// Adds three layers: a long wash of metal and noise, a ping of three fixed tones scaled by bell,
// and a short splash of noise at the hit. bell = 0 removes the ping, as for the crash. noise
// scales both the wash noise and the splash, while scale moves only the metal cluster.
Sound cymbal(double scale, double tau, double seconds, double hpHz, double noise, double bell,
             std::uint64_t seed)
{
    Rng rng(seed);
    Metal metal(scale, kKitRate);
    Biquad hp(Biquad::Kind::HighPass, hpHz, 0.7, kKitRate);
    Biquad lp(Biquad::Kind::LowPass, 14000, 0.7, kKitRate);
    Biquad noiseBp(Biquad::Kind::BandPass, 6000, 0.5, kKitRate);
    // Has the same settings as hp but its own history, because it filters a different signal;
    // sharing one instance would mix the two.
    Biquad splashHp(Biquad::Kind::HighPass, hpHz, 0.7, kKitRate);
    return makeMono(seconds, kKitRate, [&](double t) {
        const double wash =
            lp(hp(metal() * 0.8 + noiseBp(rng.bipolar()) * noise)) * ad(t, 0.002, tau);
        const double ping = bell *
                            (std::sin(kTwoPi * 612 * t) * 0.5 + std::sin(kTwoPi * 1430 * t) * 0.35 +
                             std::sin(kTwoPi * 2310 * t) * 0.25) *
                            decay(t, tau * 0.8);
        // Draws a second random value per sample. The draws sit in separate statements, so their
        // order, and with it the output, is fixed.
        const double splash = splashHp(rng.bipolar()) * decay(t, 0.03) * noise * 0.7;
        return wash + ping + splash;
    });
}

Sound bellCup(std::uint64_t seed)
{
    Rng rng(seed);
    Biquad hp(Biquad::Kind::HighPass, 3000, 0.7, kKitRate);
    return makeMono(1.6, kKitRate, [&](double t) {
        const double f = 720;
        double x = 0;
        const std::array<std::pair<double, double>, 5> modes{
            {{1.0, 1.0}, {2.32, 0.6}, {3.15, 0.45}, {4.46, 0.3}, {5.9, 0.2}}};
        for (auto [ratio, amp] : modes) {
            // Higher modes die sooner, as in struck metal: the lowest has a time constant of 0.58
            // s and the one at ratio 5.9 about 0.16 s.
            x += amp * std::sin(kTwoPi * f * ratio * t) * decay(t, 0.5 / ratio + 0.08);
        }
        return x + hp(rng.bipolar()) * decay(t, 0.004) * 0.6;
    });
}

// The length follows tau, so a deeper tom with a longer ring also gets a longer render. The same
// bend factor drives both partials, which keeps their ratio at 1.59 while the pitch falls.
Sound tom(double hz, double tau, std::uint64_t seed)
{
    Rng rng(seed);
    Biquad stick(Biquad::Kind::BandPass, 2500, 0.9, kKitRate);
    double p1 = 0;
    double p2 = 0;
    return makeMono(tau * 5, kKitRate, [&](double t) {
        const double bend = 1 + 0.45 * decay(t, 0.04);
        p1 += kTwoPi * hz * bend / kKitRate;
        p2 += kTwoPi * hz * 1.59 * bend / kKitRate;
        const double body =
            (std::sin(p1) + 0.25 * std::sin(p2) * decay(t, tau * 0.3)) * ad(t, 0.0015, tau);
        return drive(body + stick(rng.bipolar()) * decay(t, 0.006) * 0.8, 1.4);
    });
}

Sound cowbell()
{
    Biquad bp(Biquad::Kind::BandPass, 1600, 0.9, kKitRate);
    double p1 = 0;
    double p2 = 0;
    return makeMono(0.6, kKitRate, [&](double t) {
        p1 += kTwoPi * 562 / kKitRate;
        p2 += kTwoPi * 845 / kKitRate;
        // Two decays in one envelope: 60 percent of the level vanishes in about 12 ms and gives
        // the knock, while the other 40 percent rings on.
        const double env = 0.6 * decay(t, 0.012) + 0.4 * decay(t, 0.16);
        return bp(square(p1, 562, kKitRate) + square(p2, 845, kKitRate)) * env;
    });
}

// The slow 35 ms rise makes the noise swell like moving grains instead of starting with a hit.
Sound shaker(std::uint64_t seed)
{
    Rng rng(seed);
    Biquad hp(Biquad::Kind::HighPass, 5500, 0.7, kKitRate);
    Biquad lp(Biquad::Kind::LowPass, 12000, 0.7, kKitRate);
    return makeMono(0.3, kKitRate,
                    [&](double t) { return lp(hp(rng.bipolar())) * ad(t, 0.035, 0.045); });
}

Sound tambourine(std::uint64_t seed)
{
    Rng rng(seed);
    Biquad bp1(Biquad::Kind::BandPass, 7200, 4, kKitRate);
    Biquad bp2(Biquad::Kind::BandPass, 9600, 4, kKitRate);
    Biquad bp3(Biquad::Kind::BandPass, 11800, 4, kKitRate);
    Biquad hit(Biquad::Kind::BandPass, 1800, 1, kKitRate);
    return makeMono(0.6, kKitRate, [&](double t) {
        // The jingles keep knocking into each other for a while.
        const double rattle = 0.6 + 0.4 * std::cos(kTwoPi * 38 * t);
        // One draw feeds all four filters, so the jingle bands and the hit are different views of
        // the same noise.
        const double n = rng.bipolar();
        const double jingles = (bp1(n) + bp2(n) + bp3(n)) * rattle * ad(t, 0.002, 0.13);
        return jingles * 2.5 + hit(n) * decay(t, 0.01) * 0.7;
    });
}

// A decaying tone, an overtone at 2.76 times its pitch that fades faster, and a tiny noise tick at
// the start. overtone = 0 leaves a pure tone, as for the claves.
Sound pitchedClick(double hz, double tau, double seconds, double overtone, std::uint64_t seed)
{
    Rng rng(seed);
    Biquad hp(Biquad::Kind::HighPass, 3000, 0.7, kKitRate);
    return makeMono(seconds, kKitRate, [&](double t) {
        return std::sin(kTwoPi * hz * t) * decay(t, tau) +
               overtone * std::sin(kTwoPi * hz * 2.76 * t) * decay(t, tau * 0.4) +
               hp(rng.bipolar()) * decay(t, 0.0015) * 0.4;
    });
}

Sound conga(double hz, double tau, double slap, std::uint64_t seed)
{
    Rng rng(seed);
    Biquad bp(Biquad::Kind::BandPass, 1200, 0.8, kKitRate);
    double phase = 0;
    return makeMono(tau * 6, kKitRate, [&](double t) {
        phase += kTwoPi * hz * (1 + 0.08 * decay(t, 0.03)) / kKitRate;
        // The overtone uses 2.3 times the running phase, so it follows the same pitch bend as the
        // main tone without a second accumulator.
        const double skin =
            std::sin(phase) * ad(t, 0.001, tau) + 0.3 * std::sin(2.3 * phase) * decay(t, tau * 0.3);
        return skin + bp(rng.bipolar()) * decay(t, 0.008) * slap;
    });
}

Sound triangle()
{
    return makeMono(2.2, kKitRate, [](double t) {
        const std::array<std::pair<double, double>, 6> modes{
            {{1250, 0.5}, {3480, 1.0}, {5320, 0.7}, {7150, 0.5}, {9370, 0.35}, {11900, 0.2}}};
        double x = 0;
        for (auto [hz, amp] : modes) {
            // The time constant falls with frequency: about 1.73 s at 1250 Hz, 0.75 s at 3480 Hz
            // and 0.36 s at 11900 Hz. The sound therefore starts bright and ends on its low
            // partials.
            x += amp * std::sin(kTwoPi * hz * t) * decay(t, 0.55 * 3480 / hz + 0.2);
        }
        // A small tremolo, as a triangle swings on its string.
        return x * (1 + 0.08 * std::sin(kTwoPi * 5.5 * t));
    });
}

// A sine falling from 1440 Hz towards 140 Hz, with the running phase needed for a moving pitch. It
// uses no noise, so it takes no seed.
Sound zap()
{
    double phase = 0;
    return makeMono(0.35, kKitRate, [&](double t) {
        const double f = 140 + 1300 * decay(t, 0.045);
        phase += kTwoPi * f / kKitRate;
        return std::sin(phase) * ad(t, 0.001, 0.09);
    });
}

// Gives one entry per letter in the order A to Z. The last argument of the noisy sounds is a seed,
// different for each, so no two share the same noise. Changing a seed changes the bytes of that
// file.
std::vector<std::pair<char, Sound>> drumKit()
{
    std::vector<std::pair<char, Sound>> kit;
    kit.emplace_back('A', kick(150, 46, 0.045, 0.34, 1.2, 0.5, 1));     // deep kick
    kit.emplace_back('B', kick(210, 56, 0.025, 0.14, 0.6, 1.0, 2));     // punchy kick
    kit.emplace_back('C', snare(185, 330, 0.06, 0.07, 0.45, 0.55, 3));  // snare
    kit.emplace_back('D', snare(250, 440, 0.04, 0.06, 0.35, 0.65, 4));  // tight snare
    kit.emplace_back('E', clap(5));                                     // hand clap
    kit.emplace_back('F', rim(6));                                      // rim shot
    kit.emplace_back('G', hat(0.025, 0.2, 0.0005, 7));                  // closed hi-hat
    kit.emplace_back('H', hat(0.22, 1.2, 0.0005, 8));                   // open hi-hat
    kit.emplace_back('I', hat(0.035, 0.25, 0.004, 9));                  // pedal hi-hat
    kit.emplace_back('J', cymbal(1.2, 0.75, 3.0, 4000, 0.9, 0.0, 10));  // crash
    kit.emplace_back('K', cymbal(0.9, 0.7, 2.5, 3000, 0.25, 0.35, 11)); // ride
    kit.emplace_back('L', bellCup(12));                                 // ride bell
    kit.emplace_back('M', tom(98, 0.2, 13));                            // low tom
    kit.emplace_back('N', tom(131, 0.17, 14));                          // mid tom
    kit.emplace_back('O', tom(175, 0.14, 15));                          // high tom
    kit.emplace_back('P', tom(73, 0.25, 16));                           // floor tom
    kit.emplace_back('Q', cowbell());                                   // cowbell
    kit.emplace_back('R', shaker(18));                                  // shaker
    kit.emplace_back('S', tambourine(19));                              // tambourine
    kit.emplace_back('T', pitchedClick(2500, 0.022, 0.2, 0.0, 20));     // claves
    kit.emplace_back('U', pitchedClick(820, 0.028, 0.25, 0.5, 21));     // wood block
    kit.emplace_back('V', conga(340, 0.08, 0.5, 22));                   // high conga
    kit.emplace_back('W', conga(215, 0.11, 0.4, 23));                   // low conga
    kit.emplace_back('X', conga(470, 0.05, 0.7, 24));                   // bongo
    kit.emplace_back('Y', triangle());                                  // triangle
    kit.emplace_back('Z', zap());                                       // electronic zap
    return kit;
}

// ---------------------------------------------------------------------------
// Bank 1: marimba and xylophone

// Each keyboard row is its own pentatonic run, low at the bottom, so any
// keys pressed together sound well.
struct Note
{
    char letter;
    int midi;
};

std::vector<Note> marimbaNotes()
{
    // C major pentatonic steps from C.
    constexpr std::array<int, 5> steps{0, 2, 4, 7, 9};
    auto run = [&](const char *row, int fromMidi) {
        std::vector<Note> notes;
        for (int i = 0; row[i] != '\0'; ++i) {
            // After five steps the run climbs an octave. The bottom row from 48 gives Z 48, X 50,
            // C 52, V 55, B 57, then N 60 and M 62. Rows overlap, so N and A play the same pitch.
            notes.push_back(
                {row[i], fromMidi + 12 * (i / 5) + steps[static_cast<std::size_t>(i % 5)]});
        }
        return notes;
    };
    std::vector<Note> all;
    for (const auto &part : {run("ZXCVBNM", 48), run("ASDFGHJKL", 60), run("QWERTYUIOP", 72)}) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Builds a bar from three partials and a noise knock filtered relative to its pitch. Notes from 72
// up get the xylophone's partials and shorter ring. The result is already panned, and so stereo.
Sound mallet(int midi, std::uint64_t seed)
{
    const double f = noteHz(midi);
    const bool xylophone = midi >= 72;
    // Tuned bars: a marimba's second mode sits two octaves up, a xylophone's
    // a twelfth up.
    const std::array<std::pair<double, double>, 3> modes =
        xylophone ? std::array<std::pair<double, double>, 3>{{{1.0, 1.0}, {3.0, 0.35}, {6.0, 0.1}}}
                  : std::array<std::pair<double, double>, 3>{{{1.0, 1.0}, {4.0, 0.3}, {9.9, 0.06}}};
    // Higher bars ring shorter, by the square root of pitch. Note 84 (about 1047 Hz) gives 0.3 *
    // 0.5 = 0.15 s. The clamp holds note 48 at 0.6 s, where the formula would give about 0.71 s.
    const double tau = std::clamp((xylophone ? 0.3 : 0.5) * std::sqrt(262.0 / f), 0.12, 0.6);
    Rng rng(seed);
    Biquad knock(Biquad::Kind::LowPass, 2.5 * f, 0.7, kKitRate);
    Sound s = makeMono(tau * 5, kKitRate, [&](double t) {
        double x = 0;
        for (auto [ratio, amp] : modes) {
            // A plain sine above Nyquist would fold back as a false lower tone, so a partial too
            // high for the rate is left out.
            if (f * ratio > 0.45 * kKitRate) {
                continue;
            }
            // Upper partials fade faster: at ratio 4 the divisor is 3.1, while ratio 1 gives
            // exactly tau.
            x += amp * std::sin(kTwoPi * f * ratio * t) * ad(t, 0.0015, tau / (ratio * 0.7 + 0.3));
        }
        return x + knock(rng.bipolar()) * decay(t, 0.003) * 0.3;
    });
    // Low bars a little to the left, high ones to the right, like a real instrument.
    const double where = std::clamp((midi - 66) / 30.0, -0.6, 0.6);
    // The position is copied into the lambda and stays constant through the note. Note 66 sits in
    // the centre, 72 at 0.2, and 84 or higher at the limit of 0.6.
    return pan(std::move(s), [where](double) { return where; });
}

// ---------------------------------------------------------------------------
// Bank 2: toy sounds, in two lossy formats and two rates

Sound synth(double seconds, int rate, const std::function<double(double, double)> &f)
{
    // f(t, dt) returns the sample at time t; dt is the sample period.
    const double dt = 1.0 / rate;
    return makeMono(seconds, rate, [&](double t) { return f(t, dt); });
}

// A running phase with three wave shapes. Each call first advances the phase by one sample period,
// so call just one method once per sample; a second call would double the pitch. Since hz is given
// on each call, the pitch can move without a jump in the wave.
struct Osc
{
    double phase = 0;
    double sine(double hz, double dt)
    {
        phase += kTwoPi * hz * dt;
        return std::sin(phase);
    }
    double squareWave(double hz, double dt)
    {
        phase += kTwoPi * hz * dt;
        // dt is one sample period, so 1 / dt gives back the sample rate that sets the harmonic
        // limit.
        return square(phase, hz, 1.0 / dt);
    }
    double sawWave(double hz, double dt)
    {
        phase += kTwoPi * hz * dt;
        return saw(phase, hz, 1.0 / dt);
    }
};

// A sequence of short chiptune notes: {midi, seconds}.
Sound chip(int rate, const std::vector<std::pair<int, double>> &notes, double tau, bool sq)
{
    double total = 0;
    for (const auto &n : notes) {
        total += n.second;
    }
    // One oscillator serves the whole tune, so its phase carries over from note to note.
    Osc osc;
    return synth(total + tau * 4, rate, [&](double t, double dt) {
        double start = 0;
        std::size_t i = 0;
        // Finds the current note again for each sample. With lengths 0.07 and 0.3, t = 0.1 passes
        // the first note and gives start 0.07, local time 0.03. The size test stops at the last
        // note, which then stays selected for the ring.
        while (i + 1 < notes.size() && t >= start + notes[i].second) {
            start += notes[i].second;
            ++i;
        }
        const double hz = noteHz(notes[i].first);
        const double local = t - start;
        double env = ad(local, 0.003, tau);
        if (i + 1 < notes.size()) {
            // Each note dies out just before the next one starts: no click between them.
            env = ad(local, 0.003, notes[i].second) *
                  std::clamp((notes[i].second - local) / 0.005, 0.0, 1.0);
        }
        return (sq ? 0.6 * osc.squareWave(hz, dt) : osc.sine(hz, dt)) * env;
    });
}

// Three partials share one main envelope, and the upper two carry an extra, faster decay, so the
// strike is bright and the ring nearly pure.
Sound bell(int rate, double hz, double tau, double seconds)
{
    return synth(seconds, rate, [&](double t, double) {
        return (std::sin(kTwoPi * hz * t) +
                0.45 * std::sin(kTwoPi * hz * 2.76 * t) * decay(t, tau * 0.5) +
                0.25 * std::sin(kTwoPi * hz * 5.4 * t) * decay(t, tau * 0.25)) *
               ad(t, 0.002, tau);
    });
}

// Picks the recipe for one letter and renders it at the given rate. The generator is seeded from
// the letter, so a sound does not depend on which ones were made before it. The lambdas refer to
// locals of this function, which works because synth renders fully before returning. A letter
// outside A to Z gives an empty sound.
Sound funSound(char letter, int rate)
{
    Rng rng(0x2000 + static_cast<std::uint64_t>(letter));
    Osc a;
    Osc b;
    switch (letter) {
    case 'A': // boing: a spring that wobbles and settles
        return synth(0.9, rate, [&](double t, double dt) {
            const double hz =
                180 + 90 * std::sin(kTwoPi * 9 * t) * decay(t, 0.35) + 60 * decay(t, 0.05);
            return a.sine(hz, dt) * ad(t, 0.003, 0.3);
        });
    case 'B': // bubble: a quick upward blip
        return synth(0.25, rate, [&](double t, double dt) {
            return a.sine(300 * std::exp(t * 18), dt) * ad(t, 0.004, 0.035);
        });
    case 'C': // cuckoo: two falling notes
        return pan(chip(rate, {{76, 0.22}, {72, 0.3}}, 0.12, false),
                   [](double t) { return t < 0.22 ? -0.4 : 0.4; });
    case 'D': { // drip of water
        return synth(0.3, rate, [&](double t, double dt) {
            return a.sine(700 + 1500 * (1 - decay(t, 0.012)), dt) * ad(t, 0.001, 0.04);
        });
    }
    case 'E': // siren: up and down twice
        return synth(1.3, rate, [&](double t, double dt) {
            // The quarter-turn offset starts the sweep at its lowest point, 450 Hz. At 1.6 sweeps
            // a second, 1.3 s holds just over two.
            const double hz = 700 + 250 * std::sin(kTwoPi * 1.6 * t - std::numbers::pi / 2);
            return 0.7 * a.sawWave(hz, dt) * ad(t, 0.03, 0.8);
        });
    case 'F': { // frog: a croak of quick pulses
        Biquad bp(Biquad::Kind::BandPass, 700, 2, rate);
        return synth(0.45, rate, [&](double t, double dt) {
            const double pulses = 0.5 + 0.5 * std::sin(kTwoPi * 28 * t);
            // Squaring the pulse shape narrows the peaks and widens the gaps, so the 28 pulses a
            // second are heard as separate croaks.
            return bp(a.sawWave(110, dt)) * pulses * pulses * ad(t, 0.02, 0.15) * 3;
        });
    }
    case 'G': // gong: low and shimmering
        return synth(3.0, rate, [&](double t, double) {
            const std::array<std::pair<double, double>, 5> modes{
                {{110, 1.0}, {182, 0.6}, {247, 0.5}, {331, 0.35}, {467, 0.25}}};
            double x = 0;
            for (auto [hz, amp] : modes) {
                // The small wobble multiplies the elapsed time, so the pitch variation grows as
                // the gong rings on.
                x += amp * std::sin(kTwoPi * hz * t * (1 + 0.002 * std::sin(kTwoPi * 3 * t))) *
                     decay(t, 0.9 * 110 / hz + 0.3);
            }
            return x * ad(t, 0.01, 2.0);
        });
    case 'H': { // toy horn: honk honk
        Biquad bp(Biquad::Kind::BandPass, 900, 1.2, rate);
        return synth(0.55, rate, [&](double t, double dt) {
            // Two honks, each faded in and out over 5 ms.
            auto honk = [](double u, double len) {
                // Outside 0..len the smaller of the two distances is negative and clamps to 0, so
                // the gate is shut there. The honks cover 0 to 0.18 s and 0.26 to 0.50 s.
                return std::clamp(std::min(u, len - u) / 0.005, 0.0, 1.0);
            };
            const double gate = honk(t, 0.18) + honk(t - 0.26, 0.24);
            return bp(a.squareWave(330, dt) + b.squareWave(415, dt)) * gate * 1.5;
        });
    }
    case 'I': // ice: a glassy ting
        return bell(rate, 2093, 0.45, 1.6);
    case 'J': // jump: a rising chiptune sweep
        return synth(0.3, rate, [&](double t, double dt) {
            return 0.6 * a.squareWave(220 * std::exp(t * 6), dt) * ad(t, 0.002, 0.12);
        });
    case 'K': // coin: two bright notes
        return chip(rate, {{83, 0.07}, {88, 0.3}}, 0.15, true);
    case 'L': { // laser: a falling sawtooth
        Biquad lp(Biquad::Kind::LowPass, 5000, 0.8, rate);
        return synth(0.4, rate, [&](double t, double dt) {
            return lp(a.sawWave(100 + 1800 * decay(t, 0.08), dt)) * ad(t, 0.002, 0.15);
        });
    }
    case 'M': // music box: a little arpeggio
        return pan(
            chip(rate, {{72, 0.12}, {76, 0.12}, {79, 0.12}, {84, 0.12}, {88, 0.4}}, 0.35, false),
            [](double t) { return -0.6 + t * 1.4; });
    case 'N': // slide whistle up
        return synth(0.7, rate, [&](double t, double dt) {
            // Rises two octaves in 0.6 s, from 500 to 2000 Hz, and goes on climbing until the
            // sound ends. The exponential form makes the rise even to the ear; a 1 percent vibrato
            // lies on top.
            const double hz = 500 * std::pow(4.0, t / 0.6) * (1 + 0.01 * std::sin(kTwoPi * 6 * t));
            return a.sine(hz, dt) * ad(t, 0.05, 0.5);
        });
    case 'O': // slide whistle down: oops
        return synth(0.7, rate, [&](double t, double dt) {
            const double hz =
                2000 * std::pow(0.25, t / 0.6) * (1 + 0.01 * std::sin(kTwoPi * 6 * t));
            return a.sine(hz, dt) * ad(t, 0.03, 0.45);
        });
    case 'P': { // pop of a cork
        Biquad bp(Biquad::Kind::BandPass, 1400, 1.5, rate);
        return synth(0.2, rate, [&](double t, double dt) {
            return a.sine(500 * decay(t, 0.02) + 250, dt) * ad(t, 0.001, 0.025) +
                   bp(rng.bipolar()) * decay(t, 0.004) * 0.8;
        });
    }
    case 'Q': { // quack, twice
        Biquad formant(Biquad::Kind::BandPass, 1000, 3, rate);
        return synth(0.5, rate, [&](double t, double dt) {
            // Between 0.22 and 0.24 s this is negative, but the gate in env is 0 there, so nothing
            // is heard before the second quack starts.
            const double local = t < 0.22 ? t : t - 0.24;
            auto part = [](double u, double len) {
                return std::clamp(std::min(u, len - u) / 0.006, 0.0, 1.0);
            };
            const double env = (part(t, 0.2) + part(t - 0.24, 0.22)) * ad(local, 0.01, 0.09);
            return formant(a.sawWave(240 - 60 * local, dt)) * env * 4;
        });
    }
    case 'R': { // robot: stepped beeps
        std::vector<std::pair<int, double>> notes;
        for (int i = 0; i < 7; ++i) {
            // The notes are drawn before rendering begins, in the range 60 to 83. The fixed seed
            // makes this the same tune on each run.
            notes.emplace_back(60 + static_cast<int>(rng.next() % 24), 0.07);
        }
        return pan(chip(rate, notes, 0.06, true),
                   [](double t) { return std::sin(kTwoPi * 2 * t) * 0.5; });
    }
    case 'S': { // sparkle: a cascade of tiny bells
        std::array<double, 9> at{};
        std::array<double, 9> hz{};
        for (std::size_t i = 0; i < at.size(); ++i) {
            // Bells start 60 ms apart with up to 20 ms of random delay, so they can never change
            // order. The delay and the pitch are drawn alternately; swapping these two lines would
            // change the sound.
            at[i] = 0.06 * static_cast<double>(i) + 0.02 * rng.unit();
            hz[i] = noteHz(84 + static_cast<int>(rng.next() % 14));
        }
        return pan(synth(1.2, rate,
                         [&](double t, double) {
                             double x = 0;
                             for (std::size_t i = 0; i < at.size(); ++i) {
                                 if (t >= at[i]) {
                                     // Each bell runs on time since its own start, so it begins at
                                     // phase zero and level zero. Bells that have started keep
                                     // sounding and overlap with later ones.
                                     x += std::sin(kTwoPi * hz[i] * (t - at[i])) *
                                          ad(t - at[i], 0.001, 0.12);
                                 }
                             }
                             return x;
                         }),
                   [](double t) { return 0.8 - 1.6 * t; });
    }
    case 'T': // tick-tock
        return synth(0.45, rate, [&](double t, double) {
            const double tick = std::sin(kTwoPi * 1900 * t) * decay(t, 0.012);
            // The test is needed because decay grows for negative times, so the tock would be loud
            // before its moment.
            const double tock =
                t >= 0.25 ? std::sin(kTwoPi * 1250 * (t - 0.25)) * decay(t - 0.25, 0.015) : 0.0;
            return tick + tock;
        });
    case 'U': // UFO: a warbling hover that drifts across
        return pan(synth(1.4, rate,
                         [&](double t, double dt) {
                             const double hz = 600 + 180 * std::sin(kTwoPi * 7 * t) + 200 * t;
                             return a.sine(hz, dt) * ad(t, 0.1, 1.0);
                         }),
                   [](double t) { return -0.8 + 1.2 * t; });
    case 'V': { // vroom: a toy engine revving
        Biquad lp(Biquad::Kind::LowPass, 1200, 0.9, rate);
        return synth(1.0, rate, [&](double t, double dt) {
            // Revs from 55 up to 125 Hz at 0.4 s and back at 0.8 s. The min holds the sine at its
            // end point, so the pitch stays at 55 Hz instead of falling further.
            const double hz = 55 + 70 * std::sin(std::numbers::pi * std::min(t / 0.8, 1.0));
            return lp(a.sawWave(hz * (1 + 0.05 * std::sin(kTwoPi * 30 * t)), dt)) *
                   ad(t, 0.04, 0.5);
        });
    }
    case 'W': { // whoosh: wind sweeping by
        Biquad bp(Biquad::Kind::BandPass, 400, 2, rate);
        std::vector<Biquad> sweep;
        for (int i = 0; i < 40; ++i) {
            // Forty fixed bands, each 8 percent above the last, from 300 Hz to about 6 kHz. They
            // stand in for one filter with a moving centre, because a Biquad's coefficients cannot
            // change after construction.
            sweep.emplace_back(Biquad::Kind::BandPass, 300 * std::pow(1.08, i), 2.5, rate);
        }
        return pan(synth(0.9, rate,
                         [&](double t, double) {
                             // The chosen band climbs to the top at the middle of the sound and
                             // comes back down, following the same half sine as the loudness.
                             const auto idx = static_cast<std::size_t>(
                                 std::min(39.0, 39.0 * std::sin(std::numbers::pi * t / 0.9)));
                             const double n = rng.bipolar();
                             double y = 0;
                             for (std::size_t i = 0; i < sweep.size(); ++i) {
                                 // All bands are fed for each sample, though only one is heard. A
                                 // band skipped until its turn would come in with an old history
                                 // and click.
                                 const double v = sweep[i](n);
                                 if (i == idx) {
                                     y = v;
                                 }
                             }
                             return y * std::sin(std::numbers::pi * t / 0.9);
                         }),
                   [](double t) { return -1 + 2 * t / 0.9; });
    }
    case 'X': { // xylophone run up the scale
        std::vector<std::pair<int, double>> notes{{72, 0.06}, {74, 0.06}, {76, 0.06},
                                                  {79, 0.06}, {81, 0.06}, {84, 0.35}};
        return chip(rate, notes, 0.25, false);
    }
    case 'Y': // yay! a little fanfare
        return chip(rate, {{67, 0.1}, {72, 0.1}, {76, 0.1}, {79, 0.18}, {76, 0.1}, {79, 0.5}}, 0.3,
                    true);
    case 'Z': { // zip: a quick rising noise
        Biquad bp(Biquad::Kind::BandPass, 500, 3, rate);
        std::vector<Biquad> bands;
        for (int i = 0; i < 24; ++i) {
            bands.emplace_back(Biquad::Kind::BandPass, 400 * std::pow(1.12, i), 3, rate);
        }
        return synth(0.35, rate, [&](double t, double) {
            // Goes through the 24 bands, 400 Hz to about 5.4 kHz, in 0.25 s. The min then holds
            // the top band, and keeps idx inside the vector.
            const auto idx = static_cast<std::size_t>(std::min(23.0, t / 0.25 * 23));
            const double n = rng.bipolar();
            double y = 0;
            for (std::size_t i = 0; i < bands.size(); ++i) {
                const double v = bands[i](n);
                if (i == idx) {
                    y = v;
                }
            }
            return y * ad(t, 0.01, 0.12);
        });
    }
    default:
        return Sound{};
    }
}

// ---------------------------------------------------------------------------
// Writing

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

// Ogg's CRC32: polynomial 0x04C11DB7, not reflected, zero start and end.
std::uint32_t oggCrc(const unsigned char *data, std::size_t size)
{
    // The table is built once, on the first call. Each entry is the effect of one byte worked out
    // bit by bit: for i = 1 the single bit reaches the top after seven shifts, and the eighth
    // turns it into the polynomial, so t[1] is 0x04C11DB7.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) {
                r = (r & 0x80000000U) ? (r << 1) ^ 0x04C11DB7U : (r << 1);
            }
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // The top byte of the running value is combined with the next data byte and looked up,
        // which handles eight bits in one step.
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    }
    return crc;
}

// libvorbis picks the stream serial number at random; writing a fixed one
// (and the page checksums it changes) makes rebuilds byte-identical.
bool fixOggSerial(const fs::path &path, std::uint32_t serial)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    in.close();
    std::size_t pos = 0;
    // A page header has 27 fixed bytes before its segment table, so fewer bytes than that cannot
    // begin a page. Leftover bytes are caught after the loop.
    while (pos + 27 <= bytes.size()) {
        if (std::memcmp(&bytes[pos], "OggS", 4) != 0) {
            return false;
        }
        const std::size_t segments = bytes[pos + 26];
        if (pos + 27 + segments > bytes.size()) {
            return false;
        }
        // The body length is the sum of the segment table. Two segments of 255 and 10 give 265, so
        // the page takes 27 + 2 + 265 = 294 bytes.
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) {
            body += bytes[pos + 27 + i];
        }
        const std::size_t size = 27 + segments + body;
        if (pos + size > bytes.size()) {
            return false;
        }
        // The serial is stored low byte first at offset 14. The checksum at offset 22 is zeroed in
        // the same pass because the CRC is defined over the page with that field zero; computing
        // it over the old value would give a wrong sum.
        for (int i = 0; i < 4; ++i) {
            bytes[pos + 14 + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(serial >> (8 * i));
            bytes[pos + 22 + static_cast<std::size_t>(i)] = 0;
        }
        const std::uint32_t crc = oggCrc(&bytes[pos], size);
        for (int i = 0; i < 4; ++i) {
            bytes[pos + 22 + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(crc >> (8 * i));
        }
        pos += size;
    }
    if (pos != bytes.size()) {
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Encodes one finished sound and adds its manifest row only if every step worked, so the manifest
// never lists a failed file. format is a libsndfile code whose type part chooses between the WAV
// and the lossy path.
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
    // The compression level has to be set before the first samples are written, because the
    // encoder starts with them.
    if (major != SF_FORMAT_WAV) {
        double quality = 0.35; // good quality at a modest size
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &quality, sizeof quality);
    }
    std::vector<float> frames;
    frames.reserve(s.frames() * static_cast<std::size_t>(info.channels));
    // libsndfile expects the channels interleaved, left then right in each frame. Mono sounds
    // write the left channel only.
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
            // A peak of -1 dB, about 0.891, becomes roughly 29204. The clamp keeps a sample above
            // full scale at the limit, as the narrowing to short could otherwise flip its sign.
            pcm[i] =
                static_cast<short>(std::lrint(std::clamp(frames[i] * 32767.0, -32768.0, 32767.0)));
        }
        ok = sf_write_short(file, pcm.data(), static_cast<sf_count_t>(pcm.size())) ==
             static_cast<sf_count_t>(pcm.size());
    } else {
        // This call counts frames, while the short version above counts single samples, hence the
        // different sizes in the two checks.
        ok = sf_writef_float(file, frames.data(), static_cast<sf_count_t>(s.frames())) ==
             static_cast<sf_count_t>(s.frames());
    }
    // sf_close stands first so that the file is closed even when the write already failed. It also
    // has to happen before fixOggSerial reads the file back, since closing writes out the last
    // data.
    if (sf_close(file) != 0 || !ok) {
        std::cerr << "make_demo_banks: writing " << path << " failed\n";
        return false;
    }
    std::string name = "wav";
    if (major == SF_FORMAT_OGG) {
        name = "ogg";
        // Adds the file's letter to a fixed base, so each Ogg file has its own serial and keeps it
        // from run to run.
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

constexpr double kPeakDb = -1.0;
// Lossy coding moves peaks a little; leave room so they stay below -1 dBFS-ish
// rather than touching full scale.
constexpr double kLossyPeakDb = -1.5;

// Deletes letter files of the three known extensions that this run did not name. Without it, a
// letter that changed format would leave its old file beside the new one. Other names in the
// folder are not touched.
bool removeStale(const fs::path &bank, const std::vector<std::string> &keep)
{
    std::error_code ec;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        for (const char *ext : {".wav", ".ogg", ".mp3"}) {
            const std::string name = std::string(1, letter) + ext;
            if (std::find(keep.begin(), keep.end(), name) == keep.end()) {
                // The error_code form does not throw, so a file that cannot be removed does not
                // stop the rest.
                fs::remove(bank / name, ec);
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Accepts the folder alone, or the folder with --manifest and a file name. The exit code is 2
    // for wrong usage, 1 when a sound or the manifest could not be written, and 0 otherwise.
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
        // The name is kept even if the write below fails, so removeStale leaves that file alone.
        names0.push_back(name);
        // writeSound stands before && ok so that it runs even after an earlier failure. With the
        // order reversed, one bad file would skip all the following ones.
        ok = writeSound(bank0 / name, sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kPeakDb, 0,
                        manifest) &&
             ok;
    }
    removeStale(bank0, names0);

    const fs::path bank1 = root / "1";
    fs::create_directories(bank1);
    std::vector<std::string> names1;
    for (const Note &note : marimbaNotes()) {
        // The 0x1000 offset keeps these seeds apart from the drum kit's small ones and from the
        // 0x2000 range in funSound.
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
        // A counts as 0 and so is even. Since the format changes at N, both formats get both
        // rates: A is Ogg at 22050 Hz and B at 48000, N is MP3 at 48000 and O at 22050.
        const int rate = index % 2 == 0 ? 22050 : 48000;
        const bool ogg = letter <= 'M';
        Sound sound = funSound(letter, rate);
        // The lossy bank uses a longer fade-in, 6 ms instead of the default 1 ms, and a lower peak
        // target.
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
        // Bank 1 was made in keyboard order, so sorting by path gives a stable list that does not
        // depend on the order of generation.
        std::sort(manifest.begin(), manifest.end(),
                  [](const Written &x, const Written &y) { return x.path < y.path; });
        for (const Written &w : manifest) {
            char peak[32];
            char pitch[32];
            std::snprintf(peak, sizeof peak, "%.2f", w.peakDb);
            std::snprintf(pitch, sizeof pitch, "%.3f", w.pitchHz);
            // Paths are listed relative to the samples folder, so the manifest reads the same
            // wherever that folder lies.
            out << fs::relative(w.path, root).string() << '\t' << w.format << '\t' << w.rate << '\t'
                << w.channels << '\t' << w.frames << '\t' << peak << '\t' << pitch << '\n';
        }
        ok = static_cast<bool>(out) && ok;
    }
    return ok ? 0 : 1;
}
