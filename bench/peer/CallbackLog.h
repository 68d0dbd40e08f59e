#pragma once

// What each audio callback did, recorded from inside the callback into
// preallocated memory: when it started and ended, how many frames it
// produced, and where the first audible frame of its output lies.
//
// One log per process; the side under test fills it from its callback (ours
// through the wrapped SDL device callback, the peer through its first and last
// mixing hooks), the benchmark reads it from its own thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zumbo::bench {

struct CallbackRecord
{
    std::int64_t startNs = 0;
    std::int64_t endNs = 0;
    std::uint32_t frames = 0;
    std::int32_t firstSound = -1; // frame index of the first audible frame, -1 = silent
};

class CallbackLog
{
public:
    // Enough for several minutes of callbacks at the smallest period used.
    static constexpr std::size_t kCapacity = std::size_t{1} << 18;

    CallbackLog();

    // Audio thread. Keeps one record while armed; never allocates or blocks.
    void record(std::int64_t startNs, std::int64_t endNs, std::uint32_t frames,
                std::int32_t firstSound) noexcept;

    // Benchmark thread. Records are kept only between arm() and disarm().
    void arm();
    void disarm();
    bool armed() const { return m_armed.load(std::memory_order_acquire); }

    // Records kept so far, and the frames they produced.
    std::size_t count() const { return m_count.load(std::memory_order_acquire); }
    std::uint64_t frames() const { return m_frames.load(std::memory_order_acquire); }
    // True when records were dropped because the log was full.
    bool overflowed() const { return m_overflow.load(std::memory_order_acquire); }

    // Blocks until more than `seen` records are kept.
    void waitBeyond(std::size_t seen) const;

    // When the latest kept callback started; 0 before the first.
    std::int64_t lastStartNs() const;

    // A copy of the kept records, in order.
    std::vector<CallbackRecord> snapshot() const;

private:
    std::unique_ptr<CallbackRecord[]> m_records;
    std::atomic<bool> m_armed{false};
    std::atomic<std::size_t> m_count{0};
    std::atomic<std::uint64_t> m_frames{0};
    std::atomic<bool> m_overflow{false};
};

CallbackLog &callbackLog();

// Diagnosis only: whether the audio thread was made a real-time thread on
// request (0 not asked, 1 done, -1 refused by the system).
std::atomic<int> &audioFifoState();

// Below this magnitude a sample counts as silence.
inline constexpr float kAudibleThreshold = 1.0e-4f;

// The first frame of interleaved stereo `out` with an audible sample, or -1.
std::int32_t firstAudibleFrame(const float *out, std::size_t frames) noexcept;

} // namespace zumbo::bench
