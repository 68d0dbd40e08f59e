// Our engine and SDL_mixer 2.6 side by side, on the same reference bank,
// through the same SDL drivers, in one run.
//
//   zumbo_bench_side run [--out DIR] [--runs N]   everything; prints the figures
//   zumbo_bench_side generate DIR                 only writes the reference bank
//   zumbo_bench_side plot DIR                     redraws a run's plot data
//   zumbo_bench_side case ours|peer CASE --bank DIR [--period N] [--s16]
//                    [--durations FILE]           one measurement (run spawns these)
//
// Every measurement runs in a fresh process, so that each side opens SDL
// once, with the driver set in its environment, and starts with a clean heap.

#include "CallbackLog.h"
#include "Cases.h"
#include "ReferenceBank.h"
#include "Side.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <SDL_mixer.h>

extern char **environ;

namespace zumbo::bench {
namespace {

namespace fs = std::filesystem;

// A measurement that hangs is a failure of that side, not a reason to hang
// the whole benchmark.
constexpr unsigned kCaseTimeoutSeconds = 90;
// How often a run that measured nothing is tried before it counts as failed.
constexpr int kAttempts = 3;
// The period of the timed mix, for the plot's marker.
constexpr double kMixPeriodUs = 256.0 / 44100.0 * 1e6;

// ---------------------------------------------------------------- the plan

using Env = std::map<std::string, std::string>;

struct SideRun
{
    Env env;
    std::vector<std::string> args;
    std::string setup; // for the report
};

struct Job
{
    std::string id;
    std::string caseName;
    std::string driver; // for the report
    SideRun ours;
    SideRun peer;
    int runs = 5;
    bool oursOnly = false; // a diagnosis of our side
};

struct Figure
{
    std::string name;
    std::string job;
    std::string key;
    std::string unit;
    std::string what;
    double goal = 0.0; // ratio peer/ours at least; 0 = informational
};

const Env kDummy{{"SDL_AUDIODRIVER", "dummy"}};
const Env kDiskNoDelay{
    {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/null"}, {"SDL_DISKAUDIODELAY", "0"}};

Env with(Env env, const std::string &key, const std::string &value)
{
    env[key] = value;
    return env;
}

std::vector<Job> plan(int runs)
{
    const int fewer = std::max(3, runs - 2); // the real-time cases take seconds each
    return {
        {"load", "load", "dummy (real-time)",
         {kDummy, {}, "full switchbank (parallel decode), period 128"},
         {kDummy, {}, "26 Mix_LoadWAV + 26 Mix_FreeChunk of the old bank, chunk 2048"}, runs},
        {"load_one_thread", "loadseq", "dummy (real-time)",
         {kDummy, {}, "26 BASS_SampleLoad on one thread, each replacing the old sample"},
         {kDummy, {}, "26 Mix_LoadWAV on one thread, each replacing the old chunk"}, runs},
        {"mix", "mix", "disk, /dev/null, no delay",
         {with(kDiskNoDelay, "ZUMBO_AUDIO_PERIOD", "256"), {}, "period 256"},
         {kDiskNoDelay, {"--period", "256"}, "chunk 256"}, runs},
        {"latency_default", "latency", "dummy (real-time)",
         {kDummy, {}, "own SDL device, default period 128"},
         {kDummy, {}, "documented default chunk 2048"}, fewer},
        {"latency_equal", "latency", "dummy (real-time)",
         {with(kDummy, "ZUMBO_AUDIO_PERIOD", "256"), {}, "period 256"},
         {kDummy, {"--period", "256"}, "chunk 256"}, fewer},
        {"gap_default", "gap", "dummy (real-time)",
         {kDummy, {}, "switchbank on the main thread, period 128"},
         {kDummy, {}, "26 Mix_LoadWAV + 26 Mix_FreeChunk on the main thread, chunk 2048"},
         fewer},
        {"gap_equal", "gap", "dummy (real-time)",
         {with(kDummy, "ZUMBO_AUDIO_PERIOD", "256"), {}, "period 256"},
         {kDummy, {"--period", "256"}, "chunk 256"}, fewer},
        {"memory", "memory", "dummy",
         {kDummy, {}, "BASS_SampleLoad of the stereo files"},
         {kDummy, {"--s16"}, "Mix_LoadWAV of the stereo files, 16-bit device (its default format)"},
         3},
        {"memory_f32", "memory", "dummy",
         {kDummy, {}, "BASS_SampleLoad of the stereo files"},
         {kDummy, {}, "Mix_LoadWAV of the stereo files, float device as in the timed cases"}, 3},
        // Diagnosis: our side again with its audio thread made real-time
        // (SCHED_FIFO), which the product does not ask for; tells the
        // scheduler's share of a figure from the engine's. The peer is not run.
        {"diag_mix_fifo", "mix", "disk, /dev/null, no delay",
         {with(with(kDiskNoDelay, "ZUMBO_AUDIO_PERIOD", "256"), "ZUMBO_BENCH_AUDIO_FIFO", "1"), {},
          "period 256, audio thread SCHED_FIFO"},
         {}, runs, true},
        {"diag_gap_fifo", "gap", "dummy (real-time)",
         {with(kDummy, "ZUMBO_BENCH_AUDIO_FIFO", "1"), {},
          "switchbank on the main thread, period 128, audio thread SCHED_FIFO"},
         {}, fewer, true},
    };
}

const std::vector<Figure> &figures()
{
    static const std::vector<Figure> f{
        {"bank_load_ms", "load", "load_ms", "ms", "load all 26 files", 3.0},
        {"mix_ns_per_voice_frame_78", "mix", "ns_per_voice_frame", "ns",
         "callback time per voice and frame, 10 s at 78 voices", 4.0},
        {"callback_max_ms_78", "mix", "callback_max_ms", "ms", "worst callback at 78 voices", 4.0},
        {"callback_p999_ms_78", "mix", "callback_p999_ms", "ms",
         "99.9th percentile of the callbacks at 78 voices", 4.0},
        {"trigger_latency_ms_default", "latency_default", "latency_ms", "ms",
         "trigger to first output frame, each at its default buffer", 8.0},
        {"trigger_latency_ms_equal", "latency_equal", "latency_ms", "ms",
         "trigger to first output frame, both at 256 frames", 1.0},
        {"switch_gap_ms", "gap_default", "gap_ms", "ms",
         "longest gap between callbacks during a bank switch, default periods", 5.0},
        {"stored_bytes_per_audio_s", "memory", "bytes_per_s", "B/s",
         "heap held per second of stereo sample", 1.0},
    };
    return f;
}

// Further figures that explain the main ones; printed as `info` lines.
const std::vector<Figure> &supplements()
{
    static const std::vector<Figure> f{
        {"bank_load_ms_one_thread", "load_one_thread", "load_ms", "ms",
         "the 26 files decoded one after the other on one thread"},
        {"callback_median_us_78", "mix", "callback_median_us", "us", "median callback at 78 voices"},
        {"trigger_latency_ms_default_wall", "latency_default", "wall_latency_ms", "ms",
         "the same on the wall clock of the driver's pacing"},
        {"trigger_latency_max_ms_default", "latency_default", "latency_max_ms", "ms",
         "worst trigger of a run (median over runs)"},
        {"switch_gap_ms_equal", "gap_equal", "gap_ms", "ms", "switch gap with both at 256 frames"},
        {"switch_gap_ms_quiet", "gap_default", "quiet_longest_gap_ms", "ms",
         "longest gap in the 300 ms of playback before the switch (the driver's own jitter)"},
        {"switch_ms", "gap_default", "switch_ms", "ms", "how long the switch during playback took"},
        {"stored_bytes_per_audio_s_float_peer", "memory_f32", "bytes_per_s", "B/s",
         "the same with the peer's device in float, as in the timed cases"},
        {"diag_callback_max_ms_78_fifo", "diag_mix_fifo", "callback_max_ms", "ms",
         "diagnosis: worst callback at 78 voices with our audio thread SCHED_FIFO"},
        {"diag_mix_ns_per_voice_frame_78_fifo", "diag_mix_fifo", "ns_per_voice_frame", "ns",
         "diagnosis: mix cost with our audio thread SCHED_FIFO"},
        {"diag_switch_gap_ms_fifo", "diag_gap_fifo", "gap_ms", "ms",
         "diagnosis: switch gap with our audio thread SCHED_FIFO"},
    };
    return f;
}

// --------------------------------------------------------------- children

struct RunResult
{
    std::map<std::string, double> values;
    std::string error; // empty = success
};

std::vector<char *> envFor(const Env &overrides, std::vector<std::string> &storage)
{
    static const char *const kControlled[] = {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE",
                                              "SDL_DISKAUDIODELAY", "ZUMBO_AUDIO_PERIOD"};
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (std::find(std::begin(kControlled), std::end(kControlled), key) ==
            std::end(kControlled)) {
            storage.push_back(entry);
        }
    }
    for (const auto &[k, v] : overrides) {
        storage.push_back(k + "=" + v);
    }
    std::vector<char *> env;
    for (std::string &s : storage) {
        env.push_back(s.data());
    }
    env.push_back(nullptr);
    return env;
}

RunResult spawnCase(const std::string &side, const Job &job, const SideRun &run,
                    const std::string &bankRoot, const std::string &logPath,
                    const std::string &durationsPath)
{
    std::vector<std::string> args{"zumbo_bench_side", "case", side, job.caseName,
                                  "--bank", bankRoot};
    args.insert(args.end(), run.args.begin(), run.args.end());
    if (!durationsPath.empty()) {
        args.push_back("--durations");
        args.push_back(durationsPath);
    }
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStorage;
    std::vector<char *> envp = envFor(run.env, envStorage);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {{}, std::string("pipe: ") + std::strerror(errno)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return {{}, std::string("posix_spawn: ") + std::strerror(spawned)};
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    RunResult result;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("result ", 0) == 0) {
            std::istringstream words(line.substr(7));
            std::string word;
            while (words >> word) {
                const auto eq = word.find('=');
                if (eq != std::string::npos) {
                    result.values[word.substr(0, eq)] = std::strtod(word.c_str() + eq + 1, nullptr);
                }
            }
        } else if (line.rfind("error ", 0) == 0) {
            result.error = line.substr(6);
        }
    }
    if (result.error.empty()) {
        if (WIFSIGNALED(status)) {
            result.error = WTERMSIG(status) == SIGALRM ? "timed out"
                                                       : std::string("killed by signal ") +
                                                             strsignal(WTERMSIG(status));
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            result.error = "exited with status " + std::to_string(WEXITSTATUS(status));
        } else if (result.values.empty()) {
            result.error = "printed no result";
        }
    }
    if (!result.error.empty()) {
        result.values.clear();
    }
    return result;
}

// ------------------------------------------------------------ aggregation

struct Summary
{
    std::optional<double> value; // median over runs; empty = failed
    std::string error;
    int runs = 0;
    std::vector<double> all;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// A side that failed any run fails the figure: a median of the runs that
// happened to work would hide it.
Summary summarise(const std::vector<RunResult> &runs, const std::string &key)
{
    Summary s;
    s.runs = static_cast<int>(runs.size());
    for (const RunResult &r : runs) {
        if (!r.error.empty()) {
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
    if (!s.all.empty()) {
        s.value = median(s.all);
    }
    return s;
}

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
    if (s.runs == 0) {
        return "not-run";
    }
    return s.value ? number(*s.value) : "FAILED";
}

std::optional<double> ratioOf(const Summary &ours, const Summary &peer)
{
    if (!ours.value || !peer.value || *ours.value <= 0.0) {
        return std::nullopt;
    }
    return *peer.value / *ours.value;
}

// ------------------------------------------------------------- the plot

void writePlotData(const fs::path &out, const std::vector<std::string> &oursFiles,
                   const std::vector<std::string> &peerFiles, double periodUs)
{
    auto readAll = [](const std::vector<std::string> &files) {
        std::vector<double> v;
        for (const std::string &f : files) {
            std::ifstream in(f);
            double d = 0;
            while (in >> d) {
                v.push_back(d);
            }
        }
        return v;
    };
    const std::vector<double> ours = readAll(oursFiles);
    const std::vector<double> peer = readAll(peerFiles);
    if (ours.empty() && peer.empty()) {
        return;
    }
    // Logarithmic bins, 20 per decade, from 1 µs to 100 ms.
    constexpr int kPerDecade = 20;
    constexpr int kBins = 5 * kPerDecade;
    auto binOf = [](double us) {
        const int b = static_cast<int>(std::floor(std::log10(std::max(us, 1.0)) * kPerDecade));
        return std::clamp(b, 0, kBins - 1);
    };
    std::vector<double> o(kBins, 0.0), p(kBins, 0.0);
    for (double d : ours) {
        o[static_cast<std::size_t>(binOf(d))] += 100.0 / static_cast<double>(ours.size());
    }
    for (double d : peer) {
        p[static_cast<std::size_t>(binOf(d))] += 100.0 / static_cast<double>(peer.size());
    }
    int first = kBins, last = 0;
    for (int b = 0; b < kBins; ++b) {
        if (o[static_cast<std::size_t>(b)] > 0 || p[static_cast<std::size_t>(b)] > 0) {
            first = std::min(first, b);
            last = std::max(last, b);
        }
    }
    // Share of callbacks slower than x: shows the tail the worst case comes from.
    auto slowerThan = [](const std::vector<double> &v, double x) {
        if (v.empty()) {
            return 0.0;
        }
        const auto n = std::count_if(v.begin(), v.end(), [x](double d) { return d > x; });
        return 100.0 * static_cast<double>(n) / static_cast<double>(v.size());
    };
    std::ofstream data(out / "callback_78.dat");
    data << "# bin_low_us share_ours_% share_peer_% slower_than_bin_low_ours_% .._peer_%\n";
    for (int b = std::max(0, first - 2); b <= std::min(kBins - 1, last + 3); ++b) {
        const double low = std::pow(10.0, static_cast<double>(b) / kPerDecade);
        data << low << ' ' << o[static_cast<std::size_t>(b)] << ' ' << p[static_cast<std::size_t>(b)]
             << ' ' << slowerThan(ours, low) << ' ' << slowerThan(peer, low) << '\n';
    }
    const std::string dat = (out / "callback_78.dat").string();
    std::ofstream gp(out / "callback_78.gp");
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
       << "plot '" << dat << "' using 1:($4 > 0 ? $4 : 1/0) with lines lw 2.5 lc rgb '#1f77b4' "
          "title 'ours', \\\n"
       << "     '' using 1:($5 > 0 ? $5 : 1/0) with lines lw 2.5 lc rgb '#d62728' "
          "title 'SDL\\_mixer 2.6'\n"
       << "unset multiplot\n";
}

// ------------------------------------------------------------------ run

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

int runAll(const fs::path &out, int runs)
{
    const std::string loadBefore = loadAverage();
    fs::create_directories(out);
    const fs::path bank = out / "bank";
    const std::string logPath = (out / "bench.log").string();
    std::ofstream(logPath, std::ios::trunc).close();
    std::vector<ReferenceFile> files;
    try {
        files = writeReferenceBank(bank.string());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zumbo_bench_side: %s\n", e.what());
        return 1;
    }

#ifndef ZUMBO_BENCH_HAVE_ENGINE
    std::printf("# this build has no engine (zumbo_engine): every figure of ours fails\n");
#endif
    const SDL_version *mixer = Mix_Linked_Version();
    std::printf("# our engine vs SDL_mixer %d.%d.%d, reference bank of 26 files in %s\n",
                mixer->major, mixer->minor, mixer->patch, bank.c_str());
    // Other work on the machine moves the real-time figures; say how busy it was.
    std::printf("# load average before: %s\n", loadBefore.c_str());
    std::fflush(stdout);

    std::map<std::string, std::pair<std::vector<RunResult>, std::vector<RunResult>>> results;
    std::vector<std::string> oursDurations, peerDurations;
    std::map<std::string, int> repeated; // runs that measured nothing, by job
    const std::vector<Job> jobs = plan(runs);
    for (const Job &job : jobs) {
        auto &[ours, peer] = results[job.id];
        for (int i = 0; i < job.runs; ++i) {
            // Alternate who goes first, so neither always meets a warmer machine.
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursNow = (i + turn) % 2 == 0;
                if (job.oursOnly && !oursNow) {
                    continue;
                }
                std::string durations;
                if (job.caseName == "mix" && !job.oursOnly) {
                    durations = (out / ((oursNow ? "durations_ours_" : "durations_peer_") +
                                        std::to_string(i) + ".txt"))
                                    .string();
                    (oursNow ? oursDurations : peerDurations).push_back(durations);
                }
                RunResult r;
                for (int attempt = 0; attempt < kAttempts; ++attempt) {
                    r = spawnCase(oursNow ? "ours" : "peer", job, oursNow ? job.ours : job.peer,
                                  bank.string(), logPath, durations);
                    if (r.error.rfind(kRepeatRun, 0) != 0) {
                        break;
                    }
                    ++repeated[job.id];
                    std::printf("# %s run of %s repeated: %s\n", oursNow ? "our" : "the peer's",
                                job.id.c_str(), r.error.c_str() + std::strlen(kRepeatRun));
                    std::fflush(stdout);
                }
                if (job.oursOnly && r.error.empty() && r.values["audio_fifo"] != 1) {
                    r.values.clear();
                    r.error = "the system refused a real-time audio thread";
                }
                (oursNow ? ours : peer).push_back(std::move(r));
            }
        }
    }

    struct Row
    {
        const Figure *figure;
        Summary ours, peer;
        std::optional<double> ratio;
        const Job *job;
    };
    auto jobOf = [&jobs](const std::string &id) {
        return &*std::find_if(jobs.begin(), jobs.end(), [&id](const Job &j) { return j.id == id; });
    };
    auto rowOf = [&](const Figure &f) {
        const auto &[ours, peer] = results[f.job];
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
        for (const auto *s : {&row.ours, &row.peer}) {
            if (!s->value) {
                std::printf("# %s failed %s: %s\n", s == &row.ours ? "ours" : "peer",
                            row.figure->name.c_str(), s->error.c_str());
            }
        }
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
        bool complete = true;
        for (const RunResult &r : results["gap_default"].first) {
            if (!r.error.empty() || r.values.count("gap_ms") == 0) {
                complete = false;
                break;
            }
            const double periodMs = r.values.at("period") / 44.1;
            const double excess = std::max(0.0, r.values.at("gap_ms") - r.values.at("steady_gap_ms"));
            gapPeriods.push_back((periodMs + excess) / periodMs);
        }
        if (!complete) {
            gapPeriods.clear();
        }
        if (!gapPeriods.empty()) {
            std::printf("info switch_gap_periods_ours median=%s worst=%s goal=1.2 runs=%zu\n",
                        number(median(gapPeriods)).c_str(),
                        number(*std::max_element(gapPeriods.begin(), gapPeriods.end())).c_str(),
                        gapPeriods.size());
        }
    }

    std::printf("# load average after: %s\n", loadAverage().c_str());

    // The report.
    std::ofstream md(out / "report.md");
    char when[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    md << "# Zumbo engine vs SDL_mixer " << int(mixer->major) << '.' << int(mixer->minor) << '.'
       << int(mixer->patch) << "\n\n"
       << "Measured " << when << " by `scripts/bench` on " << std::thread::hardware_concurrency()
       << " hardware threads (load average " << loadBefore << " before, " << loadAverage()
       << " after; real-time figures move with the machine's other work). Both sides load the same 26 generated files (2 s each: WAV 16-bit "
          "44.1 kHz, WAV 24-bit 48 kHz, Ogg Vorbis, MP3; mono and stereo) and play through the "
          "same SDL audio driver. Each figure is the median of its runs, each run a fresh "
          "process; ratio = peer / ours, so above 1 means ours is better.\n\n"
       << "| figure | ours | SDL_mixer | unit | ratio | goal | met | runs |\n"
       << "|---|---:|---:|---|---:|---:|---|---:|\n";
    for (const Row &row : rows) {
        const bool met = row.ratio && *row.ratio >= row.figure->goal;
        md << "| `" << row.figure->name << "` | " << shown(row.ours) << " | " << shown(row.peer)
           << " | " << row.figure->unit << " | " << ratioText(row) << " | ≥ "
           << number(row.figure->goal) << " | " << (row.ratio ? (met ? "yes" : "**no**") : "—")
           << " | " << row.job->runs << " |\n";
    }
    if (!gapPeriods.empty()) {
        const double mid = median(gapPeriods);
        const double worst = *std::max_element(gapPeriods.begin(), gapPeriods.end());
        md << "| our longest switch gap in periods of 128 frames, median run | " << number(mid)
           << " | | periods | | ≤ 1.2 | " << (mid <= 1.2 ? "yes" : "**no**") << " | "
           << gapPeriods.size() << " |\n"
           << "| the same, worst run | " << number(worst) << " | | periods | | ≤ 1.2 | "
           << (worst <= 1.2 ? "yes" : "**no**") << " | " << gapPeriods.size() << " |\n";
    }
    md << "\nSupplementary figures:\n\n"
       << "| figure | ours | SDL_mixer | unit | ratio | runs |\n|---|---:|---:|---|---:|---:|\n";
    for (const Row &row : extra) {
        md << "| " << row.figure->what << " (`" << row.figure->name << "`) | " << shown(row.ours)
           << " | " << shown(row.peer) << " | " << row.figure->unit << " | " << ratioText(row)
           << " | " << row.job->runs << " |\n";
    }
    md << "\nEvery run, in the order run (ours | SDL_mixer):\n\n";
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
          "voices and is repeated (up to " << kAttempts << " tries); repeated here: "
       << (repeated.empty() ? std::string("none") : [&repeated] {
              std::string text;
              for (const auto &[id, n] : repeated) {
                  text += (text.empty() ? "" : ", ") + id + " " + std::to_string(n);
              }
              return text;
          }())
       << ".\n"
       << "\n![callback time at 78 voices](callback_78.png)\n";
    md.close();

    writePlotData(out, oursDurations, peerDurations, kMixPeriodUs);
    std::printf("# report: %s\n", (out / "report.md").c_str());
    return 0;
}

// ------------------------------------------------------------------ main

int usage()
{
    std::fprintf(stderr, "usage: zumbo_bench_side run [--out DIR] [--runs N]\n"
                         "       zumbo_bench_side generate DIR\n"
                         "       zumbo_bench_side plot DIR\n"
                         "       zumbo_bench_side case ours|peer CASE --bank DIR [--period N] "
                         "[--s16] [--durations FILE]\n");
    return 2;
}

int caseMain(int argc, char **argv)
{
    if (argc < 4) {
        return usage();
    }
    const std::string side = argv[2];
    const std::string caseName = argv[3];
    SideOptions sideOptions;
    CaseOptions caseOptions;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bank" && i + 1 < argc) {
            sideOptions.bankRoot = argv[++i];
        } else if (a == "--period" && i + 1 < argc) {
            sideOptions.period = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--s16") {
            sideOptions.sample16 = true;
        } else if (a == "--durations" && i + 1 < argc) {
            caseOptions.durationsPath = argv[++i];
        } else {
            return usage();
        }
    }
    sideOptions.files = referenceBankFiles(sideOptions.bankRoot);
    // The log's memory is taken now, before anything is measured.
    callbackLog();
    alarm(kCaseTimeoutSeconds);
    std::unique_ptr<Side> s;
    if (side == "peer") {
        s = makePeerSide(sideOptions);
    } else if (side == "ours") {
#ifdef ZUMBO_BENCH_HAVE_ENGINE
        s = makeOurSide(sideOptions);
#else
        std::printf("error this build has no engine (zumbo_engine)\n");
        return 1;
#endif
    } else {
        return usage();
    }
    const int rc = runCase(caseName, *s, sideOptions, caseOptions);
    std::fflush(stdout);
    return rc;
}

} // namespace
} // namespace zumbo::bench

int main(int argc, char **argv)
{
    using namespace zumbo::bench;
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    if (command == "case") {
        return caseMain(argc, argv);
    }
    if (command == "generate" && argc == 3) {
        try {
            writeReferenceBank(argv[2]);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "zumbo_bench_side: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (command == "plot" && argc == 3) {
        // Redraws the plot data from the durations a run left behind.
        std::vector<std::string> ours, peer;
        for (const auto &entry : fs::directory_iterator(argv[2])) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("durations_ours_", 0) == 0) {
                ours.push_back(entry.path().string());
            } else if (name.rfind("durations_peer_", 0) == 0) {
                peer.push_back(entry.path().string());
            }
        }
        writePlotData(fs::absolute(argv[2]), ours, peer, kMixPeriodUs);
        return 0;
    }
    if (command == "run") {
        fs::path out = "build/bench";
        int runs = 7;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--out" && i + 1 < argc) {
                out = argv[++i];
            } else if (a == "--runs" && i + 1 < argc) {
                runs = std::max(1, std::atoi(argv[++i]));
            } else {
                return usage();
            }
        }
        return runAll(fs::absolute(out), runs);
    }
    return usage();
}
