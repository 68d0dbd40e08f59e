#pragma once

// Where the banks are found. Bank n is looked up on its own in a list of
// sample trees: the first tree whose folder <tree>/<n>/ holds samples gives
// that bank, so a user's own bank 3 can stand beside the demo banks 0..2.
//
//   BankLocations where = BankLocations::standard(findProgramFolder(argv[0]), std::getenv);
//   std::optional<OpenBank> bank = where.find(3);
//   bank->filePath("A.wav");  // a name the decoder opens, whatever the folder's length
//
// Paths are byte strings in the file system's encoding: any folder name
// works, valid UTF-8 or not. Folders are opened relative to directory
// descriptors, so no path is ever too long to use.

#include "banks/BankListing.h"
#include "banks/Counts.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zumbo::banks {

// An open directory, closed with its last owner.
class DirectoryHandle
{
public:
    explicit DirectoryHandle(int fd) : m_fd(fd) {}
    ~DirectoryHandle();
    DirectoryHandle(const DirectoryHandle &) = delete;
    DirectoryHandle &operator=(const DirectoryHandle &) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd;
};

// The folder that holds the running executable. `dir` is null when it could
// not be found or opened; `path` is then empty.
struct ProgramFolder
{
    std::shared_ptr<const DirectoryHandle> dir;
    std::string path; // shown to the user; never used to open anything
};

// From the executable's real path (/proc/self/exe), read as bytes; failing
// that, from the folder part of `argv0` relative to the working directory.
ProgramFolder findProgramFolder(const char *argv0);

// One bank folder, open, and what it held when it was listed.
class OpenBank
{
public:
    const BankListing &listing() const { return m_listing; }
    // The folder as the user would name it.
    const std::string &path() const { return m_path; }
    // A path naming `name` inside the folder that open() accepts at any
    // folder depth. Valid while this OpenBank lives.
    std::string filePath(const std::string &name) const;

private:
    friend class BankLocations;
    std::shared_ptr<const DirectoryHandle> m_dir;
    BankListing m_listing;
    std::string m_path;
};

class BankLocations
{
public:
    using Getenv = char *(*)(const char *);

    // The desktop's search order, for a program in `program`:
    //   1. <program folder>/samples
    //   2. $XDG_DATA_HOME/zumbo/samples ($XDG_DATA_HOME defaults to ~/.local/share)
    //   3. <program folder>/../share/zumbo/samples (an install under any prefix)
    //   4. <dir>/zumbo/samples for each dir of $XDG_DATA_DIRS
    //      (default /usr/local/share:/usr/share)
    // Trees that repeat one before them are left out. `getenv` reads
    // XDG_DATA_HOME, HOME and XDG_DATA_DIRS.
    static BankLocations standard(const ProgramFolder &program, Getenv getenv);

    // `tree` alone, for a user who names the banks to use. A relative `tree`
    // is opened now, against the current working directory.
    static BankLocations only(const std::string &tree);

    // <programFolder>/samples alone, with `programFolder` as the program
    // folder: the rule of a program that keeps its banks beside itself.
    static BankLocations besideProgram(const std::string &programFolder);

    // The trees searched, in order, as shown to the user.
    std::vector<std::string> searched() const;

    // The first folder <tree>/<bank>/ that holds samples, read now from the
    // disk; none when no tree has one or `bank` is outside 0..9.
    std::optional<OpenBank> find(int bank) const;
    bool hasSamples(int bank) const { return find(bank).has_value(); }

    // Makes the program folder the working directory. False when the
    // program folder is unknown or cannot be entered.
    bool enterProgramFolder() const;

private:
    struct Tree
    {
        std::shared_ptr<const DirectoryHandle>
            base; // null: `relative` is from the working directory
        std::string relative;
        std::string shown;
    };

    void add(Tree tree);

    std::vector<Tree> m_trees;
    std::shared_ptr<const DirectoryHandle> m_programDir;
    std::string m_programPath;
};

// Opens the directory `path`, relative to `base` (AT_FDCWD for the working
// directory), with O_PATH, whatever the length of `path`. -1 on failure.
int openDirectoryAt(int base, const std::string &path);

} // namespace zumbo::banks
