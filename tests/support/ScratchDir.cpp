/*
 * Makes a uniquely named temporary folder for a test and deletes the whole tree when its owner
 * goes out of scope. Deletion opens the top folder once and then works relative to open
 * descriptors, recursing into each subfolder before removing it. Links are removed themselves and
 * never followed.
 */
#include "support/ScratchDir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zumbo::test {

namespace {

// Empties the folder open as `fd` (taken over and closed).
bool emptyFolder(int fd)
{
    DIR *dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // Without AT_REMOVEDIR this fails on a folder, so a failure here leads to the attempt to
        // open the entry as one.
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
            continue;
        }
        const int sub =
            ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // `ok` stands last so that an earlier failure does not stop the remaining entries from
        // being removed.
        ok = sub >= 0 && emptyFolder(sub) &&
             ::unlinkat(::dirfd(dir), entry->d_name, AT_REMOVEDIR) == 0 && ok;
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool removeTree(const std::filesystem::path &path)
{
    // Takes care of plain files and of links, whose targets stay.
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A path that is already gone counts as removed.
        return errno == ENOENT;
    }
    return emptyFolder(fd) && ::rmdir(path.c_str()) == 0;
}

ScratchDir::ScratchDir(const std::string &prefix)
{
    // mkdtemp writes the final name over the six X's, so it needs a buffer it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    removeTree(m_path);
}

} // namespace zumbo::test
