#pragma once

// One read of a bank folder: which file each slot may load, in load order.
// Internal to the store.

#include "banks/Counts.h"

#include <array>
#include <cstdint>
#include <string>

namespace zumbo::banks {

inline constexpr int kExtensionCount = 3;
// The load order; the probe asks for all three alike.
inline constexpr std::array<const char *, kExtensionCount> kExtensions = {"wav", "ogg", "mp3"};

struct BankListing
{
    struct Candidate
    {
        std::string name;       // file name inside the folder; empty = none
        std::int64_t bytes = 0; // its size, to start the slowest decodes first
    };

    // At least one of the 78 names is a regular file.
    bool hasSamples = false;
    // By slot (A..Z), then by extension in load order.
    std::array<std::array<Candidate, kExtensionCount>, kSlotCount> candidates;
};

// Lists `folder` (a path in the file system's encoding, with or without a
// trailing "/"). A missing or unreadable folder lists nothing. Names match
// without regard to case; of several that differ only in case, the
// upper-case letter with the lower-case extension wins, then the one that
// sorts first. Anything but a regular file (or a link to one) is left out,
// without being opened.
BankListing listBank(const std::string &folder);
// The same for a folder already open (with O_PATH or for reading), which
// stays open.
BankListing listBank(int folderFd);

} // namespace zumbo::banks
