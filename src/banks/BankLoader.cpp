#include "banks/BankLoader.h"

#include "banks/DecodePool.h"
#include "banks/PadGains.h"
#include "engine/Bass.h"

#include <algorithm>
#include <exception>
#include <limits>

#ifdef __linux__
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace zumbo::banks {
namespace {

// Every sample allows three simultaneous playbacks; a fourth press takes
// over the one that has played longest.
constexpr std::uint32_t kMaxPlaybacks = 3;
// Names are bytes: folder names need not be valid UTF-8.
constexpr std::uint32_t kLoadFlags = engine::BASS_SAMPLE_OVER_POS;

// Decoding is background work now that the window stays live meanwhile: it
// yields to the UI thread and the display server, so pads answer at once
// while a bank loads. Helper threads inherit it from the loading thread.
constexpr int kDecodeNiceness = 10;

void lowerPriority()
{
#ifdef __linux__
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && nice < kDecodeNiceness) {
        ::setpriority(PRIO_PROCESS, tid, kDecodeNiceness);
    }
#endif
}

// Decoding cost per byte of file, relative to 16-bit WAV, by extension: a
// second of Ogg Vorbis takes about as long as a second of WAV, from a tenth
// of the bytes or less, and MP3 about half that again. Ranking by it starts
// the slowest files first, so that a bank ends with its slowest file rather
// than with a long one started late (measured: a 14 KB Ogg file decodes in
// 3 ms, a 576 KB 24-bit WAV in 1.7 ms).
constexpr std::array<std::int64_t, kExtensionCount> kCostPerByte = {1, 80, 50};

std::int64_t estimatedCost(const std::array<BankListing::Candidate, kExtensionCount> &slot)
{
    for (std::size_t e = 0; e < slot.size(); ++e) {
        if (!slot[e].name.empty()) {
            return slot[e].bytes * kCostPerByte[e];
        }
    }
    return 0;
}

struct SlotJob
{
    int slot = 0;
    std::array<std::string, kExtensionCount> paths;   // empty = no such file
    std::unique_ptr<engine::PreparedSample> prepared; // under the budget's lock
};

// The decoded bytes of each slot, and the first slot that no longer fits:
// the known sizes up to it already exceed the budget, so it and every slot
// after it stay silent whatever the others turn out to need.
class Budget
{
public:
    explicit Budget(std::size_t bytes) : m_budget(bytes) { m_bytes.fill(0); }

    int cutoff() const
    {
        const std::lock_guard lock(m_mutex);
        return m_cutoff;
    }

    // Files that decoded, kept or not: a bank whose files all load but do
    // not fit is still a bank.
    int decoded() const
    {
        const std::lock_guard lock(m_mutex);
        return m_decoded;
    }

    // Keeps `sample` in `job` if its slot still fits, and drops whatever
    // the new cut-off leaves out.
    void offer(SlotJob &job, std::unique_ptr<engine::PreparedSample> sample,
               std::vector<SlotJob> &jobs)
    {
        std::vector<std::unique_ptr<engine::PreparedSample>> dropped;
        {
            const std::lock_guard lock(m_mutex);
            const auto slot = static_cast<std::size_t>(job.slot);
            m_bytes[slot] = sample->storedBytes();
            ++m_decoded;
            std::size_t prefix = 0;
            for (std::size_t s = 0; s < m_bytes.size() && static_cast<int>(s) < m_cutoff; ++s) {
                prefix += m_bytes[s];
                if (prefix > m_budget) {
                    m_cutoff = static_cast<int>(s);
                    break;
                }
            }
            if (job.slot < m_cutoff) {
                job.prepared = std::move(sample);
            } else {
                dropped.push_back(std::move(sample));
            }
            for (SlotJob &other : jobs) {
                if (other.slot >= m_cutoff && other.prepared) {
                    dropped.push_back(std::move(other.prepared));
                }
            }
        }
        // Freed outside the lock: a big sample takes a while to unmap.
    }

private:
    const std::size_t m_budget;
    mutable std::mutex m_mutex;
    std::array<std::size_t, kSlotCount> m_bytes;
    int m_cutoff = std::numeric_limits<int>::max();
    int m_decoded = 0;
};

} // namespace

BankLoader::BankLoader(const engine::Bass &bass,
                       std::function<std::optional<OpenBank>(int)> openBank,
                       std::size_t budgetBytes, unsigned decodeThreads, std::function<void()> ready)
    : m_bass(bass), m_openBank(std::move(openBank)), m_budget(budgetBytes),
      m_ready(std::move(ready)), m_pool(std::make_unique<DecodePool>(decodeThreads)),
      m_thread([this] { threadLoop(); })
{
}

BankLoader::~BankLoader()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cancel.store(true, std::memory_order_relaxed);
    m_wake.notify_all();
    m_thread.join();
    // The pool's helpers go with m_pool, after the thread that drove them.
}

void BankLoader::start(std::uint64_t ticket, std::vector<int> candidates)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_running || m_result) {
            return;
        }
        m_running = true;
        m_ticket = ticket;
        m_candidates = std::move(candidates);
        m_cancel.store(false, std::memory_order_relaxed);
    }
    m_wake.notify_all();
}

void BankLoader::cancel()
{
    const std::lock_guard lock(m_mutex);
    if (m_running) {
        m_cancel.store(true, std::memory_order_relaxed);
    }
    m_result.reset();
}

bool BankLoader::idle() const
{
    const std::lock_guard lock(m_mutex);
    return !m_running && !m_result;
}

std::optional<LoadedBank> BankLoader::take()
{
    std::optional<LoadedBank> result;
    {
        const std::lock_guard lock(m_mutex);
        result.swap(m_result);
    }
    return result;
}

void BankLoader::waitSettled(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    m_settled.wait_for(lock, wait, [this] { return m_result || !m_running; });
}

void BankLoader::threadLoop()
{
    lowerPriority();
    for (;;) {
        std::uint64_t ticket = 0;
        std::vector<int> candidates;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || (m_running && !m_result); });
            if (m_stopping) {
                return;
            }
            ticket = m_ticket;
            candidates = m_candidates;
        }
        LoadedBank loaded = load(ticket, candidates);
        m_trying.store(-1, std::memory_order_relaxed);
        {
            const std::lock_guard lock(m_mutex);
            m_running = false;
            if (!m_cancel.load(std::memory_order_relaxed)) {
                m_result = std::move(loaded);
            }
        }
        // A cancelled load's samples are freed here, off the UI thread.
        loaded = LoadedBank();
        m_settled.notify_all();
        if (m_ready) {
            m_ready();
        }
    }
}

LoadedBank BankLoader::load(std::uint64_t ticket, const std::vector<int> &candidates)
{
    LoadedBank out;
    out.ticket = ticket;
    for (const int bank : candidates) {
        if (cancelled()) {
            break;
        }
        m_trying.store(bank, std::memory_order_relaxed);
        // Open until its files are decoded: the jobs name them through it.
        const std::optional<OpenBank> folder = m_openBank(bank);
        if (!folder) {
            continue;
        }
        if (decodeBank(*folder, out)) {
            out.bank = bank;
            break;
        }
    }
    return out;
}

bool BankLoader::decodeBank(const OpenBank &folder, LoadedBank &out)
{
    const BankListing &listing = folder.listing();
    std::vector<SlotJob> jobs;
    jobs.reserve(listing.candidates.size());
    for (int slot = 0; slot < static_cast<int>(listing.candidates.size()); ++slot) {
        const auto &candidates = listing.candidates[static_cast<std::size_t>(slot)];
        if (std::all_of(candidates.begin(), candidates.end(),
                        [](const BankListing::Candidate &c) { return c.name.empty(); })) {
            continue;
        }
        SlotJob job;
        job.slot = slot;
        for (std::size_t e = 0; e < candidates.size(); ++e) {
            if (!candidates[e].name.empty()) {
                job.paths[e] = folder.filePath(candidates[e].name);
            }
        }
        jobs.push_back(std::move(job));
    }
    std::stable_sort(jobs.begin(), jobs.end(), [&listing](const SlotJob &a, const SlotJob &b) {
        return estimatedCost(listing.candidates[static_cast<std::size_t>(a.slot)]) >
               estimatedCost(listing.candidates[static_cast<std::size_t>(b.slot)]);
    });

    Budget budget(m_budget);
    const std::function<void(std::size_t)> decode = [&](std::size_t i) {
        SlotJob &job = jobs[i];
        // The slot's files in load order; the first that decodes wins.
        for (const std::string &path : job.paths) {
            if (path.empty()) {
                continue;
            }
            if (cancelled() || job.slot >= budget.cutoff()) {
                return;
            }
            std::unique_ptr<engine::PreparedSample> sample;
            try {
                sample = m_bass.prepare(path.c_str(), 0, 0, kMaxPlaybacks, kLoadFlags);
            } catch (const std::exception &) {
                // Out of memory on one file leaves that file unloaded, as
                // any other failure to load it would.
            }
            if (sample) {
                budget.offer(job, std::move(sample), jobs);
                return;
            }
        }
    };
    m_pool->run(jobs.size(), decode);
    if (cancelled()) {
        return false;
    }

    if (budget.decoded() == 0) {
        return false;
    }
    const int cutoff = budget.cutoff();
    for (SlotJob &job : jobs) {
        if (job.slot >= cutoff) {
            out.overBudget.push_back(job.slot);
        }
        if (job.prepared) {
            out.prepared[static_cast<std::size_t>(job.slot)] = std::move(job.prepared);
        }
    }
    std::sort(out.overBudget.begin(), out.overBudget.end());
    // Over the pads that play: a slot left out for the budget has no say.
    std::vector<engine::Loudness> loudness(out.prepared.size());
    for (std::size_t slot = 0; slot < out.prepared.size(); ++slot) {
        if (out.prepared[slot]) {
            loudness[slot] = out.prepared[slot]->loudness();
        }
    }
    const std::vector<float> gains = matchedPadGains(loudness);
    std::copy(gains.begin(), gains.end(), out.matchedGain.begin());
    return true;
}

} // namespace zumbo::banks
