/*
 * Replaces the global operator new and delete with versions on malloc and free that count calls
 * per thread while an AllocationCounter is open. The constructor clears the tallies and starts
 * counting; the destructor only stops it. Where ZUMBO_COUNT_ALLOCATIONS is 0 nothing is replaced
 * and both tallies stay 0, so a test should ask available() before it trusts them.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if ZUMBO_COUNT_ALLOCATIONS

namespace {

thread_local bool t_counting = false;
thread_local std::size_t t_count = 0;
thread_local std::size_t t_frees = 0;

// Serves the aligned forms too, since memory from aligned_alloc is also returned with free.
void release(void *p) noexcept
{
    if (p != nullptr && t_counting) {
        ++t_frees;
    }
    std::free(p);
}

void *allocate(std::size_t size)
{
    if (t_counting) {
        ++t_count;
    }
    // malloc(0) may return null, which would look like exhausted memory here.
    if (void *p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void *allocateAligned(std::size_t size, std::align_val_t align)
{
    if (t_counting) {
        ++t_count;
    }
    const auto a = static_cast<std::size_t>(align);
    // Rounds the size up to a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 =
    // 128.
    if (void *p = std::aligned_alloc(a, (size + a - 1) / a * a)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}
void *operator new[](std::size_t size)
{
    return allocate(size);
}
void *operator new(std::size_t size, std::align_val_t align)
{
    return allocateAligned(size, align);
}
void *operator new[](std::size_t size, std::align_val_t align)
{
    return allocateAligned(size, align);
}
void operator delete(void *p) noexcept
{
    release(p);
}
void operator delete[](void *p) noexcept
{
    release(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void *p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void *p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void *p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

#else
namespace {
thread_local bool t_counting = false;
thread_local std::size_t t_count = 0;
thread_local std::size_t t_frees = 0;
} // namespace
#endif

namespace zumbo::test {

bool AllocationCounter::available()
{
    return ZUMBO_COUNT_ALLOCATIONS != 0;
}

AllocationCounter::AllocationCounter()
{
    // The tallies belong to the thread, not the object, so a second counter on the same thread
    // would restart those of the first.
    t_count = 0;
    t_frees = 0;
    t_counting = true;
}

AllocationCounter::~AllocationCounter()
{
    t_counting = false;
}

std::size_t AllocationCounter::count() const
{
    return t_count;
}

std::size_t AllocationCounter::frees() const
{
    return t_frees;
}

} // namespace zumbo::test
