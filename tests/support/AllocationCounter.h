#pragma once

// Counts calls of the global operator new and delete while a scope is open,
// to show that a code path allocates and frees nothing.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZUMBO_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define ZUMBO_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef ZUMBO_COUNT_ALLOCATIONS
#define ZUMBO_COUNT_ALLOCATIONS 1
#endif

#include <cstddef>

namespace zumbo::test {

class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter &) = delete;
    AllocationCounter &operator=(const AllocationCounter &) = delete;

    // Allocations on this thread since the counter was made.
    std::size_t count() const;
    // Frees (of non-null pointers) on this thread since then.
    std::size_t frees() const;

    // False in sanitizer builds, whose runtimes own operator new.
    static bool available();
};

} // namespace zumbo::test
