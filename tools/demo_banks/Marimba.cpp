#include "Marimba.h"

#include <array>

namespace zumbo::demo {

std::vector<Note> marimbaNotes()
{
    // C major pentatonic steps from C.
    constexpr std::array<int, 5> steps{0, 2, 4, 7, 9};
    auto run = [&](const char *row, int fromMidi) {
        std::vector<Note> notes;
        for (int i = 0; row[i] != '\0'; ++i) {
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

Sound mallet(int midi, std::uint64_t seed)
{
    const double f = noteHz(midi);
    const bool xylophone = midi >= 72;
    // Tuned bars: a marimba's second mode sits two octaves up, a xylophone's
    // a twelfth up.
    const std::array<std::pair<double, double>, 3> modes =
        xylophone ? std::array<std::pair<double, double>, 3>{{{1.0, 1.0}, {3.0, 0.35}, {6.0, 0.1}}}
                  : std::array<std::pair<double, double>, 3>{{{1.0, 1.0}, {4.0, 0.3}, {9.9, 0.06}}};
    const double tau = std::clamp((xylophone ? 0.3 : 0.5) * std::sqrt(262.0 / f), 0.12, 0.6);
    Rng rng(seed);
    Biquad knock(Biquad::Kind::LowPass, 2.5 * f, 0.7, kWavRate);
    Sound s = makeMono(tau * 5, kWavRate, [&](double t) {
        double x = 0;
        for (auto [ratio, amp] : modes) {
            if (f * ratio > 0.45 * kWavRate) {
                continue;
            }
            x += amp * std::sin(kTwoPi * f * ratio * t) * ad(t, 0.0015, tau / (ratio * 0.7 + 0.3));
        }
        return x + knock(rng.bipolar()) * decay(t, 0.003) * 0.3;
    });
    // Low bars a little to the left, high ones to the right, like a real instrument.
    const double where = std::clamp((midi - 66) / 30.0, -0.6, 0.6);
    return pan(std::move(s), [where](double) { return where; });
}

} // namespace zumbo::demo
