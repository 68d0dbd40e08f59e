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

struct CommandLine
{
    bool help = false;
    bool version = false;
    bool toddler = false;
    std::optional<std::string> samples; // --samples DIR, as given (bytes)
    std::string error;                  // a usage error; empty when none
};

CommandLine parseCommandLine(int argc, const char *const *argv, OtherOptions others);

// What --help prints: usage, the options, and `searched`, the sample trees
// in search order.
std::string helpText(const std::vector<std::string> &searched);

// What --version prints.
std::string versionText();

} // namespace zumbo::shell
