/*
 * Picks the byte limit for decoded audio: a valid environment value wins outright, with no check
 * against physical memory, and otherwise the limit is derived from the memory the system reports.
 */
#include "banks/SampleBudget.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace zumbo::banks {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kDefaultCeiling = std::size_t{2} << 30; // 2 GiB

} // namespace

std::size_t defaultSampleBudget(std::size_t physicalBytes)
{
    if (physicalBytes == 0) {
        return kDefaultCeiling;
    }
    // The ceiling takes over from 8 GiB of memory up; a 4 GiB machine gets 1 GiB.
    return std::min(kDefaultCeiling, physicalBytes / 4);
}

std::optional<std::size_t> parseBudgetMiB(const char *text)
{
    // strtoull would skip blanks and accept a sign, turning "-1" into a huge number, so the text
    // must start with a digit.
    if (text == nullptr || *text < '0' || *text > '9') {
        return std::nullopt;
    }
    errno = 0;
    char *end = nullptr;
    const unsigned long long mib = std::strtoull(text, &end, 10);
    // Overflow shows only in errno, hence the reset above; the division keeps the multiplication
    // below from wrapping.
    if (errno != 0 || end == text || *end != '\0' || mib == 0 ||
        mib > std::numeric_limits<std::size_t>::max() / kMiB) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(mib) * kMiB;
}

std::size_t sampleBudgetBytes()
{
    const char *text = std::getenv(kSampleBudgetVariable);
    if (text != nullptr) {
        if (const std::optional<std::size_t> bytes = parseBudgetMiB(text)) {
            return *bytes;
        }
        std::fprintf(stderr, "zumbo: %s=%s is not a whole number of MiB; using the default\n",
                     kSampleBudgetVariable, text);
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::size_t physical = pages > 0 && pageSize > 0 ? static_cast<std::size_t>(pages) *
                                                                 static_cast<std::size_t>(pageSize)
                                                           : 0;
    return defaultSampleBudget(physical);
}

} // namespace zumbo::banks
