/*
 * Spreads indexed calls over helper threads and the calling thread. A run publishes its task under
 * the mutex and moves the generation, which wakes the helpers. Caller and helpers then claim
 * indices one at a time until none is left, and the caller waits for every helper to check in.
 */
#include "banks/DecodePool.h"

#include <new>
#include <system_error>

namespace zumbo::banks {

// Zero becomes one, or m_threads - 1 would wrap in start().
DecodePool::DecodePool(unsigned threads) : m_threads(threads == 0 ? 1 : threads) {}

DecodePool::~DecodePool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_helpers) {
        t.join();
    }
}

void DecodePool::start()
{
    m_started = true;
    try {
        m_helpers.reserve(m_threads - 1);
        for (unsigned i = 1; i < m_threads; ++i) {
            m_helpers.emplace_back([this] { helperLoop(); });
        }
    } catch (const std::system_error &) {
        // Fewer helpers than hoped: the ones we have, and the caller, do it all.
    } catch (const std::bad_alloc &) {
    }
}

void DecodePool::run(std::size_t count, const std::function<void(std::size_t)> &task)
{
    if (!m_started) {
        start();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_task = &task;
        m_count = count;
        m_next = 0;
        // Counts the helpers that did start; with a higher number the wait below would never end.
        m_busy = static_cast<unsigned>(m_helpers.size());
        ++m_generation;
    }
    m_wake.notify_all();
    work();
    std::unique_lock lock(m_mutex);
    // Helpers that got no index count too: one still in work() could claim from the next run.
    m_done.wait(lock, [this] { return m_busy == 0; });
    m_task = nullptr;
}

void DecodePool::work()
{
    for (;;) {
        std::size_t i = 0;
        const std::function<void(std::size_t)> *task = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            if (m_next >= m_count) {
                return;
            }
            i = m_next++;
            task = m_task;
        }
        (*task)(i);
    }
}

void DecodePool::helperLoop()
{
    // Zero, so a helper that first locks after the generation reached 1 still joins that run.
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping) {
                return;
            }
            seen = m_generation;
        }
        work();
        bool last = false;
        {
            const std::lock_guard lock(m_mutex);
            last = --m_busy == 0;
        }
        if (last) {
            m_done.notify_one();
        }
    }
}

} // namespace zumbo::banks
