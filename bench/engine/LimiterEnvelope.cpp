// The limiter on its hard case (a quiet tone under a burst of 25 full-scale
// square waves), rendered offline: figures for the limiter in the engine and
// for the one it replaced, and the gain envelope of both as data and a
// gnuplot script.
//
//   zumbo_limiter_bench [--out DIR]   (writes DIR/limiter_burst.{dat,gp})

#include "LimiterCase.h"
#include "support/ScratchDir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zumbo::engine::test;
namespace fs = std::filesystem;

namespace {

// The limiter the engine had before: instant attack to the frame's peak, and
// a 50 ms exponential release toward unity, frame by frame.
std::vector<float> formerLimiter(const std::vector<float> &dry)
{
    // After 0.05 * kRate frames the remaining gain reduction has shrunk to 1/e, about 37 %, of
    // what it was.
    const float release = std::exp(-1.0f / (0.05f * BurstCase::kRate));
    std::vector<float> out(dry.size());
    float g = 1.0f;
    // The bound needs both samples of a stereo pair, so a stray last sample stays 0 and empty
    // input gives empty output.
    for (std::size_t f = 0; 2 * f + 1 < dry.size(); ++f) {
        const float peak = std::max(std::fabs(dry[2 * f]), std::fabs(dry[2 * f + 1]));
        // Release comes first, so the peak is tested against the gain this frame would really get.
        // With g near 1, a peak of 25 drops it to 0.04 (about -28 dB) at once; later quiet frames
        // let it creep back toward 1.
        g = 1.0f - (1.0f - g) * release;
        if (peak * g > 1.0f) {
            g = 1.0f / peak;
        }
        // 1 / peak times the peak can round to slightly more than 1, which the clamp cuts off.
        out[2 * f] = std::clamp(dry[2 * f] * g, -1.0f, 1.0f);
        out[2 * f + 1] = std::clamp(dry[2 * f + 1] * g, -1.0f, 1.0f);
    }
    return out;
}

void metric(const std::string &name, double value, const char *unit)
{
    std::printf("metric %s value=%.4g unit=%s\n", name.c_str(), value, unit);
}

// The suffix keeps the two limiters' metric names apart: empty for the engine's, "_former" for the
// old one.
void report(const char *suffix, const EnvelopeFigures &f)
{
    metric(std::string("limiter_max_step_db_5ms") + suffix, f.maxStepDb, "dB");
    metric(std::string("limiter_min_gain_db") + suffix, f.minGainDb, "dB");
    metric(std::string("limiter_recovery_ms") + suffix, f.recoveryMs, "ms");
}

} // namespace

int main(int argc, char **argv)
{
    fs::path out = ".";
    // The last --out wins; one without a value after it is ignored, as are unknown arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        }
    }
    BurstRender render;
    {
        // The scratch directory lives only for this block; everything after it works from the
        // samples held in `render`.
        const zumbo::test::ScratchDir scratch("zumbo-limiter");
        render = renderBurst(scratch.path());
    }
    if (render.out.empty()) {
        std::fprintf(stderr, "the burst case did not render\n");
        return 1;
    }
    float peak = 0.0f;
    for (const float x : render.out) {
        peak = std::max(peak, std::fabs(x));
    }
    const std::vector<double> now = gainEnvelopeDb(render.out, render.dry);
    // Both envelopes are taken against the same dry signal, so they differ only by the limiter
    // applied.
    const std::vector<double> before = gainEnvelopeDb(formerLimiter(render.dry), render.dry);
    report("", envelopeFigures(now));
    report("_former", envelopeFigures(before));
    metric("limiter_output_peak", peak, "FS");

    fs::create_directories(out);
    const fs::path dat = out / "limiter_burst.dat";
    std::ofstream data(dat);
    data << "# ms_from_burst_start gain_db_engine gain_db_former\n";
    // Milliseconds covered by one envelope point. Subtracting the burst's start below puts 0 at
    // its onset and gives earlier points negative times.
    const double step = 1000.0 * BurstCase::kEnvelopeFrames / BurstCase::kRate;
    for (std::size_t i = 0; i < now.size() && i < before.size(); ++i) {
        data << static_cast<double>(i) * step - 1000.0 * BurstCase::kBurstStart << ' ' << now[i]
             << ' ' << before[i] << '\n';
    }
    // Column 3 (former) is plotted first so that column 2 (engine) is drawn over it. The paths go
    // in as built from --out, so with a relative DIR gnuplot must run from the same working
    // directory as this program.
    std::ofstream gp(out / "limiter_burst.gp");
    gp << "set terminal pngcairo size 1000,500 font 'sans,11'\n"
       << "set output '" << (out / "limiter_burst.png").string() << "'\n"
       << "set title 'Limiter gain: 200 Hz tone at -26 dBFS under 25 full-scale square waves "
          "(burst 0 to "
       << 1000.0 * BurstCase::kBurstLength << " ms)'\n"
       << "set xlabel 'ms from the start of the burst'\n"
       << "set ylabel 'gain (dB)'\n"
       << "set grid\nset key bottom right\n"
       << "set xrange [-50:" << 1000.0 * (BurstCase::kBurstLength + 0.45) << "]\n"
       << "set yrange [-40:3]\n"
       << "set arrow 1 from " << 1000.0 * BurstCase::kBurstLength << ", graph 0 to "
       << 1000.0 * BurstCase::kBurstLength << ", graph 1 nohead dashtype 2 lc rgb '#888888'\n"
       << "plot '" << dat.string()
       << "' using 1:3 with lines lw 1.5 lc rgb '#d62728' title 'former limiter', \\\n"
       << "     '' using 1:2 with lines lw 2.5 lc rgb '#1f77b4' title 'limiter now'\n";
    std::printf("# plot: gnuplot %s\n", (out / "limiter_burst.gp").c_str());
    return 0;
}
