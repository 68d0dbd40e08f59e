#pragma once

// The start of the kernel's struct sched_attr (its first version), for the
// sched_setattr and sched_getattr system calls, which glibc neither declares
// nor wraps. Linux only.

#include <cstdint>

namespace zumbo::engine {

struct SchedAttr
{
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // the time slice asked for, in ns
    std::uint64_t deadline;
    std::uint64_t period;
};
static_assert(sizeof(SchedAttr) == 48);

} // namespace zumbo::engine
