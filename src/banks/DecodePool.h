#pragma once

// A few threads kept for the life of the store, so that a bank switch does
// not pay for starting threads (and their stacks' mappings) while its first
// files are already decoding. Internal to the store.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zumbo::banks {

class DecodePool
{
public:
    // Up to `threads` workers in all, the caller of run() included; the
    // helpers start at the first run().
    explicit DecodePool(unsigned threads);
    ~DecodePool();
    DecodePool(const DecodePool &) = delete;
    DecodePool &operator=(const DecodePool &) = delete;

    // Calls task(i) once for each i in 0..count-1, spread over the workers,
    // and returns when all calls have returned. `task` must not throw.
    // One run at a time.
    void run(std::size_t count, const std::function<void(std::size_t)> &task);

    unsigned threads() const { return m_threads; }

private:
    void start();
    void helperLoop();
    void work();

    const unsigned m_threads;
    std::vector<std::thread> m_helpers;
    bool m_started = false;

    std::mutex m_mutex;
    std::condition_variable m_wake; // a new run, or the end
    std::condition_variable m_done; // a helper finished its share
    std::uint64_t m_generation = 0;
    unsigned m_busy = 0; // helpers still in the current run
    bool m_stopping = false;

    // The current run; written before m_generation moves, under m_mutex.
    const std::function<void(std::size_t)> *m_task = nullptr;
    std::size_t m_count = 0;
    std::size_t m_next = 0; // next index to hand out, under m_mutex
};

} // namespace zumbo::banks
