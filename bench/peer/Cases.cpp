#include "Cases.h"

#include "CallbackLog.h"
#include "Clock.h"
#include "Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

namespace zumbo::bench {
namespace {

constexpr double kRate = 44100.0;
constexpr int kPlaybacksPerPad = 3;
constexpr int kVoices = kReferenceSlots * kPlaybacksPerPad; // 78

// The mix script: all 78 playbacks at once, then every half second each pad
// again, which takes over its oldest playback; a sample lasts 2 s, so all 78
// keep sounding for the whole 10 s.
constexpr std::uint64_t kMixFrames = 10 * 44100;
constexpr std::uint64_t kRetriggerFrames = 44100 / 2;
// A retrigger later than this has let playbacks end (they last 2 s and are
// taken over after 1.5 s), less a margin.
constexpr std::uint64_t kRetriggerSlackFrames = 44100 / 4;

// Triggers of the latency probe, at random spacings (seeded from the clock,
// so that runs do not repeat one pattern of phases) spread over more than a
// period, so they fall anywhere within one. Each spacing leaves two periods
// and the probe's 10 ms (plus a margin) of silence before the next trigger.
// As many as fit in a few seconds: small periods get more triggers.
constexpr std::int64_t kLatencyRunNs = 6'000'000'000;
constexpr int kMaxLatencyTriggers = 200;
constexpr std::int64_t kProbeSoundNs = 15'000'000;

// Callbacks to let pass before measuring, so the device is in its stride.
constexpr std::size_t kSettleCallbacks = 20;
// Undisturbed playback watched before a bank switch.
constexpr std::int64_t kQuietNs = 300'000'000;

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

void require(bool ok, const Side &side)
{
    if (!ok) {
        throw Failure(side.error());
    }
}

void printResults(std::map<std::string, double> results)
{
    if (const int fifo = audioFifoState().load(); fifo != 0) {
        results["audio_fifo"] = fifo;
    }
    std::printf("result");
    for (const auto &[key, value] : results) {
        std::printf(" %s=%.9g", key.c_str(), value);
    }
    std::printf("\n");
}

// The value that `share` of the values do not exceed (nearest rank).
double percentile(std::vector<double> v, double share)
{
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

std::vector<int> allSlots()
{
    std::vector<int> slots;
    for (int s = 0; s < kReferenceSlots; ++s) {
        slots.push_back(s);
    }
    return slots;
}

void triggerAll(Side &side)
{
    for (int pad = 0; pad < kReferenceSlots; ++pad) {
        side.trigger(pad);
    }
}

// Waits (without sleeping a fixed time) until the log holds a record whose
// callback started after `afterNs`.
void waitForCallbackAfter(std::int64_t afterNs)
{
    CallbackLog &log = callbackLog();
    for (;;) {
        const std::size_t n = log.count();
        if (n > 0 && log.lastStartNs() > afterNs) {
            return;
        }
        log.waitBeyond(n);
    }
}

void waitForCallbacks(std::size_t n)
{
    CallbackLog &log = callbackLog();
    while (log.count() < n) {
        log.waitBeyond(log.count());
    }
}

void checkLog()
{
    if (callbackLog().overflowed()) {
        throw Failure("the callback log overflowed");
    }
}

// The cores this process may run on (taskset narrows them).
int coresInUse()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return std::max(1, CPU_COUNT(&set));
}

// Total work of a full bank switch, measured on the calling thread. Where
// the side decodes files on their own, also the switch's bound on these
// cores: no switch can end before its slowest file is decoded, nor before
// all the decoding, spread evenly, is done.
void bankLoadCase(Side &side)
{
    require(side.open(), side);
    require(side.loadBank(), side); // the bank a user would be switching away from
    const std::int64_t start = nowNs();
    require(side.switchBank(), side);
    const std::int64_t end = nowNs();
    const double loadMs = static_cast<double>(end - start) / 1e6;
    std::map<std::string, double> results{{"load_ms", loadMs},
                                          {"period", static_cast<double>(side.period())}};
    // Each file alone, after the switch, so both see the same warm caches;
    // the fastest of a few rounds, as the switch's own decodes met no
    // stranger on their core either.
    std::vector<double> each;
    for (int round = 0; round < 3; ++round) {
        const std::vector<double> times = side.decodeEachMs();
        if (times.empty()) {
            each.clear();
            break;
        }
        if (each.empty()) {
            each = times;
        }
        for (std::size_t i = 0; i < times.size(); ++i) {
            each[i] = std::min(each[i], times[i]);
        }
    }
    if (!each.empty()) {
        const int cores = coresInUse();
        double total = 0.0;
        for (double t : each) {
            total += t;
        }
        const auto slowestAt = std::max_element(each.begin(), each.end());
        const double slowest = *slowestAt;
        const double bound = std::max(slowest, total / cores);
        results["cores"] = cores;
        results["decode_total_ms"] = total;
        results["decode_slowest_ms"] = slowest;
        results["decode_slowest_slot"] = static_cast<double>(slowestAt - each.begin());
        results["bound_ms"] = bound;
        results["over_bound"] = loadMs / bound;
    }
    printResults(results);
}

// The same files loaded one after the other on this thread, without the
// bank logic: what each library's decoding costs per core.
void sequentialLoadCase(Side &side)
{
    require(side.open(), side);
    require(side.loadSlots(allSlots()), side);
    const std::int64_t start = nowNs();
    require(side.loadSlots(allSlots()), side);
    const std::int64_t end = nowNs();
    printResults({{"load_ms", static_cast<double>(end - start) / 1e6}});
}

// 10 s of audio with all 78 playbacks sounding, rendered as fast as the
// driver takes it (disk driver, no delay).
void mixCase(Side &side, const CaseOptions &options)
{
    require(side.open(), side);
    require(side.loadSlots(allSlots()), side);
    CallbackLog &log = callbackLog();
    // The trigger thread keeps up with an unpaced stream better when other
    // work on the machine does not push it aside; where the system refuses,
    // a run that falls behind is repeated.
    setpriority(PRIO_PROCESS, 0, -20);
    for (int r = 0; r < kPlaybacksPerPad; ++r) {
        triggerAll(side);
    }
    log.arm();
    std::uint64_t nextRetrigger = kRetriggerFrames;
    std::uint64_t latestRetrigger = 0; // stream frames between due and done, worst
    int fewestVoices = kVoices;
    bool voicesKnown = false;
    while (log.frames() < kMixFrames) {
        if (const std::uint64_t now = log.frames(); now >= nextRetrigger) {
            latestRetrigger = std::max(latestRetrigger, now - nextRetrigger);
            if (const std::optional<int> voices = side.soundingVoices()) {
                voicesKnown = true;
                fewestVoices = std::min(fewestVoices, *voices);
            }
            triggerAll(side);
            nextRetrigger += kRetriggerFrames;
        } else {
            sched_yield();
        }
    }
    log.disarm();
    checkLog();
    const std::vector<CallbackRecord> records = log.snapshot();
    const std::size_t period = side.period();
    side.close();

    std::uint64_t frames = 0;
    std::int64_t busyNs = 0;
    std::int64_t worstNs = 0;
    std::vector<double> durationsUs;
    for (const CallbackRecord &r : records) {
        if (frames >= kMixFrames) {
            break;
        }
        frames += r.frames;
        const std::int64_t d = r.endNs - r.startNs;
        busyNs += d;
        worstNs = std::max(worstNs, d);
        durationsUs.push_back(static_cast<double>(d) / 1e3);
    }
    // The driver runs unpaced, so a trigger thread that the system keeps
    // waiting falls behind the stream; then playbacks end before they are
    // taken over and the run measured fewer voices. Such a run says nothing
    // about either library and is repeated.
    if (latestRetrigger > kRetriggerSlackFrames) {
        throw Failure(std::string(kRepeatRun) + "the trigger thread fell " +
                      std::to_string(latestRetrigger * 1000 / 44100) + " ms of audio behind");
    }
    if (voicesKnown && fewestVoices != kVoices) {
        throw Failure("only " + std::to_string(fewestVoices) + " of 78 playbacks were sounding");
    }
    if (!options.durationsPath.empty()) {
        std::ofstream out(options.durationsPath);
        for (double d : durationsUs) {
            out << d << '\n';
        }
    }
    std::map<std::string, double> results{
        {"ns_per_voice_frame", static_cast<double>(busyNs) /
                                   (static_cast<double>(kVoices) * static_cast<double>(frames))},
        {"callback_max_ms", static_cast<double>(worstNs) / 1e6},
        {"callback_median_us", median(durationsUs)},
        {"callback_p999_ms", percentile(durationsUs, 0.999) / 1e3},
        {"callbacks", static_cast<double>(durationsUs.size())},
        {"period", static_cast<double>(period)}};
    if (voicesKnown) {
        results["fewest_voices"] = fewestVoices;
    }
    printResults(results);
}

// From each trigger call to the first frame of the probe in the output, at
// real-time pacing. The output timeline is taken from the callbacks: each
// buffer starts when its callback hands it over, and the trigger's place on
// that timeline is interpolated between the handovers around it, so a
// driver that paces a little fast or slow does not bend the figure.
void latencyCase(Side &side)
{
    require(side.open(), side);
    require(side.loadSlots({kProbeSlot}), side);
    CallbackLog &log = callbackLog();
    log.arm();
    waitForCallbacks(kSettleCallbacks);

    const auto periodNs =
        static_cast<std::int64_t>(static_cast<double>(side.period()) / kRate * 1e9);
    const std::int64_t minSpacing = 2 * periodNs + kProbeSoundNs;
    const std::int64_t spread = std::max<std::int64_t>(periodNs, 10'000'000);
    const int count = static_cast<int>(
        std::min<std::int64_t>(kMaxLatencyTriggers, kLatencyRunNs / (minSpacing + spread / 2)));
    std::vector<std::int64_t> triggers;
    triggers.reserve(static_cast<std::size_t>(count));
    auto lcg = static_cast<std::uint32_t>(nowNs());
    std::int64_t at = nowNs() + minSpacing;
    for (int i = 0; i < count; ++i) {
        sleepUntilNs(at);
        triggers.push_back(nowNs());
        side.trigger(kProbeSlot);
        lcg = lcg * 1664525u + 1013904223u;
        at += minSpacing + static_cast<std::int64_t>(lcg >> 8) % spread;
    }
    waitForCallbackAfter(triggers.back() + minSpacing);
    log.disarm();
    checkLog();
    const std::vector<CallbackRecord> r = log.snapshot();
    const std::size_t period = side.period();
    side.close();

    std::vector<std::uint64_t> startFrame(r.size() + 1, 0);
    for (std::size_t i = 0; i < r.size(); ++i) {
        startFrame[i + 1] = startFrame[i] + r[i].frames;
    }
    std::vector<double> stream;
    std::vector<double> wall;
    // Triggers that missed the first buffer handed over after them and
    // sounded only in a later one: called while that buffer was already
    // being rendered, or picked up late.
    int missed = 0;
    // Where within its callback a trigger that missed came: 0 at the
    // callback's start, 1 at its end.
    std::vector<double> missedAt;
    // The wait beyond the phase: from the start of the first buffer handed
    // over after the trigger to the onset. The phase of a trigger within its
    // period is the same for both sides and its median varies by a tenth
    // of a period from run to run; this is what a side adds to it.
    double extraFrames = 0.0;
    for (std::int64_t t : triggers) {
        // j: the first buffer handed over after the trigger call.
        std::size_t j = 0;
        while (j < r.size() && r[j].endNs < t) {
            ++j;
        }
        std::size_t k = j;
        while (k < r.size() && r[k].firstSound < 0) {
            ++k;
        }
        if (j == 0 || k >= r.size() || r[k].startNs - t > 1'000'000'000) {
            throw Failure("the probe did not show up in the output after a trigger");
        }
        const double span = static_cast<double>(r[j].endNs - r[j - 1].endNs);
        const double frac = span > 0 ? static_cast<double>(t - r[j - 1].endNs) / span : 0.0;
        const double triggerPos =
            static_cast<double>(startFrame[j - 1]) + std::clamp(frac, 0.0, 1.0) * r[j - 1].frames;
        const double onsetPos =
            static_cast<double>(startFrame[k] + static_cast<std::uint64_t>(r[k].firstSound));
        if (k > j) {
            ++missed;
            const double busy = static_cast<double>(r[j].endNs - r[j].startNs);
            missedAt.push_back(busy > 0 ? static_cast<double>(t - r[j].startNs) / busy : 0.0);
        }
        extraFrames += onsetPos - static_cast<double>(startFrame[j]);
        stream.push_back((onsetPos - triggerPos) / kRate * 1e3);
        wall.push_back(static_cast<double>(r[k].endNs - t) / 1e6 + r[k].firstSound / kRate * 1e3);
    }
    printResults(
        {{"latency_ms", median(stream)},
         {"latency_max_ms", *std::max_element(stream.begin(), stream.end())},
         {"wall_latency_ms", median(wall)},
         {"extra_wait_ms", extraFrames / static_cast<double>(stream.size()) / kRate * 1e3},
         {"missed_share", static_cast<double>(missed) / static_cast<double>(stream.size())},
         {"missed_at", missedAt.empty() ? -1.0 : median(missedAt)},
         {"triggers", static_cast<double>(stream.size())},
         {"period", static_cast<double>(period)}});
}

// Press-to-sink through a real sound server, driven from outside: after
// `ready`, each line on stdin triggers the probe once; the driver
// (bench/sound) stamps its write and hears the sink. Ends at end of input.
void sinkCase(Side &side)
{
    require(side.open(), side);
    require(side.loadSlots({kProbeSlot}), side);
    CallbackLog &log = callbackLog();
    log.arm();
    waitForCallbacks(kSettleCallbacks);
    log.disarm();
    std::printf("ready period=%zu\n", side.period());
    std::fflush(stdout);
    int triggers = 0;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c == '\n') {
            side.trigger(kProbeSlot);
            ++triggers;
        }
    }
    printResults({{"triggers", static_cast<double>(triggers)},
                  {"period", static_cast<double>(side.period())}});
}

// The longest pause between callbacks while the bank is replaced during
// playback, on this thread (not the audio thread), as the window's would.
void switchGapCase(Side &side, const CaseOptions &options)
{
    require(side.open(), side);
    require(side.loadBank(), side);
    CallbackLog &log = callbackLog();
    log.arm();
    waitForCallbacks(kSettleCallbacks);
    for (int r = 0; r < kPlaybacksPerPad; ++r) {
        triggerAll(side);
    }
    // Playback before the switch, long enough to see how evenly the driver
    // calls back when nothing else happens.
    const std::int64_t quietStart = nowNs();
    waitForCallbackAfter(quietStart + kQuietNs);
    const std::int64_t switchStart = nowNs();
    require(side.switchBank(), side);
    const std::int64_t switchEnd = nowNs();
    waitForCallbacks(log.count() + 3);
    log.disarm();
    checkLog();
    const std::vector<CallbackRecord> r = log.snapshot();
    if (!options.durationsPath.empty()) {
        // For looking into a gap: every callback relative to the switch.
        std::ofstream out(options.durationsPath);
        out << "# start_ms end_ms (from the switch's start; it took "
            << static_cast<double>(switchEnd - switchStart) / 1e6 << " ms)\n";
        for (const CallbackRecord &c : r) {
            out << static_cast<double>(c.startNs - switchStart) / 1e6 << ' '
                << static_cast<double>(c.endNs - switchStart) / 1e6 << '\n';
        }
    }
    const std::size_t period = side.period();
    side.close();

    std::vector<double> steady;
    double steadyLongest = 0.0;
    double longest = 0.0;
    for (std::size_t i = 0; i + 1 < r.size(); ++i) {
        const double gap = static_cast<double>(r[i + 1].startNs - r[i].startNs) / 1e6;
        if (r[i + 1].startNs < switchStart) {
            if (r[i].startNs >= quietStart) {
                steady.push_back(gap);
                steadyLongest = std::max(steadyLongest, gap);
            }
        } else if (r[i].startNs <= switchEnd) {
            longest = std::max(longest, gap);
        }
    }
    printResults({{"gap_ms", longest},
                  {"steady_gap_ms", median(steady)},
                  {"quiet_longest_gap_ms", steadyLongest},
                  {"switch_ms", static_cast<double>(switchEnd - switchStart) / 1e6},
                  {"period", static_cast<double>(period)}});
}

std::size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Heap held by the loaded stereo samples, per second of audio. One file is
// loaded first so that the libraries' one-time allocations are not counted.
void memoryCase(Side &side, const SideOptions &sideOptions)
{
    std::vector<int> stereo;
    for (int s = 0; s < kReferenceSlots; ++s) {
        if (sideOptions.files[static_cast<std::size_t>(s)].channels == 2) {
            stereo.push_back(s);
        }
    }
    require(side.open(), side);
    require(side.loadSlots({stereo.front()}), side);
    const std::size_t before = heapInUse();
    const std::vector<int> measured(stereo.begin() + 1, stereo.end());
    require(side.loadSlots(measured), side);
    const std::size_t after = heapInUse();
    const double seconds = kReferenceSeconds * static_cast<double>(measured.size());
    printResults(
        {{"bytes_per_s", (static_cast<double>(after) - static_cast<double>(before)) / seconds},
         {"files", static_cast<double>(measured.size())}});
}

} // namespace

int runCase(const std::string &caseName, Side &side, const SideOptions &sideOptions,
            const CaseOptions &options)
{
    try {
        if (caseName == "load") {
            bankLoadCase(side);
        } else if (caseName == "loadseq") {
            sequentialLoadCase(side);
        } else if (caseName == "mix") {
            mixCase(side, options);
        } else if (caseName == "latency") {
            latencyCase(side);
        } else if (caseName == "gap") {
            switchGapCase(side, options);
        } else if (caseName == "sink") {
            sinkCase(side);
        } else if (caseName == "memory") {
            memoryCase(side, sideOptions);
        } else {
            std::printf("error unknown case %s\n", caseName.c_str());
            return 2;
        }
    } catch (const std::exception &e) {
        std::printf("error %s\n", e.what());
        side.close();
        return 1;
    }
    side.close();
    return 0;
}

} // namespace zumbo::bench
