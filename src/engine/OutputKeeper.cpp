#include "engine/OutputKeeper.h"

#include "engine/Mixer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zumbo::engine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMinIdleMs = 100;
constexpr long kMaxIdleMs = 3'600'000;
// How often an open output's callbacks are checked: often enough to notice a
// loss well within a second, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kLongestCheck{200};
constexpr std::chrono::milliseconds kShortestCheck{5};

std::int64_t nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

Clock::time_point fromNs(std::int64_t ns)
{
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

// Whether any sample of the period is other than silence (NaN counts too).
bool audible(const float *out, std::size_t frames) noexcept
{
    std::uint32_t any = 0;
    for (std::size_t i = 0; i < 2 * frames; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &out[i], sizeof bits);
        any |= bits & 0x7fffffffu;
    }
    return any != 0;
}

} // namespace

OutputOptions OutputOptions::fromEnvironment()
{
    OutputOptions options;
    const char *text = std::getenv("ZUMBO_AUDIO_IDLE_MS");
    if (text != nullptr && *text != '\0') {
        char *end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value >= kMinIdleMs && value <= kMaxIdleMs) {
            options.idle = std::chrono::milliseconds(value);
        }
    }
    return options;
}

// What a device renders from: the mixer behind a gate that the keeper can
// shut, after which no render reaches the mixer, whether or not the device
// itself ever stops. It also counts the callbacks and notes the last one
// that was not silent.
struct OutputKeeper::Gate final : AudioSource
{
    explicit Gate(Mixer &target) : mixer(target) {}

    void render(float *out, std::size_t frames) noexcept override
    {
        inside.store(true, std::memory_order_seq_cst);
        if (!open.load(std::memory_order_seq_cst)) {
            inside.store(false, std::memory_order_release);
            std::fill(out, out + 2 * frames, 0.0f);
            return;
        }
        mixer.render(out, frames);
        inside.store(false, std::memory_order_release);
        callbacks.fetch_add(1, std::memory_order_relaxed);
        if (audible(out, frames)) {
            lastAudible.store(nowNs(), std::memory_order_relaxed);
        }
    }

    // Once this returns, no render is inside the mixer and none will enter.
    void shut() noexcept
    {
        open.store(false, std::memory_order_seq_cst);
        while (inside.load(std::memory_order_seq_cst)) {
            std::this_thread::yield(); // a render takes microseconds and never blocks
        }
    }

    Mixer &mixer;
    std::atomic<bool> open{true};
    std::atomic<bool> inside{false};
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<std::int64_t> lastAudible{0};
};

OutputKeeper::OutputKeeper(KeptDeviceFactory factory, std::uint32_t frequency,
                           OutputOptions options)
    : m_factory(std::move(factory)), m_frequency(frequency), m_options(std::move(options))
{
    m_thread = std::thread([this] { run(); });
}

OutputKeeper::~OutputKeeper()
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_outcome.notify_all();
    m_thread.join();
    m_mixerSeen.store(nullptr, std::memory_order_release);
    m_mixer.reset();
}

void OutputKeeper::setListener(std::function<void(bool)> listener)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    m_listener = std::move(listener);
}

void OutputKeeper::noteStart() noexcept
{
    m_lastStart.store(nowNs(), std::memory_order_seq_cst);
    if (m_resting.load(std::memory_order_seq_cst)) {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_woken = true;
        }
        m_wake.notify_all();
    }
}

void OutputKeeper::awaitFirstOutcome()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_outcome.wait(hold, [this] { return m_firstDone || m_stopping; });
}

bool OutputKeeper::sleepUntil(Clock::time_point until)
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_wake.wait_until(hold, until, [this] { return m_stopping; });
    return !m_stopping;
}

void OutputKeeper::tell(bool hasOutput, const char *line)
{
    if (m_options.report) {
        m_options.report(line);
    } else {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }
    // Under the lock, so that once setListener has replaced a listener it is
    // not called again.
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_listener) {
        m_listener(hasOutput);
    }
}

// The keeper's thread's own state.
struct OutputKeeper::Run
{
    std::unique_ptr<AudioDevice> device;
    std::unique_ptr<Gate> gate;
    bool lost = false; // told so, and not yet told it is back
    std::chrono::milliseconds retry;
    std::uint64_t seenCallbacks = 0;
    Clock::time_point progress;
    std::chrono::milliseconds check; // how often an open output is looked at
};

void OutputKeeper::run()
{
    Run r;
    r.retry = m_options.firstRetry;
    r.check = std::clamp(std::min(m_options.watchdog / 2, m_options.idle / 4), kShortestCheck,
                         kLongestCheck);
    for (;;) {
        if (m_resting.load(std::memory_order_seq_cst)) {
            const Step step = leaveRest(r);
            if (step == Step::Stop) {
                break;
            }
            if (step == Step::Again) {
                continue;
            }
        }
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            if (m_stopping) {
                break;
            }
        }
        const Step step = r.device ? watchDevice(r) : openDevice(r);
        if (step == Step::Stop) {
            break;
        }
    }
    if (r.device) {
        closeDevice(r);
    }
    firstOutcome();
}

OutputKeeper::Step OutputKeeper::leaveRest(Run &r)
{
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_wake.wait(hold, [&] { return m_stopping || m_woken || (r.device && r.device->lost()); });
        m_woken = false;
        if (m_stopping) {
            return Step::Stop;
        }
    }
    // Woken by a start, or by a paused output that was lost.
    if (r.device && r.device->lost()) {
        if (!loseDevice(r)) {
            return Step::Stop;
        }
        m_resting.store(false, std::memory_order_seq_cst);
        return Step::Again;
    }
    m_resting.store(false, std::memory_order_seq_cst);
    if (r.device) {
        r.device->resume();
        m_open.store(true, std::memory_order_release);
        r.seenCallbacks = r.gate->callbacks.load(std::memory_order_relaxed);
        r.progress = Clock::now();
        return Step::Again;
    }
    return Step::Go; // closed at rest: open again
}

OutputKeeper::Step OutputKeeper::openDevice(Run &r)
{
    const bool exact = m_mixer != nullptr;
    std::unique_ptr<AudioDevice> opened = m_factory(exact ? m_rate : m_frequency, exact);
    // Samples are decoded at the mixer's rate: another rate will not do.
    if (opened && exact && opened->sampleRate() != m_rate) {
        opened.reset();
    }
    if (!opened) {
        if (!m_mixer) {
            m_failedFirst.fetch_add(1, std::memory_order_release);
            firstOutcome();
        } else {
            if (!r.lost) {
                // Coming back from rest found no output.
                r.lost = true;
                m_hasOutput.store(false, std::memory_order_release);
                tell(false, kOutputLostLine);
            }
            m_mixer->dropVoices(); // no device renders: this thread may
        }
        return backOff(r) ? Step::Again : Step::Stop;
    }
    if (!m_mixer) {
        m_rate = opened->sampleRate();
        m_mixer = std::make_unique<Mixer>(m_rate);
        m_rateSeen.store(m_rate, std::memory_order_release);
        m_mixerSeen.store(m_mixer.get(), std::memory_order_release);
    }
    if (r.lost) {
        m_mixer->dropVoices();
    }
    r.gate = std::make_unique<Gate>(*m_mixer);
    r.gate->lastAudible.store(nowNs(), std::memory_order_relaxed);
    r.device = std::move(opened);
    r.device->onLoss([this] {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_woken = true;
        }
        m_wake.notify_all();
    });
    r.device->start(*r.gate);
    m_open.store(true, std::memory_order_release);
    r.seenCallbacks = 0;
    r.progress = Clock::now();
    // After a loss the output is back once it calls back: a server
    // that hangs may well let a stream open.
    if (!r.lost) {
        r.retry = m_options.firstRetry;
        m_hasOutput.store(true, std::memory_order_release);
    }
    firstOutcome();
    return Step::Again;
}

OutputKeeper::Step OutputKeeper::watchDevice(Run &r)
{
    if (!sleepUntil(Clock::now() + (r.lost ? kShortestCheck : r.check))) {
        return Step::Stop;
    }
    const Clock::time_point now = Clock::now();
    const std::uint64_t callbacks = r.gate->callbacks.load(std::memory_order_relaxed);
    if (callbacks != r.seenCallbacks) {
        r.seenCallbacks = callbacks;
        r.progress = now;
        if (r.lost) {
            r.lost = false;
            r.retry = m_options.firstRetry;
            m_hasOutput.store(true, std::memory_order_release);
            tell(true, kOutputBackLine);
        }
    }
    if (r.device->lost() || now - r.progress >= m_options.watchdog) {
        return loseDevice(r) ? Step::Again : Step::Stop;
    }
    if (r.lost || !r.device->mayRest()) {
        return Step::Again;
    }
    const std::int64_t lastNs = std::max(r.gate->lastAudible.load(std::memory_order_relaxed),
                                         m_lastStart.load(std::memory_order_seq_cst));
    if (now - fromNs(lastNs) >= m_options.idle) {
        rest(r, lastNs);
    }
    return Step::Again;
}

void OutputKeeper::rest(Run &r, std::int64_t lastNs)
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_woken = false;
    }
    m_resting.store(true, std::memory_order_seq_cst);
    if (r.device->canPause()) {
        r.device->pause();
        m_open.store(false, std::memory_order_release);
    } else {
        closeDevice(r);
    }
    // A start that came just before the rest began finds it over at once.
    if (m_lastStart.load(std::memory_order_seq_cst) > lastNs) {
        m_resting.store(false, std::memory_order_seq_cst);
        if (r.device) {
            r.device->resume();
            m_open.store(true, std::memory_order_release);
            r.progress = Clock::now();
        }
    }
}

void OutputKeeper::closeDevice(Run &r)
{
    r.gate->shut();
    m_open.store(false, std::memory_order_release);
    r.device->stop();
    r.device.reset();
    r.gate.reset();
}

void OutputKeeper::firstOutcome()
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_firstDone = true;
    }
    m_outcome.notify_all();
}

bool OutputKeeper::backOff(Run &r)
{
    const bool go = sleepUntil(Clock::now() + r.retry);
    r.retry = std::min(r.retry * 2, m_options.lastRetry);
    return go;
}

bool OutputKeeper::loseDevice(Run &r)
{
    closeDevice(r);
    if (!r.lost) {
        r.lost = true;
        m_hasOutput.store(false, std::memory_order_release);
        tell(false, kOutputLostLine);
    }
    m_mixer->dropVoices();
    return backOff(r);
}

} // namespace zumbo::engine
