#pragma once

// A fixed-capacity single-producer/single-consumer FIFO. Wait-free on both
// sides, allocates only when constructed, and orders its hand-over with
// plain acquire/release atomics (no standalone fences), so that thread
// sanitizers can check every use of it.

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace zumbo::engine {

template <typename T> class SpscQueue
{
public:
    // Room for at least `capacity` elements (rounded up to a power of two).
    explicit SpscQueue(std::size_t capacity)
        : m_mask(roundUp(capacity) - 1), m_slots(std::make_unique<T[]>(m_mask + 1))
    {
    }

    // Producer. Appends `value`; false (and no change) when full.
    bool tryPush(const T &value) noexcept
    {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_headSeen > m_mask) {
            m_headSeen = m_head.load(std::memory_order_acquire);
            if (tail - m_headSeen > m_mask) {
                return false;
            }
        }
        m_slots[tail & m_mask] = value;
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer. The oldest element, left in the queue; null when empty.
    const T *peek() noexcept
    {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tailSeen) {
            m_tailSeen = m_tail.load(std::memory_order_acquire);
            if (head == m_tailSeen) {
                return nullptr;
            }
        }
        return &m_slots[head & m_mask];
    }

    // Consumer. Takes the oldest element into `out`; false when empty.
    bool tryPop(T &out) noexcept
    {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tailSeen) {
            m_tailSeen = m_tail.load(std::memory_order_acquire);
            if (head == m_tailSeen) {
                return false;
            }
        }
        out = m_slots[head & m_mask];
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    static std::size_t roundUp(std::size_t n)
    {
        std::size_t p = 1;
        while (p < n) {
            p <<= 1;
        }
        return p;
    }

    static constexpr std::size_t kLine = 64; // keeps the two sides off each other's cache line

    const std::size_t m_mask;
    const std::unique_ptr<T[]> m_slots;
    alignas(kLine) std::atomic<std::size_t> m_tail{0}; // written by the producer
    std::size_t m_headSeen = 0;                        // producer's copy of m_head
    alignas(kLine) std::atomic<std::size_t> m_head{0}; // written by the consumer
    std::size_t m_tailSeen = 0;                        // consumer's copy of m_tail
};

} // namespace zumbo::engine
