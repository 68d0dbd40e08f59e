#pragma once

// The program's own command-line options, read before the GUI starts so
// that --help and --version need no display.
//
//   CommandLine line = parseCommandLine(argc, argv, OtherOptions::Leave);
//   if (line.help) std::fputs(helpText(locations).c_str(), stdout);
//
// Qt reads options of its own (-platform, -display, -style ...). Before the
// application object exists they are still in argv and are left alone;
// afterwards Qt has removed them, and anything left that is not ours is an
// error.

#include <optional>
#include <string>
#include <vector>

namespace zumbo::shell {

enum class OtherOptions
{
    Leave,  // unknown options may be Qt's: pass over them
    Refuse, // Qt has taken its own: an unknown option is an error
};

// Toddler mode's ceiling on the mix, in dBFS peak: the default, the range
// --toddler-ceiling and the variable accept, and the variable.
inline constexpr double kDefaultToddlerCeilingDb = -12.0;
inline constexpr double kMinToddlerCeilingDb = -40.0;
inline constexpr double kMaxToddlerCeilingDb = 0.0;
inline constexpr const char *kToddlerCeilingVariable = "ZUMBO_TODDLER_CEILING_DB";

struct CommandLine
{
    bool help = false;
    bool version = false;
    bool toddler = false;
    bool matchLoudness = false;           // --match-loudness: outside toddler mode too
    std::optional<double> toddlerCeiling; // --toddler-ceiling DB
    std::optional<std::string> samples;   // --samples DIR, as given (bytes)
    std::string error;                    // a usage error; empty when none
};

CommandLine parseCommandLine(int argc, const char *const *argv, OtherOptions others);

// The ceiling toddler mode holds the mix under, in dBFS: --toddler-ceiling
// if given, else `variable` (the environment's value, or null) when it is a
// number in range, else the default.
double toddlerCeilingDb(const CommandLine &line, const char *variable);

// A level in dB from -40 to 0, the whole of `text`; none otherwise.
std::optional<double> parseCeilingDb(const char *text);

// What --help prints: usage, the options, and `searched`, the sample trees
// in search order.
std::string helpText(const std::vector<std::string> &searched);

// What --version prints.
std::string versionText();

} // namespace zumbo::shell
