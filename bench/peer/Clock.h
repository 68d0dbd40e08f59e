#pragma once

// One clock for every timestamp the side-by-side benchmark takes.

#include <cstdint>
#include <ctime>

namespace zumbo::bench {

// Monotonic nanoseconds; cheap enough to call twice per audio callback.
inline std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Sleeps until the monotonic clock reads `deadlineNs`. Used only to place
// triggers at chosen moments, never to wait for something to happen.
inline void sleepUntilNs(std::int64_t deadlineNs)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

} // namespace zumbo::bench
