#pragma once

// One measurement in a fresh process: this program again, as
// `zumbo_bench_side case`, with the side's environment; its stdout parsed
// into results, its stderr appended to the run's log.

#include "Plan.h"

#include <map>
#include <string>

namespace zumbo::bench {

struct RunResult
{
    std::map<std::string, double> values;
    std::string error; // empty = success
};

// Runs `job`'s case on `side` ("ours" or "peer") with `run`'s environment and
// arguments. A crash, a timeout, a non-zero exit or no result line is an
// error; an error leaves no values.
RunResult spawnCase(const std::string &side, const Job &job, const SideRun &run,
                    const std::string &bankRoot, const std::string &logPath,
                    const std::string &durationsPath);

} // namespace zumbo::bench
