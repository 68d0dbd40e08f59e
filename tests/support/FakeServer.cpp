/*
 * Hands out audio devices that render on threads of their own, and lets a test take them down,
 * hang them or delay their opening. The server, its factory and the devices share one State, which
 * lasts until the last of them lets go. Opens, closes and the log of attempts go through its
 * mutex, while the values the render loop touches on each turn are atomic. Losing a device needs
 * no list of devices: each compares the generation it was opened in with the current one.
 */
#include "support/FakeServer.h"

#include <atomic>
#include <thread>

namespace zumbo::test {

// The mutex guards the plain fields, except that the server's constructor sets rate before a
// factory can exist.
struct FakeServer::State
{
    std::uint32_t rate = 48000;
    mutable std::mutex lock;
    std::condition_variable released;
    bool up = true;
    bool holding = false;
    bool ending = false;
    std::vector<Attempt> attempts;
    int open = 0;
    int closes = 0;
    std::atomic<bool> hung{false};
    std::atomic<std::uint64_t> generation{0}; // rises each time the server goes down
    std::atomic<bool> heard{false};
    std::atomic<std::uint64_t> periods{0};
};

namespace {

class FakeDevice final : public engine::AudioDevice
{
public:
    // The factory calls this with the lock held that setUp also takes, so the server cannot go
    // down between the check and this load.
    FakeDevice(std::shared_ptr<FakeServer::State> state, std::uint32_t rate)
        : m_state(std::move(state)), m_rate(rate),
          m_generation(m_state->generation.load(std::memory_order_acquire))
    {
    }
    // Destroying a thread that is still joinable would end the program.
    ~FakeDevice() override { stop(); }

    std::uint32_t sampleRate() const override { return m_rate; }
    std::size_t periodFrames() const override { return kPeriod; }
    // The thread keeps a reference to the source, which must live until stop() has joined.
    void start(engine::AudioSource &source) override
    {
        m_thread = std::thread([this, &source] {
            float buffer[2 * kPeriod];
            // At a real device's pace: one period per period's time.
            const auto period = std::chrono::nanoseconds(1'000'000'000LL * kPeriod / m_rate);
            auto next = std::chrono::steady_clock::now();
            while (!m_stop.load(std::memory_order_acquire)) {
                // A lost or hung device keeps its thread turning but renders nothing; only the
                // loss shows in lost().
                if (!lost() && !m_state->hung.load(std::memory_order_acquire)) {
                    source.render(buffer, kPeriod);
                    m_state->periods.fetch_add(1, std::memory_order_acq_rel);
                    for (float x : buffer) {
                        if (x != 0.0f) {
                            m_state->heard.store(true, std::memory_order_release);
                            break;
                        }
                    }
                }
                // Advances on idle turns too, so a device coming out of a hang does not rush
                // through the missed periods. At 48000 Hz a step is 2666666 ns.
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    // Joins before counting, so no render call is running once the device counts as closed. A
    // repeated call, such as the destructor's, finds nothing to join and leaves the counters
    // alone.
    void stop() override
    {
        m_stop.store(true, std::memory_order_release);
        if (m_thread.joinable()) {
            m_thread.join();
            const std::lock_guard<std::mutex> hold(m_state->lock);
            --m_state->open;
            ++m_state->closes;
        }
    }
    // Stays true once it is true, as the generation only rises: bringing the server up again does
    // not revive an old device.
    bool lost() const override
    {
        return m_state->generation.load(std::memory_order_acquire) != m_generation;
    }

private:
    static constexpr std::size_t kPeriod = 128;
    std::shared_ptr<FakeServer::State> m_state;
    std::uint32_t m_rate;
    std::uint64_t m_generation;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace

FakeServer::FakeServer(std::uint32_t rate) : m_state(std::make_shared<State>())
{
    m_state->rate = rate;
}

FakeServer::~FakeServer()
{
    {
        const std::lock_guard<std::mutex> hold(m_state->lock);
        // Makes opens that are still being held return null instead of a device.
        m_state->ending = true;
    }
    m_state->released.notify_all();
}

engine::KeptDeviceFactory FakeServer::factory()
{
    // Captures the state rather than the server, so a call after the server's end still finds
    // ending set and fails.
    return [state = m_state](std::uint32_t frequency,
                             bool exact) -> std::unique_ptr<engine::AudioDevice> {
        std::unique_lock<std::mutex> hold(state->lock);
        // Waiting gives up the lock, so a test can call setUp meanwhile. The attempt is logged
        // after the release, with the time and the server's condition of that moment.
        state->released.wait(hold, [&] { return !state->holding || state->ending; });
        Attempt attempt;
        attempt.frequency = frequency;
        attempt.exact = exact;
        attempt.at = std::chrono::steady_clock::now();
        attempt.opened = state->up && !state->ending;
        state->attempts.push_back(attempt);
        if (!attempt.opened) {
            return nullptr;
        }
        ++state->open;
        return std::make_unique<FakeDevice>(state, exact ? frequency : state->rate);
    };
}

void FakeServer::setUp(bool up)
{
    const std::lock_guard<std::mutex> hold(m_state->lock);
    // Only the step from up to down loses devices; a repeated setUp(false) changes nothing.
    if (m_state->up && !up) {
        m_state->generation.fetch_add(1, std::memory_order_acq_rel);
    }
    m_state->up = up;
}

void FakeServer::setHung(bool hung)
{
    m_state->hung.store(hung, std::memory_order_release);
}

void FakeServer::setHoldingOpens(bool holding)
{
    {
        const std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->holding = holding;
    }
    m_state->released.notify_all();
}

std::vector<FakeServer::Attempt> FakeServer::attempts() const
{
    const std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->attempts;
}

int FakeServer::devicesOpen() const
{
    const std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->open;
}

int FakeServer::closes() const
{
    const std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->closes;
}

bool FakeServer::takeHeard()
{
    // Reads and clears in one step, so sound arriving in between is not missed.
    return m_state->heard.exchange(false, std::memory_order_acq_rel);
}

std::uint64_t FakeServer::periods() const
{
    return m_state->periods.load(std::memory_order_acquire);
}

// Tests the condition before the deadline, so it is asked at least once even with a limit of zero.
bool FakeServer::await(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace zumbo::test
