/*
 * Checks the command-line parser, and the help, version and ceiling functions beside it, mostly
 * through tables of arguments and expected results. parse() puts a program name in front of a row
 * and hands it to parseCommandLine(), and the tests compare the returned CommandLine field by
 * field. The first table runs each row under both ways of treating options the parser does not
 * know. The second also passes the result on to toddlerCeilingDb(), together with the text of a
 * variable.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zumbo::shell::test {
namespace {

CommandLine parse(std::vector<const char *> args, OtherOptions others)
{
    // The parser expects the shape of main()'s argv, so a name has to fill place 0: the row {"-h"}
    // arrives with a count of 2. The vector is a copy, so the insert leaves the table's row as it
    // was for its second pass. No null pointer follows the last entry; the count is the only
    // bound.
    args.insert(args.begin(), "zumbo");
    return parseCommandLine(static_cast<int>(args.size()), args.data(), others);
}

TEST(CommandLine, ReadsItsOwnOptionsAndLeavesOrRefusesTheRest)
{
    const struct
    {
        std::vector<const char *> args;
        bool help, version, toddler;
        const char *samples; // nullptr: none
        // A missing folder is an error in both columns. An unknown option or a stray argument is
        // one only under Refuse, so '--toddle' expects "" here and a message in the next column.
        const char *leaveError;
        const char *refuseError;
    } cases[] = {
        {{}, false, false, false, nullptr, "", ""},
        {{"-h"}, true, false, false, nullptr, "", ""},
        {{"--version", "--toddler"}, false, true, true, nullptr, "", ""},
        {{"--samples", "my banks"}, false, false, false, "my banks", "", ""},
        {{"--samples=/b", "-v"}, false, true, false, "/b", "", ""},
        {{"--samples", "-h"}, false, false, false, "-h", "", ""}, // a folder may start with '-'
        {{"--samples"},
         false,
         false,
         false,
         nullptr,
         "option '--samples' needs a folder",
         "option '--samples' needs a folder"},
        {{"--samples="},
         false,
         false,
         false,
         "",
         "option '--samples' needs a folder",
         "option '--samples' needs a folder"},
        // Qt's options are still in argv before Qt has read them.
        {{"-platform", "xcb", "--help"},
         true,
         false,
         false,
         nullptr,
         "",
         "unknown option '-platform'"},
        {{"--toddle"}, false, false, false, nullptr, "", "unknown option '--toddle'"},
        {{"banks"}, false, false, false, nullptr, "", "unexpected argument 'banks'"},
    };
    for (const auto &c : cases) {
        for (const OtherOptions others : {OtherOptions::Leave, OtherOptions::Refuse}) {
            const CommandLine line = parse(c.args, others);
            // An empty row has no args[0] to read, hence the test. The label shows only the first
            // argument, so the rows that begin with "--samples" share one.
            const std::string context = (c.args.empty() ? std::string("(none)") : c.args[0]) +
                                        (others == OtherOptions::Leave ? " leave" : " refuse");
            EXPECT_EQ(line.help, c.help) << context;
            EXPECT_EQ(line.version, c.version) << context;
            EXPECT_EQ(line.toddler, c.toddler) << context;
            // Presence and text are checked apart: "--samples=" gives a folder that is present but
            // empty, "--samples" alone gives none, and both carry the same error.
            EXPECT_EQ(line.samples.has_value(), c.samples != nullptr) << context;
            // A failed EXPECT does not stop the test, so line.samples is tested again before it is
            // dereferenced.
            if (c.samples != nullptr && line.samples) {
                EXPECT_EQ(*line.samples, c.samples) << context;
            }
            EXPECT_EQ(line.error, others == OtherOptions::Leave ? c.leaveError : c.refuseError)
                << context;
        }
    }
}

// The option wins over the variable, the variable over the default; a bad
// option is a usage error, a bad variable keeps the default.
TEST(CommandLine, ReadsTheLoudnessOptionsAndTheCeilingVariable)
{
    const std::string bad = "option '--toddler-ceiling' needs a level in dB from -40 to 0";
    const struct
    {
        std::vector<const char *> args;
        // Null stands for an unset variable and "" for one that is set but empty; both rows expect
        // the default of -12.
        const char *variable;
        bool match;
        double ceiling;
        std::string error;
    } cases[] = {
        {{}, nullptr, false, -12.0, ""},
        {{"--match-loudness"}, nullptr, true, -12.0, ""},
        {{"--toddler-ceiling", "-20"}, nullptr, false, -20.0, ""},
        {{"--toddler-ceiling=-6.5", "--toddler"}, "-30", false, -6.5, ""},
        {{"--toddler-ceiling", "0"}, nullptr, false, 0.0, ""},
        {{"--toddler-ceiling", "-40"}, nullptr, false, -40.0, ""},
        {{}, "-30", false, -30.0, ""},
        {{}, "-3.5", false, -3.5, ""},
        {{}, "-41", false, -12.0, ""},
        {{}, "6", false, -12.0, ""},
        {{}, "loud", false, -12.0, ""},
        {{}, "", false, -12.0, ""},
        {{}, "nan", false, -12.0, ""},
        {{"--toddler-ceiling", "-41"}, nullptr, false, -12.0, bad},
        {{"--toddler-ceiling", "3"}, nullptr, false, -12.0, bad},
        {{"--toddler-ceiling", "-12dB"}, nullptr, false, -12.0, bad},
        {{"--toddler-ceiling="}, "-20", false, -20.0, bad},
        {{"--toddler-ceiling"}, nullptr, false, -12.0, bad},
    };
    for (const auto &c : cases) {
        // A std::string must not be built from a null pointer, so an unset variable gets a label
        // of its own.
        const std::string context = (c.args.empty() ? std::string("(none)") : c.args[0]) + " / " +
                                    (c.variable ? c.variable : "(unset)");
        const CommandLine line = parse(c.args, OtherOptions::Refuse);
        EXPECT_EQ(line.matchLoudness, c.match) << context;
        EXPECT_EQ(line.error, c.error) << context;
        // The ceiling is asked for only when the row expects no error, so the ceilings in the
        // error rows are not compared.
        if (c.error.empty()) {
            // Comparing doubles exactly works here because the expected levels, -6.5 and -3.5
            // included, have exact binary forms.
            EXPECT_EQ(toddlerCeilingDb(line, c.variable), c.ceiling) << context;
        }
    }
}

TEST(CommandLine, HelpListsTheFoldersInOrder)
{
    const std::string text = helpText({"/opt/zumbo/samples", "/home/k/.local/share/zumbo/samples"});
    const auto first = text.find("  /opt/zumbo/samples/N\n");
    const auto second = text.find("  /home/k/.local/share/zumbo/samples/N\n");
    // Both finds must succeed before the order is compared: npos is the largest value of its type,
    // so a missing second folder would otherwise pass as coming later.
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_EQ(versionText(), "Zumbo 1.00\n");
}

} // namespace
} // namespace zumbo::shell::test
