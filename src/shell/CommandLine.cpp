/*
 * Parses the arguments into one CommandLine value and builds the texts that answer help and
 * version requests. The parser prints nothing and never exits: it sets flags, stores values and
 * records at most one usage error, which the caller has to look at before acting on the rest. The
 * ceiling option and the environment variable go through the same number check, but a bad option
 * is an error while a bad variable is silently ignored. When the ceiling is finally asked for, the
 * parsed line is consulted first, then the variable, then the default.
 */
#include "shell/CommandLine.h"

#include "shell/Version.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zumbo::shell {

std::optional<double> parseCeilingDb(const char *text)
{
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char *end = nullptr;
    const double db = std::strtod(text, &end);
    // The end pointer must reach the terminator, so "-12dB" and "abc" are refused, while both
    // bounds, -40 and 0, are accepted. The finiteness test is needed because a NaN is neither
    // below nor above a bound and would otherwise pass.
    if (*end != '\0' || !std::isfinite(db) || db < kMinToddlerCeilingDb ||
        db > kMaxToddlerCeilingDb) {
        return std::nullopt;
    }
    return db;
}

double toddlerCeilingDb(const CommandLine &line, const char *variable)
{
    if (line.toddlerCeiling) {
        return *line.toddlerCeiling;
    }
    return parseCeilingDb(variable).value_or(kDefaultToddlerCeilingDb);
}

CommandLine parseCommandLine(int argc, const char *const *argv, OtherOptions others)
{
    CommandLine line;
    // Keeps the first error only; parsing goes on after it, so a --help that follows a bad option
    // is still recorded.
    const auto refuse = [&](const std::string &text) {
        if (line.error.empty()) {
            line.error = text;
        }
    };
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            line.help = true;
        } else if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--version") == 0) {
            line.version = true;
        } else if (std::strcmp(arg, "--toddler") == 0) {
            line.toddler = true;
        } else if (std::strcmp(arg, "--match-loudness") == 0) {
            line.matchLoudness = true;
        } else if (std::strcmp(arg, "--toddler-ceiling") == 0 ||
                   std::strncmp(arg, "--toddler-ceiling=", 18) == 0) {
            // The value may start with '-': it is taken whatever it looks like.
            const char *value = arg[17] == '=' ? arg + 18 : (i + 1 < argc ? argv[++i] : nullptr);
            // The option's name is 17 characters long, so index 17 holds either '=' or the
            // terminator. In the second case the next argument is consumed, and "--toddler-ceiling
            // -6" yields -6. With no argument left the value is null, which parses to none and so
            // ends in the error below.
            line.toddlerCeiling = parseCeilingDb(value);
            if (!line.toddlerCeiling) {
                refuse("option '--toddler-ceiling' needs a level in dB from -40 to 0");
            }
        } else if (std::strcmp(arg, "--samples") == 0) {
            if (i + 1 >= argc) {
                refuse("option '--samples' needs a folder");
            } else {
                line.samples = std::string(argv[++i]);
            }
        } else if (std::strncmp(arg, "--samples=", 10) == 0) {
            line.samples = std::string(arg + 10);
        } else if (others == OtherOptions::Refuse) {
            if (arg[0] == '-') {
                refuse(std::string("unknown option '") + arg + "'");
            } else {
                refuse(std::string("unexpected argument '") + arg + "'");
            }
        }
    }
    // Checked after the loop, so the last --samples decides: an empty one followed by a good one
    // is accepted.
    if (line.samples && line.samples->empty()) {
        refuse("option '--samples' needs a folder");
    }
    return line;
}

std::string helpText(const std::vector<std::string> &searched)
{
    std::string text =
        "Usage: zumbo [--toddler] [--match-loudness] [--toddler-ceiling DB] [--samples DIR]\n";
    text += kApplicationDescription;
    text += "\nThe letter keys play the samples of the active sound bank; the digit keys\n"
            "switch among banks 0 to 9.\n"
            "\n"
            "Options:\n"
            "  -h, --help         show this help and exit\n"
            "  -v, --version      show the version and exit\n"
            "      --toddler      start in toddler mode\n"
            "      --match-loudness\n"
            "                     play every pad at the loudness of the bank's median pad,\n"
            "                     as toddler mode always does\n"
            "      --toddler-ceiling DB\n"
            "                     the peak level toddler mode keeps the sound under, from\n"
            "                     -40 to 0 dB (default -12; also ZUMBO_TODDLER_CEILING_DB)\n"
            "      --samples DIR  take bank N from DIR/N alone\n"
            "\n"
            "In toddler mode every pad plays at about the loudness of the bank's median pad\n"
            "(loud ones turned down, quiet ones up by at most 6 dB), and the whole sound is\n"
            "turned down by the ceiling so that it never goes above it. The system volume\n"
            "is left as it is (the volume keys do nothing in toddler mode): set it before\n"
            "handing the keyboard over.\n"
            "\n"
            "Bank N is the first of these folders that holds samples:\n";
    for (const std::string &tree : searched) {
        text += "  " + tree + "/N\n";
    }
    text += "Each letter plays the first of its .wav, .ogg and .mp3 files that loads\n"
            "(A.wav, A.ogg, A.mp3 for A; names match in any case). Bank 0 must hold a\n"
            "sample.\n";
    return text;
}

std::string versionText()
{
    return std::string(kApplicationName) + " " + kApplicationVersion + "\n";
}

} // namespace zumbo::shell
