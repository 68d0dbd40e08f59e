#include "banks/SoundBankStore.h"

#include "banks/BankLoader.h"
#include "banks/PadView.h"
#include "engine/PreparedSample.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace zumbo::banks {
namespace {

// Decoding is CPU-bound and each file is one job, so more workers than
// slots, or than cores, only add threads.
constexpr unsigned kMaxDecodeWorkers = 16;

// A switch that takes longer than this shows that it is working: the
// target's indicator blinks, lit and dark for kBlinkPhase each.
constexpr auto kBlinkAfter = std::chrono::milliseconds(150);
constexpr auto kBlinkPhase = std::chrono::milliseconds(200);

// The cores this process may run on: a process confined to a few (taskset,
// a container's cpuset) gains nothing from more threads, which only take
// turns on them and evict each other's decoders from the caches.
unsigned decodeWorkers()
{
    unsigned cores = std::thread::hardware_concurrency();
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    return std::clamp(cores, 1u, kMaxDecodeWorkers);
}

} // namespace

SoundBankStore::SoundBankStore(engine::Bass &bass, QString programFolder,
                               const std::array<PadView *, kBankCount> &bankIndicators,
                               std::size_t budgetBytes, std::function<void()> wakeUp)
    : SoundBankStore(bass,
                     BankLocations::besideProgram(QFile::encodeName(programFolder).toStdString()),
                     bankIndicators, budgetBytes, std::move(wakeUp))
{
}

SoundBankStore::SoundBankStore(engine::Bass &bass, BankLocations locations,
                               const std::array<PadView *, kBankCount> &bankIndicators,
                               std::size_t budgetBytes, std::function<void()> wakeUp)
    : m_bass(bass), m_locations(std::move(locations)), m_bankIndicators(bankIndicators),
      m_loader(std::make_unique<BankLoader>(
          bass,
          // A copy: the loading thread reads it while the store may go.
          [where = m_locations](int bank) { return where.find(bank); }, budgetBytes,
          decodeWorkers(), std::move(wakeUp)))
{
}

SoundBankStore::~SoundBankStore() = default;

void SoundBankStore::switchbank(std::int16_t bank)
{
    // There are ten indicators and ten folders; anything else is no bank.
    if (bank < 0 || bank >= kBankCount) {
        return;
    }
    request({bank});
}

void SoundBankStore::switchToNextBank()
{
    std::vector<int> candidates;
    for (int step = 1; step <= kBankCount; ++step) {
        candidates.push_back((m_currentBank + step) % kBankCount);
    }
    request(std::move(candidates));
}

void SoundBankStore::cancelSwitch()
{
    m_wanted.reset();
    if (m_ticket != 0 && !m_loadCancelled) {
        m_loader->cancel();
        m_loadCancelled = true;
    }
    showIndicators();
}

void SoundBankStore::request(std::vector<int> candidates)
{
    if (!switching()) {
        m_since = std::chrono::steady_clock::now();
    }
    if (m_ticket != 0 && !m_loadCancelled && candidates == m_loading) {
        // The very load under way: let it finish.
        m_wanted.reset();
        return;
    }
    cancelSwitch();
    m_wanted = std::move(candidates);
    tryStart();
}

void SoundBankStore::tryStart()
{
    if (!m_wanted || !m_loader->idle()) {
        return;
    }
    // The samples the last switch released must be gone first; a stalled
    // audio thread then holds up switches instead of growing memory.
    m_bass.collectGarbage();
    if (m_bass.retiredPending() > 0) {
        return;
    }
    m_ticket = m_ticket + 1 == 0 ? 1 : m_ticket + 1;
    m_loading = std::move(*m_wanted);
    m_wanted.reset();
    m_loadCancelled = false;
    m_loader->start(m_ticket, m_loading);
}

void SoundBankStore::poll()
{
    m_bass.collectGarbage();
    if (std::optional<LoadedBank> loaded = m_loader->take()) {
        if (!m_loadCancelled && loaded->ticket == m_ticket) {
            apply(*loaded);
        }
        m_ticket = 0;
    } else if (m_ticket != 0 && m_loader->idle()) {
        m_ticket = 0; // cancelled, and stopped
    }
    tryStart();
    showIndicators();
}

bool SoundBankStore::switching() const
{
    return m_wanted.has_value() || m_ticket != 0;
}

int SoundBankStore::targetBank() const
{
    if (m_wanted) {
        return m_wanted->size() == 1 ? m_wanted->front() : -1;
    }
    if (m_ticket != 0 && !m_loadCancelled) {
        return m_loader->trying();
    }
    return -1;
}

void SoundBankStore::waitForLoader(std::chrono::milliseconds wait)
{
    if (m_ticket != 0) {
        m_loader->waitSettled(wait);
    }
}

void SoundBankStore::apply(LoadedBank &loaded)
{
    if (loaded.bank < 0) {
        return; // no file of any candidate loaded: the active bank stays
    }

    m_currentBank = static_cast<std::int16_t>(loaded.bank);
    m_matchedGain = loaded.matchedGain;
    // The old sample of each slot goes before its successor goes live.
    for (std::size_t slot = 0; slot < m_hSample.size(); ++slot) {
        m_bass.BASS_SampleFree(m_hSample[slot]);
        m_hSample[slot] =
            loaded.prepared[slot] ? m_bass.adopt(std::move(loaded.prepared[slot])) : 0;
        applyGain(slot);
    }

    if (!loaded.overBudget.empty()) {
        std::string letters;
        for (const int slot : loaded.overBudget) {
            if (!letters.empty()) {
                letters += ' ';
            }
            letters += static_cast<char>('A' + slot);
        }
        std::fprintf(stderr,
                     "zumbo: bank %d needs more than its %zu MiB of decoded audio; silent: %s "
                     "(%s sets the budget)\n",
                     loaded.bank, m_loader->budgetBytes() >> 20, letters.c_str(),
                     kSampleBudgetVariable);
    }
}

void SoundBankStore::setLoudnessMatched(bool matched)
{
    m_loudnessMatched = matched;
    for (std::size_t slot = 0; slot < m_hSample.size(); ++slot) {
        applyGain(slot);
    }
}

void SoundBankStore::applyGain(std::size_t slot)
{
    if (m_hSample[slot] != 0) {
        m_bass.setSampleGain(m_hSample[slot], m_loudnessMatched ? m_matchedGain[slot] : 1.0f);
    }
}

void SoundBankStore::showIndicators()
{
    const int target = targetBank();
    bool blinkLit = false;
    const auto elapsed = std::chrono::steady_clock::now() - m_since;
    const bool blinking = target >= 0 && switching() && elapsed >= kBlinkAfter;
    if (blinking) {
        blinkLit = ((elapsed - kBlinkAfter) / kBlinkPhase) % 2 == 0;
    }
    for (int bank = 0; bank < kBankCount; ++bank) {
        PadView *indicator = m_bankIndicators[static_cast<std::size_t>(bank)];
        if (!indicator) {
            continue;
        }
        const bool lit = blinking && bank == target ? blinkLit : bank == m_currentBank;
        if (indicator->Highlighted() != lit) {
            indicator->setHighlighted(lit);
        }
    }
}

std::int32_t HiWord(std::int32_t value)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(value) >> 16) & 0xFFFFu);
}

} // namespace zumbo::banks
