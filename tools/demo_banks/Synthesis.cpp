/*
 * Turns functions of time into sample buffers and finishes them. makeMono samples a function into
 * two equal channels, pan reweights them over time, and finish filters, trims, fades and scales
 * them in place. The wave and envelope helpers hold no state, so callers keep phase and time.
 * finish belongs last, since later changes would undo its fades and peak level.
 */
#include "Synthesis.h"

namespace zumbo::demo {

double square(double phase, double freq, double rate)
{
    double sum = 0;
    // Harmonics stop below 0.45 of the rate: 330 Hz at 48000 ends at k = 65 (21450 Hz). freq must
    // be positive, or the limit is never reached.
    for (int k = 1; k * freq < 0.45 * rate; k += 2) {
        sum += std::sin(k * phase) / k;
    }
    return sum * (4.0 / std::numbers::pi);
}

double saw(double phase, double freq, double rate)
{
    double sum = 0;
    for (int k = 1; k * freq < 0.45 * rate; ++k) {
        // The alternating sign makes the wave rise through zero at phase 0 and jump at pi.
        sum += ((k % 2) ? 1.0 : -1.0) * std::sin(k * phase) / k;
    }
    return sum * (2.0 / std::numbers::pi);
}

double decay(double t, double tau)
{
    return std::exp(-t / tau);
}

double ad(double t, double rise, double tau)
{
    // Both branches give 1 at t = rise, so the envelope has no step there.
    if (t < rise) {
        return 0.5 - 0.5 * std::cos(std::numbers::pi * t / rise);
    }
    return std::exp(-(t - rise) / tau);
}

double drive(double x, double gain)
{
    // Dividing by tanh(gain) keeps an input of 1 at 1; gain must not be zero.
    return std::tanh(gain * x) / std::tanh(gain);
}

double noteHz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

Sound makeMono(double seconds, int rate, const std::function<double(double)> &f)
{
    Sound s;
    s.rate = rate;
    // A part frame is dropped: 0.25 s at 22050 gives 5512. f is called once per frame in time
    // order, which stateful callers rely on.
    const auto n = static_cast<std::size_t>(seconds * rate);
    s.left.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.left[i] = f(static_cast<double>(i) / rate);
    }
    s.right = s.left;
    return s;
}

Sound pan(Sound s, const std::function<double(double)> &where)
{
    s.stereo = true;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        const double p = std::clamp(where(static_cast<double>(i) / s.rate), -1.0, 1.0);
        // The centre gives pi/4, where both gains are 1; hard left gives 1.414 and 0.
        const double angle = (p + 1) * std::numbers::pi / 4; // constant power
        const double x = s.left[i];
        s.left[i] = x * std::cos(angle) * std::numbers::sqrt2;
        s.right[i] = x * std::sin(angle) * std::numbers::sqrt2;
    }
    return s;
}

namespace {

// Removes DC and rumble below 20 Hz that would waste headroom.
void dcBlock(std::vector<double> &v, int rate)
{
    Biquad hp(Biquad::Kind::HighPass, 20, 0.707, rate);
    for (double &x : v) {
        x = hp(x);
    }
}

double peakOf(const Sound &s)
{
    double p = 0;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        p = std::max({p, std::abs(s.left[i]), std::abs(s.right[i])});
    }
    return p;
}

} // namespace

void finish(Sound &s, double peakDb, double fadeInMs, double fadeOutMs)
{
    dcBlock(s.left, s.rate);
    dcBlock(s.right, s.rate);
    const double p = peakOf(s);
    // Silent or empty sounds leave here, before a division by their zero peak.
    if (p <= 0) {
        return;
    }
    const double floor = p * std::pow(10.0, -66.0 / 20.0);
    std::size_t end = s.frames();
    while (end > 0 && std::abs(s.left[end - 1]) < floor && std::abs(s.right[end - 1]) < floor) {
        --end;
    }
    auto fadeOut = static_cast<std::size_t>(fadeOutMs * 0.001 * s.rate);
    end = std::min(s.frames(), end + fadeOut);
    s.left.resize(end);
    s.right.resize(end);
    // A sound still ringing when its time is up is let go gently over its
    // last quarter rather than cut.
    double tail = 0;
    for (std::size_t i = end - std::min(end, fadeOut); i < end; ++i) {
        tail = std::max({tail, std::abs(s.left[i]), std::abs(s.right[i])});
    }
    if (tail > p * std::pow(10.0, -50.0 / 20.0)) {
        fadeOut = std::max(fadeOut, end / 4);
    }

    // At least one frame, so the division below is never by zero.
    const auto fadeIn =
        std::max<std::size_t>(1, static_cast<std::size_t>(fadeInMs * 0.001 * s.rate));
    for (std::size_t i = 0; i < std::min(fadeIn, end); ++i) {
        const double g = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(fadeIn));
        s.left[i] *= g;
        s.right[i] *= g;
    }
    for (std::size_t i = 0; i < std::min(fadeOut, end); ++i) {
        const double g = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(fadeOut));
        s.left[end - 1 - i] *= g;
        s.right[end - 1 - i] *= g;
    }
    // The peak is measured again because trimming and fades may have lowered it.
    const double gain = std::pow(10.0, peakDb / 20.0) / peakOf(s);
    for (std::size_t i = 0; i < end; ++i) {
        s.left[i] *= gain;
        s.right[i] *= gain;
    }
}

} // namespace zumbo::demo
