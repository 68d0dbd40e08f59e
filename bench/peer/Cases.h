#pragma once

// The measurements, each run in a process of its own against one side. A
// case prints its results as `result <key>=<number> ...` lines on stdout, or
// `error <text>` when the side failed it.

#include "Side.h"

#include <string>

namespace zumbo::bench {

struct CaseOptions
{
    std::string durationsPath; // mix: each callback's duration (µs); gap: each callback's times
};

// An error that starts with this says the run measured nothing and is to be
// repeated.
inline constexpr const char *kRepeatRun = "repeat: ";

// Returns the process exit code.
int runCase(const std::string &caseName, Side &side, const SideOptions &sideOptions,
            const CaseOptions &options);

} // namespace zumbo::bench
