/*
 * Builds a short sound per letter by sampling closures over time; funSound picks the maker, seeds
 * its noise and returns the raw result, whose level is still to be set by finish. In a typical
 * maker an Osc accumulates phase at a moving pitch, a Biquad may colour it, an envelope shapes it
 * and pan may place it. Oscillators, filters and the Rng carry state between samples, so the
 * closures depend on synth calling them once per sample in time order.
 */
#include "ToySounds.h"

#include <array>
#include <utility>

namespace zumbo::demo {
namespace {

Sound synth(double seconds, int rate, const std::function<double(double, double)> &f)
{
    // f(t, dt) returns the sample at time t; dt is the sample period.
    const double dt = 1.0 / rate;
    // Capturing f and dt by reference is fine because makeMono calls the lambda only before it
    // returns.
    return makeMono(seconds, rate, [&](double t) { return f(t, dt); });
}

// Adds up phase sample by sample, so the wave stays continuous while the pitch moves; sin(kTwoPi *
// hz * t) would jump whenever hz changed. The three methods advance the same phase, so each
// simultaneous voice needs its own Osc.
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
    Osc osc;
    // Four extra time constants let the last note ring down to about 2%. For cuckoo that is 0.52 +
    // 4 * 0.12 = 1.0 s.
    return synth(total + tau * 4, rate, [&](double t, double dt) {
        double start = 0;
        std::size_t i = 0;
        // Finds the note sounding at t. In cuckoo, t = 0.3 passes the 0.22 s note and leaves start
        // = 0.22, i = 1 and local = 0.08. The last note is never passed, so it stays current
        // through the tail; notes must not be empty.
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

Sound bell(int rate, double hz, double tau, double seconds)
{
    return synth(seconds, rate, [&](double t, double) {
        // The pitches are fixed, so the phase can come straight from t. The shared envelope
        // multiplies the upper partials' own decays, so they fade with tau / 3 and tau / 5: for a
        // tau of 0.45, 0.15 s and 0.09 s.
        return (std::sin(kTwoPi * hz * t) +
                0.45 * std::sin(kTwoPi * hz * 2.76 * t) * decay(t, tau * 0.5) +
                0.25 * std::sin(kTwoPi * hz * 5.4 * t) * decay(t, tau * 0.25)) *
               ad(t, 0.002, tau);
    });
}

// A: boing, a spring that wobbles and settles.
Sound boing(int rate, Rng &)
{
    Osc a;
    return synth(0.9, rate, [&](double t, double dt) {
        // Starts at 240 Hz and settles at 180, with a 9 Hz wobble of up to 90 Hz dying away on the
        // way.
        const double hz =
            180 + 90 * std::sin(kTwoPi * 9 * t) * decay(t, 0.35) + 60 * decay(t, 0.05);
        return a.sine(hz, dt) * ad(t, 0.003, 0.3);
    });
}

// B: bubble, a quick upward blip.
Sound bubble(int rate, Rng &)
{
    Osc a;
    return synth(0.25, rate, [&](double t, double dt) {
        // The pitch reaches about 1815 Hz at 0.1 s, when the envelope is already down to some 6%.
        return a.sine(300 * std::exp(t * 18), dt) * ad(t, 0.004, 0.035);
    });
}

// C: cuckoo, two falling notes.
Sound cuckoo(int rate, Rng &)
{
    // The pan switches sides at 0.22 s, the length of the first note. That note has just ramped to
    // zero, so the jump is not heard; change both numbers together.
    return pan(chip(rate, {{76, 0.22}, {72, 0.3}}, 0.12, false),
               [](double t) { return t < 0.22 ? -0.4 : 0.4; });
}

// D: drip of water.
Sound drip(int rate, Rng &)
{
    Osc a;
    return synth(0.3, rate, [&](double t, double dt) {
        return a.sine(700 + 1500 * (1 - decay(t, 0.012)), dt) * ad(t, 0.001, 0.04);
    });
}

// E: siren, up and down twice.
Sound siren(int rate, Rng &)
{
    Osc a;
    return synth(1.3, rate, [&](double t, double dt) {
        // The quarter-turn offset starts the sweep at its lowest pitch, 450 Hz, and 1.6 cycles a
        // second over 1.3 s gives two climbs to 950 Hz.
        const double hz = 700 + 250 * std::sin(kTwoPi * 1.6 * t - std::numbers::pi / 2);
        return 0.7 * a.sawWave(hz, dt) * ad(t, 0.03, 0.8);
    });
}

// F: frog, a croak of quick pulses.
Sound frog(int rate, Rng &)
{
    Osc a;
    Biquad bp(Biquad::Kind::BandPass, 700, 2, rate);
    return synth(0.45, rate, [&](double t, double dt) {
        // Runs from 0 to 1, 28 times a second; squaring it below narrows the pulses, so a
        // half-open 0.5 becomes 0.25.
        const double pulses = 0.5 + 0.5 * std::sin(kTwoPi * 28 * t);
        return bp(a.sawWave(110, dt)) * pulses * pulses * ad(t, 0.02, 0.15) * 3;
    });
}

// G: gong, low and shimmering.
Sound gong(int rate, Rng &)
{
    return synth(3.0, rate, [&](double t, double) {
        const std::array<std::pair<double, double>, 5> modes{
            {{110, 1.0}, {182, 0.6}, {247, 0.5}, {331, 0.35}, {467, 0.25}}};
        double x = 0;
        for (auto [hz, amp] : modes) {
            // The wobble scales t itself, so its pitch swing widens as the gong rings. Higher
            // modes die sooner: 1.2 s at 110 Hz against about 0.51 s at 467 Hz.
            x += amp * std::sin(kTwoPi * hz * t * (1 + 0.002 * std::sin(kTwoPi * 3 * t))) *
                 decay(t, 0.9 * 110 / hz + 0.3);
        }
        return x * ad(t, 0.01, 2.0);
    });
}

// H: toy horn, honk honk.
Sound toyHorn(int rate, Rng &)
{
    Osc a;
    Osc b;
    Biquad bp(Biquad::Kind::BandPass, 900, 1.2, rate);
    return synth(0.55, rate, [&](double t, double dt) {
        // Two honks, each faded in and out over 5 ms.
        auto honk = [](double u, double len) {
            return std::clamp(std::min(u, len - u) / 0.005, 0.0, 1.0);
        };
        // Outside a honk the smaller distance is negative and clamps to 0, so the gate is open
        // from 0 to 0.18 s and from 0.26 to 0.5 s. The oscillators run on through the gap.
        const double gate = honk(t, 0.18) + honk(t - 0.26, 0.24);
        return bp(a.squareWave(330, dt) + b.squareWave(415, dt)) * gate * 1.5;
    });
}

// I: ice, a glassy ting.
Sound ice(int rate, Rng &)
{
    return bell(rate, 2093, 0.45, 1.6);
}

// J: jump, a rising chiptune sweep.
Sound jump(int rate, Rng &)
{
    Osc a;
    return synth(0.3, rate, [&](double t, double dt) {
        return 0.6 * a.squareWave(220 * std::exp(t * 6), dt) * ad(t, 0.002, 0.12);
    });
}

// K: coin, two bright notes.
Sound coin(int rate, Rng &)
{
    return chip(rate, {{83, 0.07}, {88, 0.3}}, 0.15, true);
}

// L: laser, a falling sawtooth.
Sound laser(int rate, Rng &)
{
    Osc a;
    Biquad lp(Biquad::Kind::LowPass, 5000, 0.8, rate);
    return synth(0.4, rate, [&](double t, double dt) {
        return lp(a.sawWave(100 + 1800 * decay(t, 0.08), dt)) * ad(t, 0.002, 0.15);
    });
}

// M: music box, a little arpeggio.
Sound musicBox(int rate, Rng &)
{
    // The pan drifts right from -0.6, is near the centre when the last note starts at 0.48 s, and
    // is clamped by pan once it passes 1 in the ring-out.
    return pan(chip(rate, {{72, 0.12}, {76, 0.12}, {79, 0.12}, {84, 0.12}, {88, 0.4}}, 0.35, false),
               [](double t) { return -0.6 + t * 1.4; });
}

// N: slide whistle up.
Sound slideUp(int rate, Rng &)
{
    Osc a;
    return synth(0.7, rate, [&](double t, double dt) {
        // Two octaves in 0.6 s, from 500 to 2000 Hz, and still climbing in the last 0.1 s, with a
        // 1% vibrato on top.
        const double hz = 500 * std::pow(4.0, t / 0.6) * (1 + 0.01 * std::sin(kTwoPi * 6 * t));
        return a.sine(hz, dt) * ad(t, 0.05, 0.5);
    });
}

// O: slide whistle down, oops.
Sound slideDown(int rate, Rng &)
{
    Osc a;
    return synth(0.7, rate, [&](double t, double dt) {
        const double hz = 2000 * std::pow(0.25, t / 0.6) * (1 + 0.01 * std::sin(kTwoPi * 6 * t));
        return a.sine(hz, dt) * ad(t, 0.03, 0.45);
    });
}

// P: pop of a cork.
Sound cork(int rate, Rng &rng)
{
    Osc a;
    Biquad bp(Biquad::Kind::BandPass, 1400, 1.5, rate);
    return synth(0.2, rate, [&](double t, double dt) {
        // A tone dropping from 750 towards 250 Hz, plus a burst of filtered noise that is gone
        // within milliseconds.
        return a.sine(500 * decay(t, 0.02) + 250, dt) * ad(t, 0.001, 0.025) +
               bp(rng.bipolar()) * decay(t, 0.004) * 0.8;
    });
}

// Q: quack, twice.
Sound quack(int rate, Rng &)
{
    Osc a;
    Biquad formant(Biquad::Kind::BandPass, 1000, 3, rate);
    return synth(0.5, rate, [&](double t, double dt) {
        // Restarts the time for the second quack. The jump at 0.22 s falls in the silence between
        // 0.2 and 0.24 s, where both gates are 0.
        const double local = t < 0.22 ? t : t - 0.24;
        auto part = [](double u, double len) {
            return std::clamp(std::min(u, len - u) / 0.006, 0.0, 1.0);
        };
        const double env = (part(t, 0.2) + part(t - 0.24, 0.22)) * ad(local, 0.01, 0.09);
        return formant(a.sawWave(240 - 60 * local, dt)) * env * 4;
    });
}

// R: robot, stepped beeps.
Sound robot(int rate, Rng &rng)
{
    std::vector<std::pair<int, double>> notes;
    for (int i = 0; i < 7; ++i) {
        // Random notes from 60 to 83, drawn before synthesis starts; the seed from funSound makes
        // them the same on each run.
        notes.emplace_back(60 + static_cast<int>(rng.next() % 24), 0.07);
    }
    return pan(chip(rate, notes, 0.06, true),
               [](double t) { return std::sin(kTwoPi * 2 * t) * 0.5; });
}

// S: sparkle, a cascade of tiny bells.
Sound sparkle(int rate, Rng &rng)
{
    std::array<double, 9> at{};
    std::array<double, 9> hz{};
    for (std::size_t i = 0; i < at.size(); ++i) {
        // The jitter stays under 0.02 s and the spacing is 0.06 s, so the bells keep their order.
        // Each pass draws the time before the pitch; swapping the draws would change the sound.
        at[i] = 0.06 * static_cast<double>(i) + 0.02 * rng.unit();
        hz[i] = noteHz(84 + static_cast<int>(rng.next() % 14));
    }
    return pan(synth(1.2, rate,
                     [&](double t, double) {
                         double x = 0;
                         for (std::size_t i = 0; i < at.size(); ++i) {
                             // Bells yet to start must be skipped: for negative times ad swings
                             // between 0 and 1 instead of staying silent.
                             if (t >= at[i]) {
                                 x += std::sin(kTwoPi * hz[i] * (t - at[i])) *
                                      ad(t - at[i], 0.001, 0.12);
                             }
                         }
                         return x;
                     }),
               [](double t) { return 0.8 - 1.6 * t; });
}

// T: tick-tock.
Sound tickTock(int rate, Rng &)
{
    return synth(0.45, rate, [&](double t, double) {
        const double tick = std::sin(kTwoPi * 1900 * t) * decay(t, 0.012);
        // Without the test, decay would grow backwards in time, to about 17 million at t = 0.
        const double tock =
            t >= 0.25 ? std::sin(kTwoPi * 1250 * (t - 0.25)) * decay(t - 0.25, 0.015) : 0.0;
        return tick + tock;
    });
}

// U: UFO, a warbling hover that drifts across.
Sound ufo(int rate, Rng &)
{
    Osc a;
    return pan(synth(1.4, rate,
                     [&](double t, double dt) {
                         const double hz = 600 + 180 * std::sin(kTwoPi * 7 * t) + 200 * t;
                         return a.sine(hz, dt) * ad(t, 0.1, 1.0);
                     }),
               [](double t) { return -0.8 + 1.2 * t; });
}

// V: vroom, a toy engine revving.
Sound vroom(int rate, Rng &)
{
    Osc a;
    Biquad lp(Biquad::Kind::LowPass, 1200, 0.9, rate);
    return synth(1.0, rate, [&](double t, double dt) {
        // Revs from 55 up to 125 Hz at 0.4 s and back by 0.8 s; min then holds it at 55 rather
        // than letting the sine go negative.
        const double hz = 55 + 70 * std::sin(std::numbers::pi * std::min(t / 0.8, 1.0));
        return lp(a.sawWave(hz * (1 + 0.05 * std::sin(kTwoPi * 30 * t)), dt)) * ad(t, 0.04, 0.5);
    });
}

// W: whoosh, wind sweeping by.
Sound whoosh(int rate, Rng &rng)
{
    std::vector<Biquad> sweep;
    for (int i = 0; i < 40; ++i) {
        // Forty bands, each 8% above the last, from 300 to about 6030 Hz.
        sweep.emplace_back(Biquad::Kind::BandPass, 300 * std::pow(1.08, i), 2.5, rate);
    }
    return pan(synth(0.9, rate,
                     [&](double t, double) {
                         // Climbs from band 0 to the top at 0.45 s and returns. The level below
                         // follows the same half sine and the pan crosses the centre then, so the
                         // sound is loudest and brightest as it passes.
                         const auto idx = static_cast<std::size_t>(
                             std::min(39.0, 39.0 * std::sin(std::numbers::pi * t / 0.9)));
                         const double n = rng.bipolar();
                         double y = 0;
                         for (std::size_t i = 0; i < sweep.size(); ++i) {
                             // All bands run on each sample though one is heard, so a band's
                             // filter history is current when the sweep reaches it.
                             const double v = sweep[i](n);
                             if (i == idx) {
                                 y = v;
                             }
                         }
                         return y * std::sin(std::numbers::pi * t / 0.9);
                     }),
               [](double t) { return -1 + 2 * t / 0.9; });
}

// X: xylophone run up the scale.
Sound xylophoneRun(int rate, Rng &)
{
    std::vector<std::pair<int, double>> notes{{72, 0.06}, {74, 0.06}, {76, 0.06},
                                              {79, 0.06}, {81, 0.06}, {84, 0.35}};
    return chip(rate, notes, 0.25, false);
}

// Y: yay! a little fanfare.
Sound fanfare(int rate, Rng &)
{
    return chip(rate, {{67, 0.1}, {72, 0.1}, {76, 0.1}, {79, 0.18}, {76, 0.1}, {79, 0.5}}, 0.3,
                true);
}

// Z: zip, a quick rising noise.
Sound zip(int rate, Rng &rng)
{
    std::vector<Biquad> bands;
    for (int i = 0; i < 24; ++i) {
        bands.emplace_back(Biquad::Kind::BandPass, 400 * std::pow(1.12, i), 3, rate);
    }
    return synth(0.35, rate, [&](double t, double) {
        // Reaches the top band at 0.25 s and stays there. At 0.1 s the index is 9.2, cut to 9, a
        // band near 1110 Hz.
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

} // namespace

Sound funSound(char letter, int rate)
{
    // One maker per letter, each with its own noise, seeded by the letter.
    using Maker = Sound (*)(int rate, Rng &rng);
    // Indexed by letter - 'A', so the order matters: 'C' picks entry 2, cuckoo.
    static constexpr std::array<Maker, 26> kMakers{
        boing,   bubble,   cuckoo, drip,     siren,   frog,         gong,    toyHorn, ice,
        jump,    coin,     laser,  musicBox, slideUp, slideDown,    cork,    quack,   robot,
        sparkle, tickTock, ufo,    vroom,    whoosh,  xylophoneRun, fanfare, zip};
    // Must come before the table lookup, which has entries for A to Z only.
    if (letter < 'A' || letter > 'Z') {
        return Sound{};
    }
    // A fresh generator per call keeps a letter's noise independent of which sounds were made
    // before it; 'A' seeds with 0x2041.
    Rng rng(0x2000 + static_cast<std::uint64_t>(letter));
    return kMakers[static_cast<std::size_t>(letter - 'A')](rate, rng);
}

} // namespace zumbo::demo
