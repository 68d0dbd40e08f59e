/*
 * Turns the raw results of the runs into console lines, a Markdown report and the input for a
 * gnuplot chart. writeReport reduces each side of each figure to a Summary, joins the two in a Row
 * with their ratio, and then prints and writes the same rows, so console and report cannot
 * disagree. Two extra figures about our side alone, the switch gap in periods and the bank load
 * over its bound, are worked out from the individual runs. writePlotData is independent of this:
 * it reads callback times from files and writes a histogram with the script that draws it.
 */
#include "Report.h"

#include "Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <thread>

namespace zumbo::bench {
namespace {

namespace fs = std::filesystem;

// One side of one figure, in one of three states: runs 0 means not run, runs above 0 without a
// value means failed, and a value means that every run delivered the key.
struct Summary
{
    std::optional<double> value; // median over runs; empty = failed
    std::string error;
    int runs = 0;
    std::vector<double> all;
};

// A side that failed any run fails the figure: a median of the runs that
// happened to work would hide it.
Summary summarise(const std::vector<RunResult> &runs, const std::string &key)
{
    Summary s;
    // Set before any early return, so that shown can tell a failed side from one that was not run.
    s.runs = static_cast<int>(runs.size());
    for (const RunResult &r : runs) {
        if (!r.error.empty()) {
            // The first failure ends the scan. Values of earlier runs stay in all, so readers must
            // test value before they use all.
            s.error = r.error;
            return s;
        }
        const auto it = r.values.find(key);
        if (it == r.values.end()) {
            s.error = "no " + key + " in its result";
            return s;
        }
        s.all.push_back(it->second);
    }
    // With no runs at all, value stays empty and median is not asked for the middle of nothing.
    if (!s.all.empty()) {
        s.value = median(s.all);
    }
    return s;
}

// Four significant digits below 1000 and whole numbers from there on, since %.4g would turn 12345
// into exponent form. So 12.3456 becomes 12.35 and 1234.56 becomes 1235.
std::string number(double v)
{
    char text[64];
    if (std::fabs(v) >= 1000.0) {
        std::snprintf(text, sizeof text, "%.0f", v);
    } else {
        std::snprintf(text, sizeof text, "%.4g", v);
    }
    return text;
}

std::string shown(const Summary &s)
{
    // Must come before the test of value, which is empty in this case too and would report a side
    // that was left out as FAILED.
    if (s.runs == 0) {
        return "not-run";
    }
    return s.value ? number(*s.value) : "FAILED";
}

// Peer over ours, so 6 ms against our 2 ms gives 3. There is no ratio if either side lacks a
// value, or if ours is zero or below, where the division would be meaningless.
std::optional<double> ratioOf(const Summary &ours, const Summary &peer)
{
    if (!ours.value || !peer.value || *ours.value <= 0.0) {
        return std::nullopt;
    }
    return *peer.value / *ours.value;
}

} // namespace

// Needs a results entry for every job that a figure names, as well as for gap_default and load,
// which are read directly below. The directory out must already exist, because opening a file in
// it does not create it.
void writeReport(const fs::path &out, const std::vector<Job> &jobs, const Results &results,
                 const std::map<std::string, int> &repeated, int attempts,
                 const std::string &peerVersion, const std::string &loadBefore,
                 const std::string &loadAfter)
{
    // Points into the static figure lists and the caller's jobs instead of copying them; both
    // outlive the rows, which are gone when writeReport returns.
    struct Row
    {
        const Figure *figure;
        Summary ours, peer;
        std::optional<double> ratio;
        const Job *job;
    };
    // The match is dereferenced without a test for the end, so every id asked for has to be in
    // jobs.
    auto jobOf = [&jobs](const std::string &id) {
        return &*std::find_if(jobs.begin(), jobs.end(), [&id](const Job &j) { return j.id == id; });
    };
    // The ratio is filled in last because it needs both finished summaries.
    auto rowOf = [&](const Figure &f) {
        const auto &[ours, peer] = results.at(f.job);
        Row row{&f, summarise(ours, f.key), summarise(peer, f.key), std::nullopt, jobOf(f.job)};
        row.ratio = ratioOf(row.ours, row.peer);
        return row;
    };
    auto ratioText = [](const Row &row) { return row.ratio ? number(*row.ratio) : "n/a"; };

    std::vector<Row> rows, extra;
    for (const Figure &f : figures()) {
        rows.push_back(rowOf(f));
    }
    for (const Figure &f : supplements()) {
        extra.push_back(rowOf(f));
    }

    for (const Row &row : rows) {
        std::printf("# %s: %s; median of %d runs per side; driver %s; ours: %s; peer: %s\n",
                    row.figure->name.c_str(), row.figure->what.c_str(), row.job->runs,
                    row.job->driver.c_str(), row.job->ours.setup.c_str(),
                    row.job->peer.setup.c_str());
        // Walks both sides with one body; comparing the address with row.ours tells which side is
        // at hand.
        for (const auto *s : {&row.ours, &row.peer}) {
            if (!s->value) {
                std::printf("# %s failed %s: %s\n", s == &row.ours ? "ours" : "peer",
                            row.figure->name.c_str(), s->error.c_str());
            }
        }
        // Fixed key=value fields, with not-run, FAILED or n/a in place of a number, so that each
        // line keeps the same fields whatever happened.
        std::printf("metric %s ours=%s peer=%s unit=%s ratio=%s\n", row.figure->name.c_str(),
                    shown(row.ours).c_str(), shown(row.peer).c_str(), row.figure->unit.c_str(),
                    ratioText(row).c_str());
    }
    for (const Row &row : extra) {
        std::printf("info %s ours=%s peer=%s unit=%s ratio=%s runs=%d\n", row.figure->name.c_str(),
                    shown(row.ours).c_str(), shown(row.peer).c_str(), row.figure->unit.c_str(),
                    ratioText(row).c_str(), row.job->runs);
    }

    // Our switch gap in periods of our own device: the driver's normal
    // cadence replaced by the nominal period, plus the gap's excess over that
    // cadence (the dummy driver sleeps whole milliseconds, 2 ms for 2.9).
    std::vector<double> gapPeriods;
    {
        // All or nothing, as in summarise: one failed run, or one without gap_ms, drops the whole
        // figure instead of leaving a median over fewer runs.
        bool complete = true;
        for (const RunResult &r : results.at("gap_default").first) {
            if (!r.error.empty() || r.values.count("gap_ms") == 0) {
                complete = false;
                break;
            }
            // The period is in frames and 44.1 frames last one millisecond, so 128 frames are
            // about 2.9 ms.
            const double periodMs = r.values.at("period") / 44.1;
            // Only the part of the gap beyond the steady cadence counts, and never less than
            // nothing. A gap of 2.5 ms against a steady 2 ms leaves 0.5 ms, which gives (2.9 +
            // 0.5) / 2.9, or about 1.17 periods; a gap no longer than the steady one gives exactly
            // 1.
            const double excess =
                std::max(0.0, r.values.at("gap_ms") - r.values.at("steady_gap_ms"));
            gapPeriods.push_back((periodMs + excess) / periodMs);
        }
        if (!complete) {
            gapPeriods.clear();
        }
        // Also guards max_element, whose result may not be dereferenced for an empty vector.
        if (!gapPeriods.empty()) {
            std::printf("info switch_gap_periods_ours median=%s worst=%s goal=1.2 runs=%zu\n",
                        number(median(gapPeriods)).c_str(),
                        number(*std::max_element(gapPeriods.begin(), gapPeriods.end())).c_str(),
                        gapPeriods.size());
        }
    }

    // Our bank load against its own bound on the cores it ran on (a ratio
    // to the one-threaded peer grows with the core count and says little).
    struct BoundRun
    {
        // Keeps the numbers of one run together, so that the run chosen below can be shown with
        // its own bound and decode times.
        double over = 0.0, bound = 0.0, slowest = 0.0, total = 0.0, cores = 0.0;
    };
    std::vector<BoundRun> boundRuns;
    for (const RunResult &r : results.at("load").first) {
        // Again a single bad run discards the figure. Only over_bound is tested, so a run that
        // reports it must report the other four keys as well.
        if (!r.error.empty() || r.values.count("over_bound") == 0) {
            boundRuns.clear();
            break;
        }
        boundRuns.push_back({r.values.at("over_bound"), r.values.at("bound_ms"),
                             r.values.at("decode_slowest_ms"), r.values.at("decode_total_ms"),
                             r.values.at("cores")});
    }
    std::optional<BoundRun> boundMid;
    if (!boundRuns.empty()) {
        // Sorts whole runs by over instead of taking a median per column, which could mix numbers
        // from different runs.
        std::vector<BoundRun> sorted = boundRuns;
        std::sort(sorted.begin(), sorted.end(),
                  [](const BoundRun &a, const BoundRun &b) { return a.over < b.over; });
        // With 5 runs this is index 2, the true middle; with 4 it is also index 2, the upper of
        // the two middle runs, with no averaging.
        boundMid = sorted[sorted.size() / 2];
        std::printf("info bank_load_over_bound_ours median=%s bound_ms=%s slowest_file_ms=%s "
                    "decode_total_ms=%s cores=%s goal=1.25 runs=%zu\n",
                    number(boundMid->over).c_str(), number(boundMid->bound).c_str(),
                    number(boundMid->slowest).c_str(), number(boundMid->total).c_str(),
                    number(boundMid->cores).c_str(), boundRuns.size());
    }

    std::printf("# load average after: %s\n", loadAfter.c_str());

    // The report.
    std::ofstream md(out / "report.md");
    char when[64];
    const std::time_t now = std::time(nullptr);
    // gmtime makes the UTC in the format true whatever the machine's time zone.
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    md << "# Zumbo engine vs SDL_mixer " << peerVersion << "\n\n"
       << "Measured " << when << " by `scripts/bench` on " << std::thread::hardware_concurrency()
       << " hardware threads (load average " << loadBefore << " before, " << loadAfter
       << " after; real-time figures move with the machine's other work). Both sides load the same "
          "26 generated files (2 s each: WAV 16-bit "
          "44.1 kHz, WAV 24-bit 48 kHz, Ogg Vorbis, MP3; mono and stereo) and play through the "
          "same SDL audio driver. Each figure is the median of its runs, each run a fresh "
          "process; ratio = peer / ours, so above 1 means ours is better.\n\n"
       << "| figure | ours | SDL_mixer | unit | ratio | goal | met | runs |\n"
       << "|---|---:|---:|---|---:|---:|---|---:|\n";
    for (const Row &row : rows) {
        // Compares the unrounded ratio, so 2.9999 against a goal of 3 is printed as 3 and still
        // counts as missed. Without a ratio the table shows a dash, neither yes nor no.
        const bool met = row.ratio && *row.ratio >= row.figure->goal;
        md << "| `" << row.figure->name << "` | " << shown(row.ours) << " | " << shown(row.peer)
           << " | " << row.figure->unit << " | " << ratioText(row) << " | ≥ "
           << number(row.figure->goal) << " | " << (row.ratio ? (met ? "yes" : "**no**") : "—")
           << " | " << row.job->runs << " |\n";
    }
    if (!gapPeriods.empty()) {
        // Here smaller is better, so the test is the reverse of the one for the ratios. The limit
        // 1.2 also stands in the console line above and in the table text, and all of them have to
        // change together.
        const double mid = median(gapPeriods);
        const double worst = *std::max_element(gapPeriods.begin(), gapPeriods.end());
        md << "| our longest switch gap in periods of 128 frames, median run | " << number(mid)
           << " | | periods | | ≤ 1.2 | " << (mid <= 1.2 ? "yes" : "**no**") << " | "
           << gapPeriods.size() << " |\n"
           << "| the same, worst run | " << number(worst) << " | | periods | | ≤ 1.2 | "
           << (worst <= 1.2 ? "yes" : "**no**") << " | " << gapPeriods.size() << " |\n";
    }
    // The bound is the larger of two times: with a slowest file of 12 ms and 80 ms of decoding
    // over 4 cores it is 20 ms, not 12. The limit 1.25 is repeated in the info line above.
    if (boundMid) {
        md << "| our bank load over its bound (the larger of the slowest file's decode, "
           << number(boundMid->slowest) << " ms, and all " << number(boundMid->total)
           << " ms of decoding over " << number(boundMid->cores) << " cores), median run | "
           << number(boundMid->over) << " | | × " << number(boundMid->bound) << " ms | | ≤ 1.25 | "
           << (boundMid->over <= 1.25 ? "yes" : "**no**") << " | " << boundRuns.size() << " |\n";
    }
    md << "\nSupplementary figures:\n\n"
       << "| figure | ours | SDL_mixer | unit | ratio | runs |\n|---|---:|---:|---|---:|---:|\n";
    for (const Row &row : extra) {
        md << "| " << row.figure->what << " (`" << row.figure->name << "`) | " << shown(row.ours)
           << " | " << shown(row.peer) << " | " << row.figure->unit << " | " << ratioText(row)
           << " | " << row.job->runs << " |\n";
    }
    md << "\nEvery run, in the order run (ours | SDL_mixer):\n\n";
    // Tests value and not all, because a failed side may still hold the values of the runs before
    // the failure.
    auto listRuns = [](const Summary &sum) {
        std::string text;
        for (double v : sum.all) {
            text += (text.empty() ? "" : ", ") + number(v);
        }
        return sum.value ? text : std::string("—");
    };
    for (const Row &row : rows) {
        md << "- `" << row.figure->name << "`: " << listRuns(row.ours) << " | "
           << listRuns(row.peer) << "\n";
    }
    md << "\nHow each side ran:\n\n";
    // Goes over the jobs and not the rows, so each setup appears once even when several figures
    // share a job. An ours-only job has an empty peer setup, hence the fixed text.
    for (const Job &job : jobs) {
        md << "- `" << job.id << "` (driver " << job.driver << "): ours " << job.ours.setup
           << "; SDL_mixer " << (job.oursOnly ? std::string("not run") : job.peer.setup) << ".\n";
    }
    for (const Row &row : rows) {
        for (const auto *s : {&row.ours, &row.peer}) {
            if (!s->value) {
                md << "- **" << (s == &row.ours ? "ours" : "SDL_mixer") << " failed `"
                   << row.figure->name << "`**: " << s->error << "\n";
            }
        }
    }
    // This text is fixed and states numbers and calls that are set elsewhere, such as the 26
    // files, the 78 voices and the peer's chunk of 2048. Nothing ties it to them, so a change to a
    // case has to be carried over here by hand.
    md << "\nMethod:\n\n"
       << "- Callback time: ours between entering and leaving the engine's SDL callback (the "
          "bench links with `--wrap=SDL_OpenAudioDevice` to time the engine's own device); "
          "SDL_mixer between its `Mix_HookMusic` hook (documented as the first thing it runs when "
          "mixing) and its `Mix_SetPostMix` hook (documented as running after all mixing). Both "
          "render float32 stereo at 44100 Hz; the peer opens with `Mix_OpenAudioDevice` and no "
          "allowed changes, so the driver gets the same format from both.\n"
       << "- The mix script: 3 playbacks of each of the 26 pads at once (78), then every 0.5 s "
          "each pad again, which takes over its oldest playback (ours: `BASS_SampleGetChannel` "
          "with `BASS_SAMPLE_OVER_POS`; peer: `Mix_GroupAvailable` or else `Mix_GroupOldest`, "
          "then `Mix_PlayChannel`); samples last 2 s, so 78 sound throughout (checked at each "
          "retrigger: the peer's `Mix_Playing`; ours, `BASS_SampleGetChannel` with onlynew 1 "
          "gives 0 for every pad). 10 s of output per run.\n"
       << "- Worst callback and 99.9th percentile: a callback that runs longer than the "
          "audio the device still holds (at most a period here) leaves the device without "
          "samples, and that one overrun is heard as a click. So the maximum is what a user "
          "hears: each run's maximum is its worst moment. The 99.9th percentile (about the "
          "second slowest of the ~1700 callbacks of a run) says how close the ordinary tail "
          "comes to that; it moves less from run to run, so it is the steadier comparison, "
          "but a run whose maximum stays under the period glitches nowhere whatever its "
          "percentile, and one that goes over glitches once even if its percentile is low.\n"
       << "- Trigger latency: triggers of the probe A (a loud first frame, 10 ms, then "
          "silence) at random spacings of two periods and 15 ms plus up to a period or 10 ms "
          "(as many as fit in 6 s, at most 200 a run); the first audible output frame is found in what the "
          "callback produced. Time is counted on the output timeline: each buffer starts when "
          "its callback hands it over, the trigger's place is interpolated between the "
          "handovers around it (so the dummy driver's whole-millisecond sleeps do not bend the "
          "figure; the wall-clock figure is given too). The peer's default chunk is 2048 "
          "frames, the value its documentation calls often a reasonable default (SDL_mixer 2.6 "
          "has no MIX_DEFAULT_CHUNKSIZE); its frequency MIX_DEFAULT_FREQUENCY, 44100.\n"
       << "- Bank load bound (ours): after the timed switch, each of the 26 files is decoded "
          "alone on the main thread as the switch decodes it (`Bass::prepare`), fastest of 3 "
          "rounds; the bound is the larger of the slowest file and the sum over the cores the "
          "process may use (its affinity mask, so `taskset -c 0,1 scripts/bench` measures 2 "
          "cores). No schedule of whole files on those cores can end sooner.\n"
       << "- Switch gap: the longest pause between callback starts while the main thread, "
          "not the audio thread, replaces the bank during playback of 78 voices: ours "
          "`SoundBankStore::switchbank`, the peer 26 `Mix_LoadWAV` then 26 `Mix_FreeChunk` of "
          "the old chunks.\n"
       << "- Stored bytes: the growth of the heap in use (glibc `mallinfo2`, all arenas, "
          "mmapped blocks included) while the 12 stereo files after the first are loaded, per "
          "second of audio. The peer stores in its device format; the main figure opens it in "
          "its default 16-bit format, its best case.\n"
       << "- A side that fails any run of a figure shows FAILED, with the reason above. A run "
          "of the unpaced mix whose trigger thread fell behind the stream measured fewer "
          "voices and is repeated (up to " << attempts << " tries); repeated here: "
       << (repeated.empty() ? std::string("none") : [&repeated] {
              // Called on the spot to build the list inside the stream expression; mix repeated
              // twice and load once reads as "load 1, mix 2", since the map is sorted by id.
              std::string text;
              for (const auto &[id, n] : repeated) {
                  text += (text.empty() ? "" : ", ") + id + " " + std::to_string(n);
              }
              return text;
          }())
       << ".\n"
       << "\n![callback time at 78 voices](callback_78.png)\n";
    // The picture linked at the end is not made here; it is the output of the script that
    // writePlotData writes, so that script has to be run with gnuplot for the link to work.
    md.close();
}

// The files hold callback times in microseconds, separated by white space, and periodUs is the
// length of one period in the same unit. The files of a side are pooled, so a run with more
// callbacks weighs more.
void writePlotData(const fs::path &out, const std::vector<std::string> &oursFiles,
                   const std::vector<std::string> &peerFiles, double periodUs)
{
    auto readAll = [](const std::vector<std::string> &files) {
        std::vector<double> v;
        for (const std::string &f : files) {
            std::ifstream in(f);
            double d = 0;
            // Reading stops at the first text that is not a number, and a file that cannot be
            // opened adds nothing.
            while (in >> d) {
                v.push_back(d);
            }
        }
        return v;
    };
    const std::vector<double> ours = readAll(oursFiles);
    const std::vector<double> peer = readAll(peerFiles);
    // With no data on either side no file is written. One empty side is fine: its shares stay at
    // zero and its curve is left out of the lower plot.
    if (ours.empty() && peer.empty()) {
        return;
    }
    // Logarithmic bins, 20 per decade, from 1 µs to 100 ms.
    constexpr int kPerDecade = 20;
    // Five decades of 20 bins make 100 bins.
    constexpr int kBins = 5 * kPerDecade;
    auto binOf = [](double us) {
        // A time of 250 µs has a logarithm of 2.398, times 20 is 47.96, so it falls in bin 47,
        // which spans about 224 to 251 µs. Times under 1 µs count as 1 and land in bin 0, and the
        // clamp puts those of 100 ms or more in the last bin.
        const int b = static_cast<int>(std::floor(std::log10(std::max(us, 1.0)) * kPerDecade));
        return std::clamp(b, 0, kBins - 1);
    };
    std::vector<double> o(kBins, 0.0), p(kBins, 0.0);
    for (double d : ours) {
        // Each callback adds its percentage of its own side, 0.25 for one of 400, so the bins of a
        // side sum to 100 and sides with different numbers of callbacks can be compared.
        o[static_cast<std::size_t>(binOf(d))] += 100.0 / static_cast<double>(ours.size());
    }
    for (double d : peer) {
        p[static_cast<std::size_t>(binOf(d))] += 100.0 / static_cast<double>(peer.size());
    }
    // Starts as an inverted range that the first filled bin corrects. At least one side has data
    // here, so there is always such a bin.
    int first = kBins, last = 0;
    for (int b = 0; b < kBins; ++b) {
        if (o[static_cast<std::size_t>(b)] > 0 || p[static_cast<std::size_t>(b)] > 0) {
            first = std::min(first, b);
            last = std::max(last, b);
        }
    }
    // Share of callbacks slower than x: shows the tail the worst case comes from.
    auto slowerThan = [](const std::vector<double> &v, double x) {
        // An empty side would otherwise divide zero by zero and put nan in the data file.
        if (v.empty()) {
            return 0.0;
        }
        const auto n = std::count_if(v.begin(), v.end(), [x](double d) { return d > x; });
        return 100.0 * static_cast<double>(n) / static_cast<double>(v.size());
    };
    std::ofstream data(out / "callback_78.dat");
    data << "# bin_low_us share_ours_% share_peer_% slower_than_bin_low_ours_% .._peer_%\n";
    // Adds two empty bins below the filled range and three above, as far as the bins reach, so
    // that the stepped curves begin and end at zero. Filled bins 40 to 60 are written as 38 to 63.
    for (int b = std::max(0, first - 2); b <= std::min(kBins - 1, last + 3); ++b) {
        // The inverse of binOf: bin 40 starts at 10 to the power of 2, that is 100 µs.
        const double low = std::pow(10.0, static_cast<double>(b) / kPerDecade);
        // The script below addresses these five columns by number, so their order must match its
        // using clauses.
        data << low << ' ' << o[static_cast<std::size_t>(b)] << ' '
             << p[static_cast<std::size_t>(b)] << ' ' << slowerThan(ours, low) << ' '
             << slowerThan(peer, low) << '\n';
    }
    // The paths go into the script as they are, so with a relative out gnuplot has to be started
    // from the directory this program ran in.
    const std::string dat = (out / "callback_78.dat").string();
    std::ofstream gp(out / "callback_78.gp");
    // Draws two plots, one above the other. The x axis reaches 10 ms or two periods, whichever is
    // more: 256 frames are about 5805 µs, so it ends near 11610. The marker for one period is set
    // before the first plot and so appears in both. The y axis turns logarithmic only for the
    // second plot, where zero has no place, so 1/0 marks such points as undefined and gnuplot
    // skips them. The backslash before the underscore keeps gnuplot from setting the next letter
    // as a subscript.
    gp << "set terminal pngcairo size 1000,820 font 'sans,11'\n"
       << "set output '" << (out / "callback_78.png").string() << "'\n"
       << "set multiplot layout 2,1 title 'Time of one audio callback at 78 voices (256 frames, "
          "SDL disk driver; "
       << ours.size() << " callbacks ours, " << peer.size() << " SDL\\_mixer)'\n"
       << "set logscale x\n"
       << "set grid\n"
       << "set key top right\n"
       << "set xrange [3:" << std::max(10000.0, 2.0 * periodUs) << "]\n"
       << "set arrow 1 from " << periodUs << ", graph 0 to " << periodUs
       << ", graph 1 nohead dashtype 2 lc rgb '#888888'\n"
       << "set label 1 'one period (" << number(periodUs / 1000.0) << " ms)' at " << periodUs
       << ", graph 0.5 right offset -0.5,0 tc rgb '#666666'\n"
       << "set ylabel 'share of callbacks (%)'\n"
       << "plot '" << dat << "' using 1:2 with steps lw 2.5 lc rgb '#1f77b4' title 'ours', \\\n"
       << "     '' using 1:3 with steps lw 2.5 lc rgb '#d62728' title 'SDL\\_mixer 2.6'\n"
       << "set key bottom left\n"
       << "set logscale y\n"
       << "set yrange [0.005:150]\n"
       << "set xlabel 'callback time (microseconds, log scale)'\n"
       << "set ylabel 'callbacks slower than this (%, log scale)'\n"
       << "plot '" << dat
       << "' using 1:($4 > 0 ? $4 : 1/0) with lines lw 2.5 lc rgb '#1f77b4' "
          "title 'ours', \\\n"
       << "     '' using 1:($5 > 0 ? $5 : 1/0) with lines lw 2.5 lc rgb '#d62728' "
          "title 'SDL\\_mixer 2.6'\n"
       << "unset multiplot\n";
}

} // namespace zumbo::bench
