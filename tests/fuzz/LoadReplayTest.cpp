// Replays the committed fuzz inputs through the loading path the fuzzer
// drives: the seed corpus (real files of every format, which must load and
// sound) and the regressions folder (inputs that once broke something,
// which must now pass the fuzzer's own checks).

#include "fuzz/LoadPath.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> filesIn(const char *folder)
{
    std::vector<fs::path> files;
    const fs::path dir = fs::path(ZUMBO_FUZZ_DIR) / folder;
    if (fs::is_directory(dir)) {
        for (const auto &entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string caseName(const testing::TestParamInfo<fs::path> &info)
{
    std::string name = info.param.filename().string();
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// The process's peak resident memory so far (VmHWM), in kB.
long peakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

zumbo::fuzz::LoadPath &loadPath()
{
    static zumbo::fuzz::LoadPath path;
    return path;
}

class SeedCorpus : public testing::TestWithParam<fs::path>
{
};

TEST_P(SeedCorpus, LoadsAndSounds)
{
    const auto bytes = readAll(GetParam());
    ASSERT_FALSE(bytes.empty());
    const auto outcome = loadPath().run(bytes.data(), bytes.size());
    EXPECT_TRUE(outcome.loaded);
    EXPECT_TRUE(outcome.soundOk);
    EXPECT_TRUE(outcome.silentWhenFreed);
    // Every seed is a tone at half scale or a single quarter-scale frame.
    EXPECT_GT(outcome.peak, 0.1f);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, SeedCorpus, testing::ValuesIn(filesIn("corpus")), caseName);

class Regressions : public testing::TestWithParam<fs::path>
{
};

TEST_P(Regressions, PassTheFuzzerChecks)
{
    const auto bytes = readAll(GetParam());
    const long before = peakResidentKb();
    const auto outcome = loadPath().run(bytes.data(), bytes.size());
    // Each input is a few kilobytes; a load that needs hundreds of megabytes
    // for one is sized from what a header claims, and a bank of such files
    // would take the machine down. Generous, so sanitizer overhead never counts.
    EXPECT_LT(peakResidentKb() - before, 256 * 1024);
    EXPECT_TRUE(outcome.soundOk);
    EXPECT_TRUE(outcome.silentWhenFreed);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Regressions, testing::ValuesIn(filesIn("regressions")), caseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Regressions);

TEST(FuzzCorpus, HoldsEveryFormat)
{
    // The seeds are what lets mutation reach each decoder; losing a format
    // from the corpus would quietly narrow the fuzzing.
    std::vector<std::string> kinds;
    for (const auto &file : filesIn("corpus")) {
        kinds.push_back(file.extension().string());
    }
    for (const char *ext : {".wav", ".ogg", ".mp3"}) {
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), ext), kinds.end()) << ext;
    }
}

} // namespace
