/*
 * Turns a directory's entries into a table by slot and extension. Each name is parsed first, then
 * checked with a stat, then ranked against the candidate already in its cell, so the outcome does
 * not depend on the order in which the directory returns names. Both overloads end in the
 * descriptor version, which reads the directory or, when reading is denied, probes the possible
 * names one by one.
 */
#include "banks/BankListing.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zumbo::banks {
namespace {

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Slot and extension index of a name like "K.wav" or "k.WAV"; false for any
// other name.
bool parseName(const char *name, int &slot, int &extension)
{
    // The fixed length makes indexes 0 to 4 valid here and in isExactName, which runs only on
    // names accepted here.
    if (std::strlen(name) != 5 || name[1] != '.') {
        return false;
    }
    const char letter = upper(name[0]);
    if (letter < 'A' || letter > 'Z') {
        return false;
    }
    const char ext[4] = {lower(name[2]), lower(name[3]), lower(name[4]), '\0'};
    for (int e = 0; e < kExtensionCount; ++e) {
        if (std::strcmp(ext, kExtensions[static_cast<std::size_t>(e)]) == 0) {
            slot = letter - 'A';
            extension = e;
            return true;
        }
    }
    return false;
}

// Tests for the absence of upper case in the extension, because the 3 of "mp3" is no letter.
bool isExactName(const char *name)
{
    return name[0] >= 'A' && name[0] <= 'Z' && !(name[2] >= 'A' && name[2] <= 'Z') &&
           !(name[3] >= 'A' && name[3] <= 'Z') && !(name[4] >= 'A' && name[4] <= 'Z');
}

// stat() follows links and never opens the file, so a FIFO cannot block here.
bool regularFile(int dirFd, const char *name, std::int64_t &bytes)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    bytes = static_cast<std::int64_t>(st.st_size);
    return true;
}

void consider(BankListing &listing, int dirFd, const char *name)
{
    int slot = 0;
    int extension = 0;
    if (!parseName(name, slot, extension)) {
        return;
    }
    std::int64_t bytes = 0;
    if (!regularFile(dirFd, name, bytes)) {
        return;
    }
    BankListing::Candidate &c =
        listing.candidates[static_cast<std::size_t>(slot)][static_cast<std::size_t>(extension)];
    // "K.wav" beats both "K.WAV" and "k.wav". Between those two neither is exact, so byte order
    // picks "K.WAV".
    const bool better =
        c.name.empty() || (isExactName(name) && !isExactName(c.name.c_str())) ||
        (isExactName(name) == isExactName(c.name.c_str()) && std::strcmp(name, c.name.c_str()) < 0);
    if (better) {
        c.name = name;
        c.bytes = bytes;
    }
    listing.hasSamples = true;
}

} // namespace

BankListing listBank(int folderFd)
{
    BankListing listing;
    // Opening "." gives a separate descriptor with its own read position. It also turns an O_PATH
    // descriptor into a readable one, and closing it leaves the caller's open.
    const int dirFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        // A folder we may search but not read still finds its exact names.
        if (errno == EACCES) {
            char name[6] = {'A', '.', 'w', 'a', 'v', '\0'};
            for (char letter = 'A'; letter <= 'Z'; ++letter) {
                for (const char *ext : kExtensions) {
                    name[0] = letter;
                    // Copies three bytes only, so the terminator at index 5 stays.
                    std::memcpy(name + 2, ext, 3);
                    consider(listing, folderFd, name);
                }
            }
        }
        return listing;
    }
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return listing;
    }
    while (const dirent *entry = ::readdir(dir)) {
        consider(listing, dirFd, entry->d_name);
    }
    ::closedir(dir); // closes dirFd too
    return listing;
}

BankListing listBank(const std::string &folder)
{
    // O_PATH needs no read permission on the folder, so one that can only be searched still gets
    // as far as the name probe.
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return BankListing(); // clang 14 crashes on BankListing{} here
    }
    BankListing listing = listBank(folderFd);
    ::close(folderFd);
    return listing;
}

} // namespace zumbo::banks
