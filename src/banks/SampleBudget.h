#pragma once

// How much decoded audio one bank may hold. A switch holds at most two banks
// (the one playing and the one loading), so the budget also bounds the
// memory a switch can take.

#include <cstddef>
#include <optional>

namespace zumbo::banks {

// The environment variable that overrides the default, in MiB.
inline constexpr const char *kSampleBudgetVariable = "ZUMBO_SAMPLE_BUDGET_MB";

// The smaller of 2 GiB and a quarter of physical memory, unless
// ZUMBO_SAMPLE_BUDGET_MB gives a whole number of MiB, 1 or more. Any other
// value is reported on stderr and ignored.
std::size_t sampleBudgetBytes();

// The default for a machine with `physicalBytes` of memory (0: unknown).
std::size_t defaultSampleBudget(std::size_t physicalBytes);

// ZUMBO_SAMPLE_BUDGET_MB's text as bytes; nullopt unless it is a whole
// number of MiB, 1 or more.
std::optional<std::size_t> parseBudgetMiB(const char *text);

} // namespace zumbo::banks
