#pragma once

// Keeps the audio output going on a thread of its own, so that no open or
// close of a sound server's stream ever runs on the UI thread:
//
// - opens the output, retrying with a backoff while none opens;
// - notices a lost output (the device says so, or its callbacks stop) and
//   opens a new one at the same rate, dropping the voices the loss cut off;
// - once nothing has sounded for a while, closes the output so that it
//   costs nothing and holds no sound server's graph, and opens it again at
//   the next start.
//
// It owns the mixer, which it makes at the rate of the first output opened.

#include "engine/AudioDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zumbo::engine {

class Mixer;

// Opens an output at `frequency`; with `exact` false the frequency is only
// a preference and the output may open at its sound server's own rate.
// Null when no output opens.
using KeptDeviceFactory =
    std::function<std::unique_ptr<AudioDevice>(std::uint32_t frequency, bool exact)>;

struct OutputOptions
{
    // Nothing sounded for this long: the output is closed until the next start.
    std::chrono::milliseconds idle{10000};
    // An open output whose callbacks stopped for this long is lost.
    std::chrono::milliseconds watchdog{400};
    // Waits between attempts to open: the first, doubled up to the last.
    std::chrono::milliseconds firstRetry{100};
    std::chrono::milliseconds lastRetry{1000};
    // Where the two lines on losing and regaining the output go; standard
    // error when empty.
    std::function<void(const std::string &line)> report;

    // The defaults, with ZUMBO_AUDIO_IDLE_MS (milliseconds, 100 to 3600000)
    // for the idle time.
    static OutputOptions fromEnvironment();
};

inline constexpr char kOutputLostLine[] = "zumbo: sound output lost; trying again";
inline constexpr char kOutputBackLine[] = "zumbo: sound output is back";

class OutputKeeper
{
public:
    // Starts the keeper's thread, which begins opening at once.
    OutputKeeper(KeptDeviceFactory factory, std::uint32_t frequency, OutputOptions options);
    // Closes the output and joins the thread.
    ~OutputKeeper();
    OutputKeeper(const OutputKeeper &) = delete;
    OutputKeeper &operator=(const OutputKeeper &) = delete;

    // The mixer, once the first output has opened; null before. Its UI-side
    // calls belong to the thread that owns the keeper.
    Mixer *mixer() const { return m_mixerSeen.load(std::memory_order_acquire); }
    // The mixer's rate, once the first output has opened; 0 before.
    std::uint32_t rate() const { return m_rateSeen.load(std::memory_order_acquire); }
    // Attempts to open that failed before the first output opened.
    int failedFirstAttempts() const { return m_failedFirst.load(std::memory_order_acquire); }
    // False while the output is lost (and before it first opened); true
    // while it plays or rests.
    bool hasOutput() const { return m_hasOutput.load(std::memory_order_acquire); }
    // Whether an output is open right now (false at rest and while lost).
    bool isOpen() const { return m_open.load(std::memory_order_acquire); }

    // Any thread: called with false when the output is lost and with true
    // when it is back, on the keeper's thread. Once this returns, the
    // listener it replaced is not called again.
    void setListener(std::function<void(bool hasOutput)> listener);

    // UI thread, after each start: brings the output back from rest. Takes
    // no lock unless the output is at rest, and never allocates.
    void noteStart() noexcept;

    // Waits until the first output opened or an attempt to open failed.
    void awaitFirstOutcome();

private:
    struct Gate;
    struct Run;
    // What the keeper's loop does next.
    enum class Step
    {
        Again, // round the loop again
        Go,    // carry on with this round
        Stop,  // the keeper is stopping
    };
    void run();
    // run()'s parts, each on the keeper's thread with its state in `r`: at
    // rest, wait for a start (or a loss) and resume; open an output; watch
    // the open one for a loss or for silence long enough to rest.
    Step leaveRest(Run &r);
    Step openDevice(Run &r);
    Step watchDevice(Run &r);
    void rest(Run &r, std::int64_t lastNs);
    void closeDevice(Run &r);
    void firstOutcome();
    // Waits the retry delay, then doubles it up to its ceiling; false when
    // stopping.
    bool backOff(Run &r);
    // Closes a lost output, says so once, and backs off; false when stopping.
    bool loseDevice(Run &r);
    // Keeper's thread: waits until `until` or a wake-up; false when stopping.
    bool sleepUntil(std::chrono::steady_clock::time_point until);
    void tell(bool hasOutput, const char *line);

    KeptDeviceFactory m_factory;
    const std::uint32_t m_frequency;
    const OutputOptions m_options;

    std::mutex m_lock;
    std::condition_variable m_wake;       // the keeper's thread waits on it
    std::condition_variable m_outcome;    // awaitFirstOutcome waits on it
    bool m_stopping = false;              // under m_lock
    bool m_woken = false;                 // under m_lock
    bool m_firstDone = false;             // under m_lock
    std::function<void(bool)> m_listener; // under m_lock

    std::unique_ptr<Mixer> m_mixer; // made on the keeper's thread, deleted by the destructor
    std::uint32_t m_rate = 0;       // keeper's thread
    std::atomic<Mixer *> m_mixerSeen{nullptr};
    std::atomic<std::uint32_t> m_rateSeen{0};
    std::atomic<int> m_failedFirst{0};
    std::atomic<bool> m_hasOutput{false};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_resting{false};
    std::atomic<std::int64_t> m_lastStart{0}; // steady clock, ns

    std::thread m_thread;
};

} // namespace zumbo::engine
