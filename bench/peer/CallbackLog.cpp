/*
 * Appends callback records to a fixed array that another thread can wait on and copy without a
 * lock. The writer fills a slot and then raises m_count with release order; readers load the count
 * with acquire order and touch only slots below it. This relies on a single writing thread, and
 * since nothing resets the count, arming again appends to the earlier records.
 */
#include "CallbackLog.h"

#include <cmath>

namespace zumbo::bench {

CallbackLog::CallbackLog() : m_records(std::make_unique<CallbackRecord[]>(kCapacity)) {}

void CallbackLog::record(std::int64_t startNs, std::int64_t endNs, std::uint32_t frames,
                         std::int32_t firstSound) noexcept
{
    if (!m_armed.load(std::memory_order_acquire)) {
        return;
    }
    const std::size_t index = m_count.load(std::memory_order_relaxed);
    if (index >= kCapacity) {
        m_overflow.store(true, std::memory_order_release);
        return;
    }
    m_records[index] = CallbackRecord{startNs, endNs, frames, firstSound};
    // Added before the count is published, so a reader that sees the new count also sees these
    // frames.
    m_frames.fetch_add(frames, std::memory_order_relaxed);
    m_count.store(index + 1, std::memory_order_release);
    m_count.notify_all();
}

void CallbackLog::arm()
{
    m_armed.store(true, std::memory_order_release);
}

void CallbackLog::disarm()
{
    m_armed.store(false, std::memory_order_release);
}

void CallbackLog::waitBeyond(std::size_t seen) const
{
    std::size_t now = m_count.load(std::memory_order_acquire);
    while (now <= seen) {
        // Wakes on a change from `now`, which may still not exceed `seen`: with seen 5 and now 3,
        // a count of 4 waits again.
        m_count.wait(now, std::memory_order_acquire);
        now = m_count.load(std::memory_order_acquire);
    }
}

std::int64_t CallbackLog::lastStartNs() const
{
    const std::size_t n = count();
    return n == 0 ? 0 : m_records[n - 1].startNs;
}

std::vector<CallbackRecord> CallbackLog::snapshot() const
{
    const std::size_t n = count();
    return std::vector<CallbackRecord>(m_records.get(), m_records.get() + n);
}

CallbackLog &callbackLog()
{
    static CallbackLog log;
    return log;
}

std::atomic<int> &audioFifoState()
{
    static std::atomic<int> state{0};
    return state;
}

std::int32_t firstAudibleFrame(const float *out, std::size_t frames) noexcept
{
    for (std::size_t i = 0; i < frames; ++i) {
        // Either channel is enough, and a sample exactly at the threshold still counts as silent.
        if (std::fabs(out[2 * i]) > kAudibleThreshold ||
            std::fabs(out[2 * i + 1]) > kAudibleThreshold) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

} // namespace zumbo::bench
