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
#include "Plan.h"
#include "ReferenceBank.h"
#include "Report.h"
#include "Side.h"
#include "Spawn.h"

#include <SDL_mixer.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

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

    const SDL_version *mixer = Mix_Linked_Version();
    std::printf("# our engine vs SDL_mixer %d.%d.%d, reference bank of 26 files in %s\n",
                mixer->major, mixer->minor, mixer->patch, bank.c_str());
    // Other work on the machine moves the real-time figures; say how busy it was.
    std::printf("# load average before: %s\n", loadBefore.c_str());
    std::fflush(stdout);

    Results results;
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

    const std::string peerVersion = std::to_string(mixer->major) + '.' +
                                    std::to_string(mixer->minor) + '.' +
                                    std::to_string(mixer->patch);
    writeReport(out, jobs, results, repeated, kAttempts, peerVersion, loadBefore, loadAverage());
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
        s = makeOurSide(sideOptions);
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
