/*
 * Checks where sample banks are looked for and which folder wins when several trees hold the same
 * bank. The tests build real folder trees in a scratch folder and replace the environment with a
 * map, so the search order does not depend on the machine's own settings. Further tests change the
 * working directory, go deeper than PATH_MAX and compare the program folder with what the kernel
 * reports. The working directory belongs to the whole process, so the tests that move it put it
 * back at their end.
 */
#include "banks/BankLocations.h"

#include "support/ScratchDir.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zumbo::banks::test {
namespace {

// The environment BankLocations::standard reads, for one test at a time.
std::map<std::string, std::string> g_env;

// Has getenv's signature, so it can be passed in its place, and likewise returns null for an unset
// name. The pointer leads into g_env and is good only until that entry changes or the map is
// assigned anew.
char *fakeGetenv(const char *name)
{
    const auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.data();
}

// A scratch folder whose banks are made by descriptor, so that it may grow
// deeper than PATH_MAX.
class Scratch
{
public:
    // Makes every folder of `relative` below the scratch folder, and a file
    // `file` in the last one unless empty. Returns the folder's descriptor.
    int make(const std::string &relative, const std::string &file = "") const
    {
        // Walks down one name at a time, so no call is given a long path. For "prefix/bin" the
        // first round takes "prefix" and sets at to 7, the second takes "bin" and sets it to 11,
        // past the end. An empty `relative` gives the scratch folder itself. O_PATH is enough
        // here, as the descriptors serve only as starting points for the *at calls.
        int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        std::size_t at = 0;
        while (at < relative.size()) {
            std::size_t end = relative.find('/', at);
            if (end == std::string::npos) {
                end = relative.size();
            }
            const std::string name = relative.substr(at, end - at);
            ::mkdirat(fd, name.c_str(), 0755);
            // The result of mkdirat is not looked at: a folder left by an earlier call is simply
            // opened, which lets several banks share their parents. A real failure shows up as a
            // negative descriptor here.
            const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            at = end + 1;
        }
        if (!file.empty()) {
            const int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            EXPECT_GE(f, 0) << file;
            EXPECT_EQ(::write(f, "RIFF", 4), 4);
            ::close(f);
        }
        return fd;
    }

    void makeBank(const std::string &relative, const std::string &file = "A.wav") const
    {
        ::close(make(relative, file));
    }

    zumbo::test::ScratchDir dir{"zumbo-locations"};
    // Must stay below `dir`, since members are initialised in the order of their declaration and
    // this one reads it.
    std::string path = dir.path().string();
};

ProgramFolder programIn(const Scratch &scratch, const std::string &relative)
{
    ProgramFolder program;
    // The handle is given the descriptor and the path names the same folder, so both describe one
    // place.
    program.dir = std::make_shared<const DirectoryHandle>(scratch.make(relative));
    program.path = scratch.path + "/" + relative;
    return program;
}

std::string bankPath(const BankLocations &where, int bank)
{
    const std::optional<OpenBank> found = where.find(bank);
    return found ? found->path() : std::string("(none)");
}

TEST(BankLocations, SearchOrderFollowsTheEnvironment)
{
    Scratch scratch;
    const ProgramFolder program = programIn(scratch, "prefix/bin");
    const std::string prog = program.path;
    const std::string prefix = scratch.path + "/prefix";
    const struct
    {
        std::map<std::string, std::string> env;
        std::vector<std::string> searched;
    } cases[] = {
        {{{"HOME", "/home/kid"}},
         {prog + "/samples", "/home/kid/.local/share/zumbo/samples",
          prefix + "/share/zumbo/samples", "/usr/local/share/zumbo/samples",
          "/usr/share/zumbo/samples"}},
        {{{"HOME", "/home/kid"}, {"XDG_DATA_HOME", "/data/"}, {"XDG_DATA_DIRS", "/a:/b/"}},
         {prog + "/samples", "/data/zumbo/samples", prefix + "/share/zumbo/samples",
          "/a/zumbo/samples", "/b/zumbo/samples"}},
        // Relative XDG entries are invalid and skipped; repeats appear once.
        {{{"HOME", "/home/kid"},
          {"XDG_DATA_HOME", "rel"},
          {"XDG_DATA_DIRS", "rel:" + prefix + "/share::/a:/a/"}},
         {prog + "/samples", "/home/kid/.local/share/zumbo/samples",
          prefix + "/share/zumbo/samples", "/a/zumbo/samples"}},
        // No home at all: the user's tree is left out.
        {{{"XDG_DATA_DIRS", "/a"}},
         {prog + "/samples", prefix + "/share/zumbo/samples", "/a/zumbo/samples"}},
    };
    // The cases expect the program's own samples first, then the user's tree, the share folder
    // beside the program's bin, and last the system's trees. Trees are listed whether or not they
    // exist: nothing is made under prefix/share here. In the third case five entries of
    // XDG_DATA_DIRS add only one line: "rel" is relative, prefix/share is already listed, one is
    // empty, and "/a/" equals "/a".
    for (const auto &c : cases) {
        g_env = c.env;
        // The number of expected entries is printed on failure to help tell the cases apart; they
        // have 5, 5, 4 and 3.
        EXPECT_EQ(BankLocations::standard(program, fakeGetenv).searched(), c.searched)
            << c.searched.size();
    }
    // With no program folder known, only the data trees remain.
    g_env = {{"XDG_DATA_HOME", "/data"}, {"XDG_DATA_DIRS", "/a"}};
    EXPECT_EQ(BankLocations::standard(ProgramFolder{}, fakeGetenv).searched(),
              (std::vector<std::string>{"/data/zumbo/samples", "/a/zumbo/samples"}));
}

TEST(BankLocations, EachBankIsTheFirstFolderThatHoldsSamples)
{
    Scratch scratch;
    const ProgramFolder program = programIn(scratch, "prefix/bin");
    const std::string home = scratch.path + "/home";
    g_env = {{"XDG_DATA_HOME", home}, {"XDG_DATA_DIRS", scratch.path + "/sys"}};
    scratch.makeBank("prefix/bin/samples/0");
    scratch.makeBank("home/zumbo/samples/0");         // shadowed by the program's own
    scratch.makeBank("home/zumbo/samples/1");         // the user's bank 1 ...
    scratch.makeBank("prefix/share/zumbo/samples/1"); // ... over the installed one
    // The upper-case extension must count as a sample too.
    scratch.makeBank("prefix/share/zumbo/samples/2", "b.OGG");
    scratch.make("home/zumbo/samples/3");                  // empty: does not shadow
    scratch.makeBank("home/zumbo/samples/4", "notes.txt"); // no sample: does not shadow
    scratch.makeBank("sys/zumbo/samples/3", "Z.mp3");
    scratch.makeBank("sys/zumbo/samples/4");

    const BankLocations where = BankLocations::standard(program, fakeGetenv);
    EXPECT_EQ(bankPath(where, 0), program.path + "/samples/0");
    EXPECT_EQ(bankPath(where, 1), home + "/zumbo/samples/1");
    EXPECT_EQ(bankPath(where, 2), scratch.path + "/prefix/share/zumbo/samples/2");
    EXPECT_EQ(bankPath(where, 3), scratch.path + "/sys/zumbo/samples/3");
    EXPECT_EQ(bankPath(where, 4), scratch.path + "/sys/zumbo/samples/4");
    // No tree has a folder for these numbers, and the negative and two-digit ones must also come
    // back as nothing found.
    for (int bank : {5, 9, -1, 10}) {
        EXPECT_EQ(bankPath(where, bank), "(none)") << bank;
    }
    // The first index is the letter counted from A as 0, so Z is 25; the .mp3 stands at 2 in the
    // second.
    EXPECT_TRUE(where.find(3)->listing().candidates[25][2].name == "Z.mp3");
}

TEST(BankLocations, OnlyUsesTheOneTreeGivenEvenAfterTheWorkingDirectoryMoves)
{
    Scratch scratch;
    scratch.makeBank("mine/0");
    scratch.makeBank("prefix/bin/samples/1");
    char before[PATH_MAX];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir(scratch.path.c_str()), 0);
    const BankLocations where = BankLocations::only("mine");
    // The relative "mine" no longer leads to the folder from here, so the lookups below succeed
    // only if the folder was opened when `where` was made. The reported path still keeps the
    // spelling that was given.
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(where.searched(), std::vector<std::string>{"mine"});
    EXPECT_EQ(bankPath(where, 0), "mine/0");
    // Bank 1 exists only under prefix/bin, which must not be searched.
    EXPECT_FALSE(where.hasSamples(1));
    EXPECT_FALSE(BankLocations::only("no-such-folder").hasSamples(0));
    EXPECT_TRUE(BankLocations::only(scratch.path + "/mine").hasSamples(0));
    ASSERT_EQ(::chdir(before), 0);
}

// A folder deeper than PATH_MAX, with a name that is not UTF-8 on the way.
TEST(BankLocations, DeepAndNonUtf8FoldersStillOpen)
{
    Scratch scratch;
    std::string deep = "caf\xe9";
    // Each round adds 201 bytes to the first 4. With Linux's PATH_MAX of 4096 the loop stops after
    // 22 rounds at 4426 bytes, while each single name stays below the usual limit of 255.
    while (deep.size() < PATH_MAX + 200) {
        deep += "/" + std::string(200, 'd');
    }
    scratch.makeBank(deep + "/samples/0");
    const std::string full = scratch.path + "/" + deep;
    ASSERT_GT(full.size(), static_cast<std::size_t>(PATH_MAX));

    // A plain open of this path would fail with ENAMETOOLONG, so the helper has to get there in
    // steps.
    const int fd = openDirectoryAt(AT_FDCWD, full);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const BankLocations where = BankLocations::besideProgram(full);
    const std::optional<OpenBank> bank = where.find(0);
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->path(), full + "/samples/0");
    const std::string file = bank->filePath("A.wav");
    // The path handed out for a file must be short, however deep the bank lies, so that code which
    // knows only ordinary paths can open it, as the next lines do.
    EXPECT_LT(file.size(), 64u);
    const int f = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(f, 0) << file;
    char head[4] = {};
    EXPECT_EQ(::read(f, head, 4), 4);
    EXPECT_EQ(std::string(head, 4), "RIFF");
    ::close(f);

    char before[PATH_MAX];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    EXPECT_TRUE(where.enterProgramFolder());
    // A relative path works only if the program folder really became the working directory.
    EXPECT_EQ(::access("samples/0/A.wav", R_OK), 0);
    ASSERT_EQ(::chdir(before), 0);
    EXPECT_EQ(openDirectoryAt(AT_FDCWD, full + "/missing"), -1);
}

TEST(ProgramFolder, IsTheFolderOfThisExecutable)
{
    const ProgramFolder program = findProgramFolder(nullptr);
    ASSERT_TRUE(program.dir);
    char exe[PATH_MAX] = {};
    // readlink does not end its result with a zero; the zeroed buffer and the byte held back do.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string expected(exe);
    EXPECT_EQ(program.path, expected.substr(0, expected.rfind('/')));
    // The word struct is needed, since stat is also the name of a function.
    struct stat a
    {
    }, b{};
    ASSERT_EQ(::fstat(program.dir->fd(), &a), 0);
    ASSERT_EQ(::stat(program.path.c_str(), &b), 0);
    // The descriptor and the path are looked up separately, and equal inode numbers show that they
    // lead to the same folder.
    EXPECT_EQ(a.st_ino, b.st_ino);
}

} // namespace
} // namespace zumbo::banks::test
