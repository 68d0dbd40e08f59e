#pragma once

// A fresh folder under the system's temporary folder, removed with
// everything in it when the scope ends, however deep it grew.

#include <filesystem>
#include <string>

namespace zumbo::test {

class ScratchDir
{
public:
    // Aborts the test program when no folder can be made: nothing after it
    // could mean anything.
    explicit ScratchDir(const std::string &prefix = "zumbo-test");
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    // The path of `name` inside the folder.
    std::string file(const std::string &name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Removes `path` and everything below it, through descriptors, so that trees
// deeper than PATH_MAX go too. False when something stayed.
bool removeTree(const std::filesystem::path &path);

} // namespace zumbo::test
