#include "banks/DecodePool.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zumbo::banks {
namespace {

TEST(DecodePool, RunsEveryIndexOnceAndReturnsWhenAllAreDone)
{
    for (unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        DecodePool pool(threads);
        // Runs one after another reuse the same helpers.
        for (int round = 0; round < 20; ++round) {
            for (std::size_t count : {0u, 1u, 4u, 5u, 26u}) {
                std::vector<std::atomic<int>> calls(count);
                const std::function<void(std::size_t)> task = [&calls](std::size_t i) {
                    calls[i].fetch_add(1, std::memory_order_relaxed);
                };
                pool.run(count, task);
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(calls[i].load(), 1) << "index " << i << " of " << count;
                }
            }
        }
    }
}

TEST(DecodePool, SpreadsWorkOverSeveralThreads)
{
    DecodePool pool(4);
    // Each task waits until four have started at once, which only four
    // threads taking part can bring about; a deadline keeps a fault from
    // hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::atomic<int> started{0};
    std::mutex mutex;
    std::set<std::thread::id> ids;
    const std::function<void(std::size_t)> task = [&](std::size_t) {
        {
            const std::lock_guard lock(mutex);
            ids.insert(std::this_thread::get_id());
        }
        started.fetch_add(1);
        while (started.load() < 4 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    };
    pool.run(4, task);
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_TRUE(ids.count(std::this_thread::get_id())); // the caller works too
}

} // namespace
} // namespace zumbo::banks
