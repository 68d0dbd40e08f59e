#pragma once

// Counts calls of the global operator new while a scope is open, to show
// that a code path allocates nothing.

#include <cstddef>

namespace zumbo::banks::test {

class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter &) = delete;
    AllocationCounter &operator=(const AllocationCounter &) = delete;

    // Allocations on this thread since the counter was made.
    std::size_t count() const;
};

} // namespace zumbo::banks::test
