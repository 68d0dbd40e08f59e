#include "banks/BankLocations.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zumbo::banks {
namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The longest /proc/self/exe we read: far beyond what the kernel reports
// (it gives up past a page), so the limit never cuts a real path.
constexpr std::size_t kMaxExecutablePath = 1 << 16;

std::shared_ptr<const DirectoryHandle> adopt(int fd)
{
    if (fd < 0) {
        return nullptr;
    }
    return std::make_shared<const DirectoryHandle>(fd);
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// "/usr/bin" -> "/usr"; "/bin" -> "/"; "bin" -> "."; "." -> "./..". Exact
// for a real path, which holds no links or dot components, and for the
// folder part of argv[0] as far as it goes.
std::string parentOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last == "." || last == "..") {
        return path + "/..";
    }
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::string joined(const std::string &folder, const std::string &name)
{
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + '/' + name;
}

bool absolute(const char *path)
{
    return path != nullptr && path[0] == '/';
}

std::optional<std::string> readExecutableLink()
{
    std::string buffer(256, '\0');
    while (buffer.size() <= kMaxExecutablePath) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::nullopt;
}

// Whether "/proc/self/fd/<fd>/<name>" reaches files: /proc may be missing
// in a bare container.
bool procFdWorks()
{
    static const bool works = ::access("/proc/self/fd", X_OK) == 0;
    return works;
}

} // namespace

DirectoryHandle::~DirectoryHandle()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int openDirectoryAt(int base, const std::string &path)
{
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    int fd = ::openat(base, path.c_str(), kDirectoryFlags);
    if (fd >= 0 || errno != ENAMETOOLONG) {
        return fd;
    }

    // Too long for one call: walk down in pieces that each fit, cut at
    // separators. A single name longer than NAME_MAX fails on its own.
    constexpr std::size_t kPiece = PATH_MAX - 1;
    std::size_t at = 0;
    int current = base;
    if (path[0] == '/') {
        current = ::open("/", kDirectoryFlags);
        if (current < 0) {
            return -1;
        }
        at = 1;
    }
    while (at < path.size()) {
        std::size_t end = path.size();
        if (end - at > kPiece) {
            end = path.rfind('/', at + kPiece);
            if (end == std::string::npos || end <= at) {
                if (current != base) {
                    ::close(current);
                }
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const std::string piece = path.substr(at, end - at);
        const int next = ::openat(current, piece.c_str(), kDirectoryFlags);
        const int saved = errno;
        if (current != base) {
            ::close(current);
        }
        if (next < 0) {
            errno = saved;
            return -1;
        }
        current = next;
        at = end;
        while (at < path.size() && path[at] == '/') {
            ++at;
        }
    }
    if (current == base) {
        return ::openat(base, ".", kDirectoryFlags);
    }
    return current;
}

ProgramFolder findProgramFolder(const char *argv0)
{
    ProgramFolder folder;
    if (const std::optional<std::string> exe = readExecutableLink();
        exe && absolute(exe->c_str())) {
        folder.path = parentOf(*exe);
        folder.dir = adopt(openDirectoryAt(AT_FDCWD, folder.path));
    }
    if (!folder.dir && argv0 != nullptr) {
        // The kernel reports no real path beyond a page; a program started
        // by a relative path still names its folder through argv[0].
        const std::string named(argv0);
        if (named.find('/') != std::string::npos) {
            folder.path = parentOf(named);
            folder.dir = adopt(openDirectoryAt(AT_FDCWD, folder.path));
        }
    }
    if (!folder.dir) {
        folder.path.clear();
    }
    return folder;
}

std::string OpenBank::filePath(const std::string &name) const
{
    if (m_dir && procFdWorks()) {
        return "/proc/self/fd/" + std::to_string(m_dir->fd()) + "/" + name;
    }
    return joined(m_path, name);
}

BankLocations BankLocations::standard(const ProgramFolder &program, Getenv getenv)
{
    BankLocations where;
    where.m_programDir = program.dir;
    where.m_programPath = program.path;
    if (program.dir) {
        where.add({program.dir, "samples", joined(program.path, "samples")});
    }

    // A relative XDG path is invalid and ignored, as for every XDG reader.
    const char *dataHome = getenv("XDG_DATA_HOME");
    const char *home = getenv("HOME");
    if (absolute(dataHome)) {
        where.add({nullptr, joined(dataHome, "zumbo/samples"), joined(dataHome, "zumbo/samples")});
    } else if (absolute(home)) {
        const std::string tree = joined(home, ".local/share/zumbo/samples");
        where.add({nullptr, tree, tree});
    }

    if (program.dir) {
        where.add({program.dir, "../share/zumbo/samples",
                   joined(parentOf(program.path), "share/zumbo/samples")});
    }

    const char *dataDirs = getenv("XDG_DATA_DIRS");
    const std::string dirs =
        (dataDirs != nullptr && *dataDirs != '\0') ? dataDirs : "/usr/local/share/:/usr/share/";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string dir = dirs.substr(at, end - at);
        if (absolute(dir.c_str())) {
            const std::string tree = joined(dir, "zumbo/samples");
            where.add({nullptr, tree, tree});
        }
        at = end + 1;
    }
    return where;
}

BankLocations BankLocations::only(const std::string &tree)
{
    BankLocations where;
    if (absolute(tree.c_str())) {
        where.add({nullptr, tree, tree});
    } else {
        // Opened now: start-up enters the program folder before any bank
        // is read, and the name must still mean what the user meant.
        where.add({adopt(openDirectoryAt(AT_FDCWD, tree.empty() ? "." : tree)), ".", tree});
    }
    return where;
}

BankLocations BankLocations::besideProgram(const std::string &programFolder)
{
    BankLocations where;
    where.m_programPath = programFolder;
    where.add({nullptr, joined(programFolder.empty() ? "/" : programFolder, "samples"),
               joined(programFolder, "samples")});
    return where;
}

void BankLocations::add(Tree tree)
{
    tree.shown = withoutTrailingSlashes(tree.shown);
    for (const Tree &earlier : m_trees) {
        if (earlier.shown == tree.shown) {
            return;
        }
    }
    m_trees.push_back(std::move(tree));
}

std::vector<std::string> BankLocations::searched() const
{
    std::vector<std::string> shown;
    shown.reserve(m_trees.size());
    for (const Tree &tree : m_trees) {
        shown.push_back(tree.shown);
    }
    return shown;
}

std::optional<OpenBank> BankLocations::find(int bank) const
{
    if (bank < 0 || bank >= kBankCount) {
        return std::nullopt;
    }
    const std::string number = std::to_string(bank);
    for (const Tree &tree : m_trees) {
        // A tree that could not be opened (a relative --samples folder that
        // is missing) has no base and no absolute path: it holds nothing.
        if (!tree.base && !absolute(tree.relative.c_str())) {
            continue;
        }
        const int base = tree.base ? tree.base->fd() : AT_FDCWD;
        std::shared_ptr<const DirectoryHandle> dir =
            adopt(openDirectoryAt(base, joined(tree.relative, number)));
        if (!dir) {
            continue;
        }
        OpenBank found;
        found.m_listing = listBank(dir->fd());
        if (!found.m_listing.hasSamples) {
            continue;
        }
        found.m_dir = std::move(dir);
        found.m_path = joined(tree.shown, number);
        return found;
    }
    return std::nullopt;
}

bool BankLocations::enterProgramFolder() const
{
    if (m_programDir) {
        return ::fchdir(m_programDir->fd()) == 0;
    }
    if (m_programPath.empty()) {
        return false;
    }
    const int fd = openDirectoryAt(AT_FDCWD, m_programPath);
    if (fd < 0) {
        return false;
    }
    const bool entered = ::fchdir(fd) == 0;
    ::close(fd);
    return entered;
}

} // namespace zumbo::banks
