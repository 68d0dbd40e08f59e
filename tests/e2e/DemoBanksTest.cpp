// The demo banks beside the built program: every file decodes with
// libsndfile (as the engine reads them) to the format, length and level
// that make_demo_banks meant, starts and ends without a click, the tonal
// bank is in tune, and a fresh run of the tool gives the same bytes.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <set>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kBanks = ZUMBO_DEMO_BANKS_DIR;
const fs::path kManifest = ZUMBO_DEMO_BANKS_MANIFEST;
const fs::path kTool = ZUMBO_MAKE_DEMO_BANKS;

struct Entry
{
    std::string path; // relative to the samples folder, e.g. "2/N.mp3"
    std::string format;
    int rate = 0;
    int channels = 0;
    long frames = 0;
    double peakDb = 0;
    double pitchHz = 0;
};

// Names the file in test listings instead of dumping its bytes.
void PrintTo(const Entry &e, std::ostream *os)
{
    *os << e.path;
}

std::vector<Entry> readManifest()
{
    std::vector<Entry> entries;
    std::ifstream in(kManifest);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        Entry e;
        fields >> e.path >> e.format >> e.rate >> e.channels >> e.frames >> e.peakDb >> e.pitchHz;
        if (fields) {
            entries.push_back(e);
        }
    }
    return entries;
}

struct Decoded
{
    bool opened = false;
    SF_INFO info{};
    std::vector<float> samples; // interleaved
};

// Reads until the decoder stops, as the engine does: a header's frame count
// is not to be trusted.
Decoded decode(const fs::path &path)
{
    Decoded d;
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &d.info);
    if (!file) {
        return d;
    }
    d.opened = true;
    std::vector<float> block(4096 * static_cast<std::size_t>(d.info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), 4096);
        if (got <= 0) {
            break;
        }
        d.samples.insert(d.samples.end(), block.begin(),
                         block.begin() + got * static_cast<sf_count_t>(d.info.channels));
    }
    sf_close(file);
    return d;
}

double toDb(double v)
{
    return 20.0 * std::log10(std::max(v, 1e-12));
}

// Amplitude of one frequency over a stretch of mono samples.
double goertzel(const std::vector<double> &x, double hz, int rate)
{
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double s1 = 0;
    double s2 = 0;
    for (double v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) /
           static_cast<double>(x.size());
}

std::vector<double> mono(const Decoded &d)
{
    const auto ch = static_cast<std::size_t>(d.info.channels);
    std::vector<double> m(d.samples.size() / ch);
    for (std::size_t i = 0; i < m.size(); ++i) {
        double sum = 0;
        for (std::size_t c = 0; c < ch; ++c) {
            sum += d.samples[i * ch + c];
        }
        m[i] = sum / static_cast<double>(ch);
    }
    return m;
}

std::string readBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DemoBanks, EveryBankHoldsItsLettersInTheFormatsPromised)
{
    const std::vector<Entry> entries = readManifest();
    ASSERT_FALSE(entries.empty()) << "no manifest at " << kManifest;
    std::map<char, std::set<std::string>> files; // bank -> file names
    std::set<std::pair<std::string, int>> bank2Kinds;
    for (const Entry &e : entries) {
        files[e.path[0]].insert(e.path.substr(2));
        if (e.path[0] == '2') {
            bank2Kinds.insert({e.format, e.rate});
        }
    }
    for (char bank : {'0', '1', '2'}) {
        SCOPED_TRACE(std::string("bank ") + bank);
        ASSERT_EQ(files[bank].size(), 26u);
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            const std::string ext = bank == '2' ? (letter <= 'M' ? ".ogg" : ".mp3") : ".wav";
            const std::string name = std::string(1, letter) + ext;
            EXPECT_TRUE(files[bank].count(name)) << name;
            EXPECT_TRUE(fs::is_regular_file(kBanks / std::string(1, bank) / name)) << name;
        }
    }
    const std::set<std::pair<std::string, int>> allKinds{
        {"mp3", 22050}, {"mp3", 48000}, {"ogg", 22050}, {"ogg", 48000}};
    EXPECT_EQ(bank2Kinds, allKinds);
    // Nothing else lies in the banks: a stray file would shadow or add a sound.
    for (char bank : {'0', '1', '2'}) {
        for (const auto &item : fs::directory_iterator(kBanks / std::string(1, bank))) {
            EXPECT_TRUE(files[bank].count(item.path().filename().string())) << item.path();
        }
    }
}

class DemoBankFile : public testing::TestWithParam<Entry>
{
};

TEST_P(DemoBankFile, DecodesToTheIntendedLengthAndLevelWithoutClicks)
{
    const Entry &e = GetParam();
    const Decoded d = decode(kBanks / e.path);
    ASSERT_TRUE(d.opened) << sf_strerror(nullptr);

    const std::map<std::string, int> majors{
        {"wav", SF_FORMAT_WAV}, {"ogg", SF_FORMAT_OGG}, {"mp3", SF_FORMAT_MPEG}};
    EXPECT_EQ(d.info.format & SF_FORMAT_TYPEMASK, majors.at(e.format));
    EXPECT_EQ(d.info.samplerate, e.rate);
    EXPECT_EQ(d.info.channels, e.channels);
    if (e.format == "wav") {
        EXPECT_EQ(d.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    }

    const auto ch = static_cast<std::size_t>(d.info.channels);
    const long frames = static_cast<long>(d.samples.size() / ch);
    if (e.format == "mp3") {
        // MP3 frames hold 1152 (or 576) samples; the decoder may keep some
        // of the encoder's padding.
        EXPECT_LE(std::labs(frames - e.frames), 1152 + 576)
            << frames << " decoded, " << e.frames << " written";
    } else {
        EXPECT_EQ(frames, e.frames);
    }
    const double seconds = static_cast<double>(frames) / e.rate;
    EXPECT_GE(seconds, 0.1);
    EXPECT_LE(seconds, 3.5);

    double peak = 0;
    for (float v : d.samples) {
        peak = std::max(peak, static_cast<double>(std::abs(v)));
    }
    const bool lossless = e.format == "wav";
    // 16-bit rounding moves a WAV's peak by a fraction of a step; lossy coding
    // moves it by up to a dB or so, but never to full scale.
    EXPECT_NEAR(toDb(peak), e.peakDb, lossless ? 0.01 : 1.2);
    EXPECT_NEAR(toDb(peak), -1.0, lossless ? 0.01 : 1.5);
    EXPECT_LT(peak, 0.98);

    // Loud enough to enjoy: the loudest 50 ms carry real energy.
    const std::vector<double> m = mono(d);
    const auto win = static_cast<std::size_t>(0.05 * e.rate);
    double loudest = 0;
    for (std::size_t start = 0; start + win <= m.size(); start += win / 2) {
        double sum = 0;
        for (std::size_t i = start; i < start + win; ++i) {
            sum += m[i] * m[i];
        }
        loudest = std::max(loudest, std::sqrt(sum / static_cast<double>(win)));
    }
    EXPECT_GT(toDb(loudest), -24.0);

    // Faded in and out: the ends sit at silence, so starting or cutting the
    // sound does not click.
    const double edge = lossless ? 1.0 / 16384 : 0.02;
    for (std::size_t c = 0; c < ch; ++c) {
        EXPECT_LE(std::abs(d.samples[c]), edge) << "first sample, channel " << c;
        EXPECT_LE(std::abs(d.samples[d.samples.size() - ch + c]), edge)
            << "last sample, channel " << c;
    }

    if (e.pitchHz > 0) {
        // In tune: the note stands well above the semitones either side.
        std::vector<double> head(
            m.begin(), m.begin() + static_cast<long>(std::min<std::size_t>(m.size(), e.rate / 4)));
        const double at = goertzel(head, e.pitchHz, e.rate);
        for (double step : {-1.0, 1.0}) {
            EXPECT_GT(toDb(at),
                      toDb(goertzel(head, e.pitchHz * std::pow(2.0, step / 12), e.rate)) + 10)
                << "semitone " << step;
        }
    }
}

std::string entryName(const testing::TestParamInfo<Entry> &info)
{
    std::string name = "bank" + info.param.path;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(AllFiles, DemoBankFile, testing::ValuesIn(readManifest()), entryName);

// Runs the tool directly, without a shell, and gives its exit status.
int runTool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoBanks, AFreshRunWritesTheSameBytes)
{
    const fs::path scratch =
        fs::temp_directory_path() / ("zumbo-demo-banks-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    ASSERT_EQ(runTool({kTool.string(), (scratch / "samples").string(), "--manifest",
                       (scratch / "manifest.tsv").string()}),
              0);
    const std::vector<Entry> entries = readManifest();
    ASSERT_FALSE(entries.empty());
    for (const Entry &e : entries) {
        EXPECT_TRUE(readBytes(scratch / "samples" / e.path) == readBytes(kBanks / e.path))
            << e.path << " differs";
    }
    EXPECT_EQ(readBytes(scratch / "manifest.tsv"), readBytes(kManifest));
    fs::remove_all(scratch);
}

} // namespace
