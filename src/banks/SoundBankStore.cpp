#include "banks/SoundBankStore.h"

#include "banks/BankListing.h"
#include "banks/DecodePool.h"
#include "banks/PadView.h"
#include "engine/PreparedSample.h"

#include <QFile>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zumbo::banks {
namespace {

// Every sample allows three simultaneous playbacks; a fourth press takes
// over the one that has played longest.
constexpr std::int32_t kMaxPlaybacks = 3;
constexpr std::int32_t kLoadFlags = static_cast<std::int32_t>(engine::BASS_SAMPLE_OVER_POS);

// Decoding is CPU-bound and each file is one job, so more workers than
// slots, or than cores, only add threads.
constexpr unsigned kMaxDecodeWorkers = 16;

unsigned decodeWorkers()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDecodeWorkers);
}

// Compressed files cost far more per byte to decode than PCM; a rough
// weight is enough to start the slowest jobs first.
std::int64_t estimatedCost(const std::array<BankListing::Candidate, kExtensionCount> &slot)
{
    for (std::size_t e = 0; e < slot.size(); ++e) {
        if (!slot[e].name.empty())
            return e == 0 ? slot[e].bytes : slot[e].bytes * 10;
    }
    return 0;
}

struct SlotJob
{
    int slot = 0;
    std::array<std::u16string, kExtensionCount> paths; // empty = no such file
    std::unique_ptr<engine::PreparedSample> prepared;
};

// The slot's files in load order; the first that decodes wins.
void decodeSlot(const engine::Bass &bass, SlotJob &job)
{
    for (const std::u16string &path : job.paths) {
        if (path.empty())
            continue;
        try {
            job.prepared =
                bass.prepare(path.c_str(), 0, 0, kMaxPlaybacks,
                             static_cast<std::uint32_t>(kLoadFlags) | engine::BASS_UNICODE);
        } catch (const std::exception &) {
            // Out of memory on one file leaves that file unloaded, as any
            // other failure to load it would.
            job.prepared.reset();
        }
        if (job.prepared)
            return;
    }
}

std::u16string joinPath(const std::u16string &folder, const std::string &name)
{
    std::u16string path = folder;
    path.append(name.begin(), name.end()); // names are ASCII
    return path;
}

} // namespace

SoundBankStore::SoundBankStore(engine::Bass &bass, QString programFolder,
                               const std::array<PadView *, kBankCount> &bled)
    : m_bass(bass), m_programFolder(std::move(programFolder)), m_bled(bled),
      m_pool(std::make_unique<DecodePool>(decodeWorkers()))
{
}

SoundBankStore::~SoundBankStore() = default;

void SoundBankStore::switchbank(std::int16_t bank)
{
    // There are ten indicators and ten folders; anything else is no bank.
    if (bank < 0 || bank >= kBankCount)
        return;

    const QString folder = BankFolder(m_programFolder, bank);
    const BankListing listing = listBank(QFile::encodeName(folder).toStdString());
    if (!listing.hasSamples)
        return;

    CurrentBank = bank;

    const std::u16string folder16(reinterpret_cast<const char16_t *>(folder.utf16()),
                                  static_cast<std::size_t>(folder.size()));
    std::vector<SlotJob> jobs;
    jobs.reserve(kSlotCount);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const auto &candidates = listing.candidates[static_cast<std::size_t>(slot)];
        if (std::all_of(candidates.begin(), candidates.end(),
                        [](const BankListing::Candidate &c) { return c.name.empty(); }))
            continue;
        SlotJob job;
        job.slot = slot;
        for (std::size_t e = 0; e < candidates.size(); ++e) {
            if (!candidates[e].name.empty())
                job.paths[e] = joinPath(folder16, candidates[e].name);
        }
        jobs.push_back(std::move(job));
    }
    std::stable_sort(jobs.begin(), jobs.end(), [&listing](const SlotJob &a, const SlotJob &b) {
        return estimatedCost(listing.candidates[static_cast<std::size_t>(a.slot)]) >
               estimatedCost(listing.candidates[static_cast<std::size_t>(b.slot)]);
    });

    const std::function<void(std::size_t)> decode = [this, &jobs](std::size_t i) {
        decodeSlot(m_bass, jobs[i]);
    };
    m_pool->run(jobs.size(), decode);

    std::array<std::unique_ptr<engine::PreparedSample>, kSlotCount> prepared;
    for (SlotJob &job : jobs)
        prepared[static_cast<std::size_t>(job.slot)] = std::move(job.prepared);

    // The old sample of each slot goes before its successor goes live.
    for (std::size_t slot = 0; slot < hSample.size(); ++slot) {
        m_bass.BASS_SampleFree(hSample[slot]);
        hSample[slot] = prepared[slot] ? m_bass.adopt(std::move(prepared[slot])) : 0;
    }

    for (PadView *indicator : m_bled) {
        if (indicator)
            indicator->setHighlighted(false);
    }
    if (PadView *lit = m_bled[static_cast<std::size_t>(CurrentBank)])
        lit->setHighlighted(true);
}

QString AddBackslash(const QString &path)
{
    if (path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

std::int32_t HiWord(std::int32_t value)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(value) >> 16) & 0xFFFFu);
}

engine::HSAMPLE LoadSample(engine::Bass &bass, std::int32_t mem, const void *file,
                           std::int32_t offset, std::int32_t length, std::int32_t max,
                           std::int32_t flags)
{
    const std::uint64_t offset64 = static_cast<std::uint32_t>(offset); // high half 0
    return bass.BASS_SampleLoad(mem, file, offset64, static_cast<std::uint32_t>(length),
                                static_cast<std::uint32_t>(max),
                                static_cast<std::uint32_t>(flags) | engine::BASS_UNICODE);
}

QString BankFolder(const QString &programFolder, int bank)
{
    return AddBackslash(programFolder) + QStringLiteral("samples/") + QString::number(bank) +
           QLatin1Char('/');
}

bool BankHasSamples(const QString &programFolder, int bank)
{
    return listBank(QFile::encodeName(BankFolder(programFolder, bank)).toStdString()).hasSamples;
}

} // namespace zumbo::banks
