#pragma once

// What a run of the benchmark measures: each job runs one case on both sides
// (or ours alone) a number of times, each side with its own environment and
// arguments; each figure is one key of one job's results.

#include <map>
#include <string>
#include <vector>

namespace zumbo::bench {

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

// The jobs in the order they run; `runs` is the count for the main figures,
// the slower real-time cases run a little fewer.
std::vector<Job> plan(int runs);
// The headline figures, each with its goal.
const std::vector<Figure> &figures();
// Further figures that explain the main ones; printed as `info` lines.
const std::vector<Figure> &supplements();

} // namespace zumbo::bench
