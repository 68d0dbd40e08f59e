#pragma once

// What a run found: the figures on stdout (`metric` and `info` lines, read by
// scripts/bench), the report in report.md, and the data and script of the
// callback-time plot.

#include "Plan.h"
#include "Spawn.h"

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zumbo::bench {

// Each job's runs, ours first, then the peer's, in the order run; by job id.
using Results = std::map<std::string, std::pair<std::vector<RunResult>, std::vector<RunResult>>>;

// Every figure as the median of its runs and its ratio to the peer, printed
// and written to out/report.md. `repeated` counts the runs tried again, by
// job; `attempts` is how often a run may be tried.
void writeReport(const std::filesystem::path &out, const std::vector<Job> &jobs,
                 const Results &results, const std::map<std::string, int> &repeated, int attempts,
                 const std::string &peerVersion, const std::string &loadBefore,
                 const std::string &loadAfter);

// The callback-time histogram of the mix case, from the files of callback
// durations each side left: out/callback_78.dat and a gnuplot script that
// draws out/callback_78.png, with a marker at one period.
void writePlotData(const std::filesystem::path &out, const std::vector<std::string> &oursFiles,
                   const std::vector<std::string> &peerFiles, double periodUs);

} // namespace zumbo::bench
