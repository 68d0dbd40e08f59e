/*
 * Builds a kit of percussion sounds from sine waves, square waves and filtered noise. drumKit
 * calls a recipe for each letter; the recipe sets up whatever random source, filters and phase
 * counters it needs as locals and gives makeMono a lambda that returns the sample at time t in
 * seconds. Those locals move on with every call, so the recipes count on being called once per
 * sample, in time order. Fixed seeds make the noise repeat from build to build.
 */
#include "DrumKit.h"

namespace zumbo::demo {
namespace {

// A sine whose pitch falls from startHz towards endHz, plus a burst of filtered noise for the
// beater, scaled by `click`.
Sound kick(double startHz, double endHz, double pitchTau, double ampTau, double seconds,
           double click, std::uint64_t seed)
{
    Rng rng(seed);
    Biquad clickFilter(Biquad::Kind::BandPass, 3000, 0.8, kWavRate);
    double phase = 0;
    return makeMono(seconds, kWavRate, [&](double t) {
        // With 150 and 46 Hz, a decay value of 1 gives 150, 0.5 gives 98 and 0 gives 46.
        const double f = endHz + (startHz - endHz) * decay(t, pitchTau);
        // The phase is summed up step by step because the frequency changes; sin(2 pi f t) with a
        // moving f would bend the pitch wrongly.
        phase += kTwoPi * f / kWavRate;
        const double body = std::sin(phase) * ad(t, 0.002, ampTau);
        const double beater = clickFilter(rng.bipolar()) * decay(t, 0.004) * click;
        return drive(body + beater, 1.8);
    });
}

// Two gliding sines for the drum head and band-limited noise for the wires, each with its own
// decay time.
Sound snare(double lowHz, double highHz, double toneTau, double noiseTau, double seconds,
            double noiseMix, std::uint64_t seed)
{
    Rng rng(seed);
    Biquad hp(Biquad::Kind::HighPass, 900, 0.7, kWavRate);
    Biquad lp(Biquad::Kind::LowPass, 9000, 0.7, kWavRate);
    double p1 = 0;
    double p2 = 0;
    return makeMono(seconds, kWavRate, [&](double t) {
        // Both tones start sharp, by up to 30 and 20 percent, and settle on their nominal pitch.
        p1 += kTwoPi * lowHz * (1 + 0.3 * decay(t, 0.01)) / kWavRate;
        p2 += kTwoPi * highHz * (1 + 0.2 * decay(t, 0.01)) / kWavRate;
        const double tone = (std::sin(p1) * 0.7 + std::sin(p2) * 0.4) * decay(t, toneTau);
        const double snares = lp(hp(rng.bipolar())) * ad(t, 0.001, noiseTau);
        // noiseMix shifts the balance: at 0.55 the tone is scaled by 0.45 and the noise by 0.55 *
        // 2.2 = 1.21.
        return drive(tone * (1 - noiseMix) + snares * noiseMix * 2.2, 1.5);
    });
}

Sound clap(std::uint64_t seed)
{
    Rng rng(seed);
    Biquad bp(Biquad::Kind::BandPass, 1200, 1.1, kWavRate);
    Biquad hp(Biquad::Kind::HighPass, 500, 0.7, kWavRate);
    return makeMono(0.5, kWavRate, [&](double t) {
        // Several hands a few milliseconds apart, then the room.
        double env = 0;
        // A hand counts only from its own start. Taking the largest envelope, not the sum, keeps
        // overlapping claps from piling up: at t = 0.015 the hands at 0 and 0.011 have struck, and
        // the later one, only 0.004 s old, sets the level.
        for (double at : {0.0, 0.011, 0.021, 0.032}) {
            if (t >= at) {
                env = std::max(env, decay(t - at, 0.0035));
            }
        }
        // The room tail starts with the last hand at 0.55 of its level; its far longer decay lets
        // it take over as that clap dies.
        if (t >= 0.032) {
            env = std::max(env, 0.55 * decay(t - 0.032, 0.11));
        }
        return hp(bp(rng.bipolar())) * env * 3;
    });
}

Sound rim(std::uint64_t seed)
{
    Rng rng(seed);
    Biquad hp(Biquad::Kind::HighPass, 2500, 0.7, kWavRate);
    return makeMono(0.15, kWavRate, [&](double t) {
        // These pitches are constant, so the phase can come straight from t and needs no counter.
        const double ring = std::sin(kTwoPi * 1720 * t) * decay(t, 0.012) +
                            0.6 * std::sin(kTwoPi * 490 * t) * decay(t, 0.02);
        return ring + hp(rng.bipolar()) * decay(t, 0.0025) * 1.5;
    });
}

// Six detuned squares at inharmonic ratios, the classic recipe for metal.
class Metal
{
public:
    // `scale` moves all six partials together and keeps their ratios: 1.2 turns 205.3 into 246.36
    // Hz.
    explicit Metal(double scale, double rate) : m_rate(rate)
    {
        constexpr std::array<double, 6> ratios{205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
        for (std::size_t i = 0; i < ratios.size(); ++i) {
            m_freqs[i] = ratios[i] * scale;
        }
    }
    double operator()()
    {
        double sum = 0;
        for (std::size_t i = 0; i < m_freqs.size(); ++i) {
            m_phases[i] += kTwoPi * m_freqs[i] / m_rate;
            sum += square(m_phases[i], m_freqs[i], m_rate);
        }
        // The average, so that six squares together peak no higher than one. The divisor has to
        // follow the array size.
        return sum / 6;
    }

private:
    double m_rate;
    std::array<double, 6> m_freqs{};
    std::array<double, 6> m_phases{};
};

// tau sets how long the hat rings, which is the main difference between closed and open; a longer
// `rise` softens the attack for the pedal version.
Sound hat(double tau, double seconds, double rise, std::uint64_t seed)
{
    Rng rng(seed);
    Metal metal(1.0, kWavRate);
    Biquad bp(Biquad::Kind::BandPass, 10000, 1.0, kWavRate);
    Biquad hp(Biquad::Kind::HighPass, 7000, 0.7, kWavRate);
    return makeMono(seconds, kWavRate, [&](double t) {
        const double x = metal() * 0.8 + rng.bipolar() * 0.25;
        return hp(bp(x)) * ad(t, rise, tau);
    });
}

// Crash and ride share this recipe. `noise` scales both the hiss in the wash and the opening
// splash, while `bell` scales the ping, so a bell of 0 removes it.
Sound cymbal(double scale, double tau, double seconds, double hpHz, double noise, double bell,
             std::uint64_t seed)
{
    Rng rng(seed);
    Metal metal(scale, kWavRate);
    Biquad hp(Biquad::Kind::HighPass, hpHz, 0.7, kWavRate);
    Biquad lp(Biquad::Kind::LowPass, 14000, 0.7, kWavRate);
    Biquad noiseBp(Biquad::Kind::BandPass, 6000, 0.5, kWavRate);
    // Same settings as hp, but a filter remembers past samples, so the second signal needs a
    // filter of its own.
    Biquad splashHp(Biquad::Kind::HighPass, hpHz, 0.7, kWavRate);
    return makeMono(seconds, kWavRate, [&](double t) {
        const double wash =
            lp(hp(metal() * 0.8 + noiseBp(rng.bipolar()) * noise)) * ad(t, 0.002, tau);
        const double ping = bell *
                            (std::sin(kTwoPi * 612 * t) * 0.5 + std::sin(kTwoPi * 1430 * t) * 0.35 +
                             std::sin(kTwoPi * 2310 * t) * 0.25) *
                            decay(t, tau * 0.8);
        // Takes a second random number in the same sample, after the wash has taken its own;
        // swapping the two statements would change the sound.
        const double splash = splashHp(rng.bipolar()) * decay(t, 0.03) * noise * 0.7;
        return wash + ping + splash;
    });
}

Sound bellCup(std::uint64_t seed)
{
    Rng rng(seed);
    Biquad hp(Biquad::Kind::HighPass, 3000, 0.7, kWavRate);
    return makeMono(1.6, kWavRate, [&](double t) {
        const double f = 720;
        double x = 0;
        const std::array<std::pair<double, double>, 5> modes{
            {{1.0, 1.0}, {2.32, 0.6}, {3.15, 0.45}, {4.46, 0.3}, {5.9, 0.2}}};
        for (auto [ratio, amp] : modes) {
            // Higher modes die sooner: ratio 1 gets 0.5 + 0.08 = 0.58 s, ratio 5.9 about 0.16 s.
            x += amp * std::sin(kTwoPi * f * ratio * t) * decay(t, 0.5 / ratio + 0.08);
        }
        return x + hp(rng.bipolar()) * decay(t, 0.004) * 0.6;
    });
}

// The length follows the decay: a tau of 0.2 makes a sound of 1 s.
Sound tom(double hz, double tau, std::uint64_t seed)
{
    Rng rng(seed);
    Biquad stick(Biquad::Kind::BandPass, 2500, 0.9, kWavRate);
    double p1 = 0;
    double p2 = 0;
    return makeMono(tau * 5, kWavRate, [&](double t) {
        // The stroke stretches the skin, so the pitch starts up to 1.45 times higher: 98 Hz begins
        // near 142. Both tones use the same bend and keep their 1.59 ratio.
        const double bend = 1 + 0.45 * decay(t, 0.04);
        p1 += kTwoPi * hz * bend / kWavRate;
        p2 += kTwoPi * hz * 1.59 * bend / kWavRate;
        const double body =
            (std::sin(p1) + 0.25 * std::sin(p2) * decay(t, tau * 0.3)) * ad(t, 0.0015, tau);
        return drive(body + stick(rng.bipolar()) * decay(t, 0.006) * 0.8, 1.4);
    });
}

// Two steady square waves through one band filter. It has no noise, hence no seed.
Sound cowbell()
{
    Biquad bp(Biquad::Kind::BandPass, 1600, 0.9, kWavRate);
    double p1 = 0;
    double p2 = 0;
    return makeMono(0.6, kWavRate, [&](double t) {
        p1 += kTwoPi * 562 / kWavRate;
        p2 += kTwoPi * 845 / kWavRate;
        // A quick knock and a longer ring, weighted 0.6 and 0.4 so that they add up to full level.
        const double env = 0.6 * decay(t, 0.012) + 0.4 * decay(t, 0.16);
        return bp(square(p1, 562, kWavRate) + square(p2, 845, kWavRate)) * env;
    });
}

Sound shaker(std::uint64_t seed)
{
    Rng rng(seed);
    Biquad hp(Biquad::Kind::HighPass, 5500, 0.7, kWavRate);
    Biquad lp(Biquad::Kind::LowPass, 12000, 0.7, kWavRate);
    // The 0.035 s rise is long for this kit; it makes the sound swell instead of strike.
    return makeMono(0.3, kWavRate,
                    [&](double t) { return lp(hp(rng.bipolar())) * ad(t, 0.035, 0.045); });
}

Sound tambourine(std::uint64_t seed)
{
    Rng rng(seed);
    Biquad bp1(Biquad::Kind::BandPass, 7200, 4, kWavRate);
    Biquad bp2(Biquad::Kind::BandPass, 9600, 4, kWavRate);
    Biquad bp3(Biquad::Kind::BandPass, 11800, 4, kWavRate);
    Biquad hit(Biquad::Kind::BandPass, 1800, 1, kWavRate);
    return makeMono(0.6, kWavRate, [&](double t) {
        // The jingles keep knocking into each other for a while.
        const double rattle = 0.6 + 0.4 * std::cos(kTwoPi * 38 * t);
        // One random number feeds all four filters, so jingles and hit are cut from the same
        // noise.
        const double n = rng.bipolar();
        const double jingles = (bp1(n) + bp2(n) + bp3(n)) * rattle * ad(t, 0.002, 0.13);
        return jingles * 2.5 + hit(n) * decay(t, 0.01) * 0.7;
    });
}

Sound pitchedClick(double hz, double tau, double seconds, double overtone, std::uint64_t seed)
{
    Rng rng(seed);
    Biquad hp(Biquad::Kind::HighPass, 3000, 0.7, kWavRate);
    return makeMono(seconds, kWavRate, [&](double t) {
        // The overtone lies 2.76 times higher and fades in 0.4 of the time; for 820 Hz that is
        // about 2263 Hz. An `overtone` of 0 leaves a single sine.
        return std::sin(kTwoPi * hz * t) * decay(t, tau) +
               overtone * std::sin(kTwoPi * hz * 2.76 * t) * decay(t, tau * 0.4) +
               hp(rng.bipolar()) * decay(t, 0.0015) * 0.4;
    });
}

Sound conga(double hz, double tau, double slap, std::uint64_t seed)
{
    Rng rng(seed);
    Biquad bp(Biquad::Kind::BandPass, 1200, 0.8, kWavRate);
    double phase = 0;
    return makeMono(tau * 6, kWavRate, [&](double t) {
        phase += kTwoPi * hz * (1 + 0.08 * decay(t, 0.03)) / kWavRate;
        const double skin =
            std::sin(phase) * ad(t, 0.001, tau) + 0.3 * std::sin(2.3 * phase) * decay(t, tau * 0.3);
        return skin + bp(rng.bipolar()) * decay(t, 0.008) * slap;
    });
}

Sound triangle()
{
    return makeMono(2.2, kWavRate, [](double t) {
        const std::array<std::pair<double, double>, 6> modes{
            {{1250, 0.5}, {3480, 1.0}, {5320, 0.7}, {7150, 0.5}, {9370, 0.35}, {11900, 0.2}}};
        double x = 0;
        for (auto [hz, amp] : modes) {
            // Lower modes ring longer: 1250 Hz gets about 1.73 s, 3480 Hz 0.75 s, 11900 Hz about
            // 0.36 s.
            x += amp * std::sin(kTwoPi * hz * t) * decay(t, 0.55 * 3480 / hz + 0.2);
        }
        // A small tremolo, as a triangle swings on its string.
        return x * (1 + 0.08 * std::sin(kTwoPi * 5.5 * t));
    });
}

Sound zap()
{
    double phase = 0;
    return makeMono(0.35, kWavRate, [&](double t) {
        // Drops from 1440 Hz towards 140, so the phase has to be accumulated here too.
        const double f = 140 + 1300 * decay(t, 0.045);
        phase += kTwoPi * f / kWavRate;
        return std::sin(phase) * ad(t, 0.001, 0.09);
    });
}

} // namespace

// The last argument of a recipe that uses noise is its seed, the letter's place in the alphabet: P
// has 16, R has 18. Q, Y and Z take none. Changing a seed changes that sound's samples.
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

} // namespace zumbo::demo
