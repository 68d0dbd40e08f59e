#pragma once

// Decodes banks off the UI thread, for the store. Internal to the store.
//
// One load at a time: start() hands it a list of candidate banks, tried in
// order; the first in which at least one sample loads is the result. The
// files are decoded in parallel on the decode pool; a cancelled load stops
// before its next file and gives no result. Decoded audio is held to a
// budget in slot order: once the slots up to some letter need more, that
// letter and the ones after it stay silent.

#include "banks/BankListing.h"
#include "banks/BankLocations.h"
#include "banks/Counts.h"
#include "engine/PreparedSample.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zumbo::engine {
class Bass;
}

namespace zumbo::banks {

class DecodePool;

struct LoadedBank
{
    std::uint64_t ticket = 0;
    // The bank that loaded, or -1 when no candidate gave a sample.
    int bank = -1;
    std::array<std::unique_ptr<engine::PreparedSample>, kSlotCount> prepared;
    // Slots that held a file but were left silent for the budget.
    std::vector<int> overBudget;
    // Each slot's gain when loudness is matched (1 for an empty slot).
    std::array<float, 26> matchedGain{};
};

class BankLoader
{
public:
    // `openBank` opens each bank's folder, none when no folder holds the
    // bank; it is called on the loading thread. `budgetBytes` caps the
    // decoded audio of one bank. `ready` is called on the loading thread
    // whenever a result can be taken.
    BankLoader(const engine::Bass &bass, std::function<std::optional<OpenBank>(int bank)> openBank,
               std::size_t budgetBytes, unsigned decodeThreads, std::function<void()> ready);
    // Cancels the load under way and waits for its current files.
    ~BankLoader();
    BankLoader(const BankLoader &) = delete;
    BankLoader &operator=(const BankLoader &) = delete;

    // Starts loading; only while idle() is true.
    void start(std::uint64_t ticket, std::vector<int> candidates);
    // The load under way stops before its next file; its result is dropped.
    void cancel();
    // No load under way and no result waiting.
    bool idle() const;
    // The result of the last load, once it has finished; a cancelled load
    // gives none, and idle() turns true once it has stopped.
    std::optional<LoadedBank> take();
    // Blocks until a result is waiting or the loader is idle, for at most `wait`.
    void waitSettled(std::chrono::milliseconds wait);
    // The bank being decoded now, -1 when none.
    int trying() const { return m_trying.load(std::memory_order_relaxed); }

    std::size_t budgetBytes() const { return m_budget; }

private:
    void threadLoop();
    LoadedBank load(std::uint64_t ticket, const std::vector<int> &candidates);
    bool decodeBank(const OpenBank &folder, LoadedBank &out);
    bool cancelled() const { return m_cancel.load(std::memory_order_relaxed); }

    const engine::Bass &m_bass;
    const std::function<std::optional<OpenBank>(int)> m_openBank;
    const std::size_t m_budget;
    const std::function<void()> m_ready;
    std::unique_ptr<DecodePool> m_pool;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;    // a job, or the end
    std::condition_variable m_settled; // a result, or idle again
    bool m_running = false;            // a job handed over and not finished
    bool m_stopping = false;
    std::uint64_t m_ticket = 0;
    std::vector<int> m_candidates;
    std::optional<LoadedBank> m_result;
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_trying{-1};
    std::thread m_thread; // last: started once everything above exists
};

} // namespace zumbo::banks
