#include "engine/Mixer.h"

#include "engine/MixKernels.h"
#include "engine/SpscQueue.h"

#include <algorithm>
#include <cmath>

namespace zumbo::engine {

namespace {

// Far more commands than a person can cause between two callbacks. When the
// output stalls it fills up, and further starts are dropped.
constexpr std::size_t kCommandCapacity = 4096;

// The limiter. It engages when the sum leaves full scale and then holds the
// gain that brings the loudest peak to kCeiling. The gain falls fast (within
// about a millisecond) and rises slowly: it is held while the sum stays
// within 3 dB of the ceiling, so a sustained loud passage gets one steady
// gain rather than one that chases each peak (audible as pumping and
// crackle); once the sum is quieter for kHoldSeconds, the gain rises at
// kReleaseDbPerSecond, evenly in decibels, back to unity. What overshoots
// during the fall is rounded off by a soft clip between kCeiling and full
// scale. No lookahead: a trigger still sounds in the next period.
constexpr float kCeiling = 0.97f;            // -0.26 dB
constexpr float kHoldBelow = 0.7f;           // -3 dB under the ceiling ends the hold
constexpr float kAttackSeconds = 0.0005f;    // time constant of the fall
constexpr float kHoldSeconds = 0.05f;        // longer than the period of any bass note
constexpr float kReleaseDbPerSecond = 150.f; // -28 dB back to unity in under 0.2 s

// Samples are stored at 16 bits; the mix sums them unscaled, in float, which
// holds every such sum of up to 512 voices at unity gain exactly.
constexpr float kPcmScale = 1.0f / 32768.0f;

// A started sound's first frames were decoded on another core long ago and
// are rarely in cache; asking for them while the rest of a burst of starts
// is applied overlaps the misses instead of taking them one voice after
// another in the mix. Past a few lines the hardware prefetcher keeps up.
constexpr std::size_t kPrefetchBytes = 2048;
constexpr std::size_t kCacheLine = 64;

// Identity up to the ceiling; above it, rounds what is left into the last
// 0.26 dB below full scale, which it never reaches.
inline float softClip(float x)
{
    const float m = std::fabs(x);
    if (m <= kCeiling) {
        return x;
    }
    constexpr float kRoom = 1.0f - kCeiling;
    return std::copysign(kCeiling + kRoom * std::tanh((m - kCeiling) / kRoom), x);
}

} // namespace

// Each thread's fields on cache lines of their own: a key press that wrote
// the line the mix reads would make the audio thread fetch it from the UI
// thread's core, once for every voice started in a burst.
struct Mixer::Voice
{
    // Audio thread only; `owner` is set before the voice is first used.
    Voice *prev = nullptr;
    Voice *next = nullptr;
    const LoadedSample *owner = nullptr;
    bool linked = false;
    std::uint32_t position = 0;
    std::uint64_t playing = 0; // the trigger being played
    float gain = 1.0f;         // fixed when the playback starts
    std::uint64_t endedIn = 0; // the render in which it last played to its end

    // Set by the audio thread when a trigger has played to its end.
    alignas(kCacheLine) std::atomic<std::uint64_t> finished{0};

    // UI thread only.
    alignas(kCacheLine) std::uint64_t triggered = 0; // the latest trigger sent
    bool claimed = false;                            // taken over; the next play() restarts it
};

struct Mixer::LoadedSample
{
    std::unique_ptr<PreparedSample> sample;
    const std::int16_t *data = nullptr;
    std::uint32_t frames = 0;
    std::uint32_t channels = 1;
    std::uint32_t voiceCount = 0;
    float gain = 1.0f; // UI thread: what the next playback starts at
    std::unique_ptr<Voice[]> voices;
    LoadedSample *nextRetired = nullptr; // written by the audio thread when it lets go
    LoadedSample *nextWaiting = nullptr; // UI thread: the list of retirements waiting
};

struct Mixer::Command
{
    enum class Kind
    {
        Play,
        Retire
    };
    Kind kind = Kind::Play;
    Voice *voice = nullptr;
    LoadedSample *sample = nullptr;
    std::uint64_t trigger = 0;
    float gain = 1.0f;
};

struct Mixer::Queue
{
    SpscQueue<Command> commands{kCommandCapacity};
};

Mixer::Mixer(std::uint32_t rate)
    : m_queue(std::make_unique<Queue>()), m_kernels(&bestMixKernels()),
      m_rate(static_cast<double>(std::max(rate, 1u)))
{
    const float frameRate = static_cast<float>(m_rate);
    m_attack = std::exp(-1.0f / (kAttackSeconds * frameRate));
    m_releaseStep = std::pow(10.0f, kReleaseDbPerSecond / 20.0f / frameRate);
    m_holdFrames = static_cast<std::uint32_t>(kHoldSeconds * frameRate);
}

Mixer::~Mixer()
{
    Command command;
    while (m_queue->commands.tryPop(command)) {
        if (command.kind == Command::Kind::Retire) {
            deleteSample(command.sample);
        }
    }
    while (m_waitingFirst != nullptr) {
        LoadedSample *next = m_waitingFirst->nextWaiting;
        deleteSample(m_waitingFirst);
        m_waitingFirst = next;
    }
    collectGarbage(); // what the audio thread already handed back
    for (LoadedSample *s : m_live) {
        deleteSample(s);
    }
}

void Mixer::deleteSample(LoadedSample *sample)
{
    delete sample;
}

Mixer::LoadedSample *Mixer::add(std::unique_ptr<PreparedSample> sample)
{
    auto loaded = std::make_unique<LoadedSample>();
    loaded->data = sample->data();
    loaded->frames = sample->frames();
    loaded->channels = sample->channels();
    loaded->voiceCount = std::max(sample->max(), 1u);
    loaded->voices = std::make_unique<Voice[]>(loaded->voiceCount);
    for (std::uint32_t i = 0; i < loaded->voiceCount; ++i) {
        loaded->voices[i].owner = loaded.get();
    }
    loaded->sample = std::move(sample);
    LoadedSample *result = loaded.release();
    m_live.insert(result);
    return result;
}

bool Mixer::isSounding(const LoadedSample &sample, int voice) const
{
    const Voice &v = sample.voices[static_cast<std::size_t>(voice)];
    return v.triggered != v.finished.load(std::memory_order_acquire);
}

int Mixer::acquireVoice(LoadedSample &sample, bool steal)
{
    int oldest = -1;
    for (std::uint32_t i = 0; i < sample.voiceCount; ++i) {
        const int index = static_cast<int>(i);
        if (!isSounding(sample, index)) {
            return index;
        }
        if (oldest < 0 || sample.voices[i].triggered <
                              sample.voices[static_cast<std::size_t>(oldest)].triggered) {
            oldest = index;
        }
    }
    if (!steal) {
        return -1;
    }
    sample.voices[static_cast<std::size_t>(oldest)].claimed = true;
    return oldest;
}

bool Mixer::play(LoadedSample &sample, int voice, bool restart)
{
    Voice &v = sample.voices[static_cast<std::size_t>(voice)];
    if (!restart && !v.claimed && isSounding(sample, voice)) {
        return true;
    }
    Command command;
    command.kind = Command::Kind::Play;
    command.voice = &v;
    command.trigger = m_triggers + 1;
    command.gain = sample.gain;
    if (!send(command)) {
        return false;
    }
    m_triggers = command.trigger;
    v.claimed = false;
    v.triggered = command.trigger;
    return true;
}

void Mixer::setGain(LoadedSample &sample, float gain)
{
    if (std::isfinite(gain) && gain >= 0.0f) {
        sample.gain = gain;
    }
}

void Mixer::setMasterGain(float gain)
{
    // NaN keeps unity: no ceiling is better than silence for a fault.
    const float clamped = gain == gain ? std::clamp(gain, kMinMasterGain, 1.0f) : 1.0f;
    m_masterWanted.store(clamped, std::memory_order_relaxed);
}

void Mixer::retire(LoadedSample *sample)
{
    if (m_live.erase(sample) == 0) {
        return;
    }
    ++m_retiredPending;
    // Behind those already waiting, so that retirements keep their order.
    sample->nextWaiting = nullptr;
    if (m_waitingLast != nullptr) {
        m_waitingLast->nextWaiting = sample;
    } else {
        m_waitingFirst = sample;
    }
    m_waitingLast = sample;
    ++m_waitingCount;
    handOverRetirements();
}

bool Mixer::send(const Command &command)
{
    return m_queue->commands.tryPush(command);
}

void Mixer::handOverRetirements()
{
    while (m_waitingFirst != nullptr) {
        Command command;
        command.kind = Command::Kind::Retire;
        command.sample = m_waitingFirst;
        if (!send(command)) {
            return;
        }
        m_waitingFirst = m_waitingFirst->nextWaiting;
        --m_waitingCount;
        if (m_waitingFirst == nullptr) {
            m_waitingLast = nullptr;
        }
    }
}

std::size_t Mixer::commandCapacity()
{
    return kCommandCapacity;
}

void Mixer::collectGarbage()
{
    handOverRetirements();
    LoadedSample *s = m_retired.exchange(nullptr, std::memory_order_acquire);
    while (s != nullptr) {
        LoadedSample *next = s->nextRetired;
        deleteSample(s);
        --m_retiredPending;
        s = next;
    }
}

void Mixer::link(Voice &voice) noexcept
{
    voice.prev = nullptr;
    voice.next = m_active;
    if (m_active != nullptr) {
        m_active->prev = &voice;
    }
    m_active = &voice;
    voice.linked = true;
}

void Mixer::unlink(Voice &voice) noexcept
{
    if (voice.prev != nullptr) {
        voice.prev->next = voice.next;
    } else {
        m_active = voice.next;
    }
    if (voice.next != nullptr) {
        voice.next->prev = voice.prev;
    }
    voice.prev = voice.next = nullptr;
    voice.linked = false;
}

void Mixer::apply(const Command &command, std::size_t frames) noexcept
{
    switch (command.kind) {
    case Command::Kind::Play: {
        Voice &v = *command.voice;
        v.position = 0;
        v.playing = command.trigger;
        v.gain = command.gain;
        if (!v.linked) {
            link(v);
        }
        const LoadedSample &s = *v.owner;
        const auto *start = reinterpret_cast<const char *>(s.data);
        const std::size_t bytes =
            std::min({kPrefetchBytes, frames * s.channels * sizeof(std::int16_t),
                      std::size_t{s.frames} * s.channels * sizeof(std::int16_t)});
        for (std::size_t at = 0; at < bytes; at += kCacheLine) {
            __builtin_prefetch(start + at);
        }
        break;
    }
    case Command::Kind::Retire: {
        LoadedSample *s = command.sample;
        for (std::uint32_t i = 0; i < s->voiceCount; ++i) {
            if (s->voices[i].linked) {
                unlink(s->voices[i]);
            }
        }
        // Hand the sample back; the UI thread deletes it.
        s->nextRetired = m_retired.load(std::memory_order_relaxed);
        while (!m_retired.compare_exchange_weak(s->nextRetired, s, std::memory_order_release,
                                                std::memory_order_relaxed)) {
        }
        break;
    }
    }
}

void Mixer::mixVoice(Voice &voice, float *out, std::size_t frames) noexcept
{
    const LoadedSample &s = *voice.owner;
    const std::size_t n = std::min<std::size_t>(frames, s.frames - voice.position);
    const std::int16_t *in = s.data + std::size_t{voice.position} * s.channels;
    if (voice.gain == 1.0f) {
        (s.channels == 2 ? m_kernels->addStereo : m_kernels->addMono)(out, in, n);
    } else {
        (s.channels == 2 ? m_kernels->addStereoGain : m_kernels->addMonoGain)(out, in, n,
                                                                              voice.gain);
    }
    voice.position += static_cast<std::uint32_t>(n);
    if (voice.position >= s.frames) {
        voice.endedIn = m_renders;
        unlink(voice);
        voice.finished.store(voice.playing, std::memory_order_release);
    }
}

void Mixer::finish(float *out, std::size_t frames) noexcept
{
    // Scale to full scale and note whether anything would clip (NaN counts).
    const bool over = m_kernels->scale(out, 2 * frames, kPcmScale);
    if (!over && m_gain == 1.0f) {
        return; // the usual case: the limiter is transparent
    }
    float g = m_gain;
    float target = m_target;
    std::uint32_t hold = m_hold;
    for (std::size_t f = 0; f < frames; ++f) {
        float &l = out[2 * f];
        float &r = out[2 * f + 1];
        if (!(l == l)) {
            l = 0.0f;
        }
        if (!(r == r)) {
            r = 0.0f;
        }
        const float peak = std::max(std::fabs(l), std::fabs(r));
        const float level = peak * target;
        if (level > kCeiling) {
            target = kCeiling / peak;
            hold = m_holdFrames;
        } else if (level > kCeiling * kHoldBelow) {
            hold = m_holdFrames;
        } else if (hold > 0) {
            --hold;
        } else {
            target = std::min(target * m_releaseStep, 1.0f);
        }
        if (target < g) {
            g = target + (g - target) * m_attack;
            if (g - target < 1e-6f) {
                g = target; // close enough; spares the approach a tail of subnormals
            }
        } else {
            g = target;
        }
        l = softClip(l * g);
        r = softClip(r * g);
    }
    m_gain = g;
    m_target = target;
    m_hold = hold;
}

void Mixer::applyMaster(float *out, std::size_t frames, bool wasSilent) noexcept
{
    const double wanted = m_masterWanted.load(std::memory_order_relaxed);
    if (wanted != m_masterTarget) {
        m_masterTarget = wanted;
        const double db = std::fabs(20.0 * std::log10(wanted / m_master));
        const double seconds = std::max(kMasterRampSeconds, db / kMasterRampDbPer5Ms * 0.005);
        m_masterRamp = static_cast<std::uint32_t>(std::max(1.0, std::ceil(seconds * m_rate)));
        m_masterStep = std::pow(wanted / m_master, 1.0 / m_masterRamp);
    }
    if (wasSilent && m_masterRamp > 0) {
        // The last period ended in silence: a step now is heard by no one.
        m_master = m_masterTarget;
        m_masterRamp = 0;
    }
    if (m_masterRamp == 0) {
        if (m_master != 1.0) {
            m_kernels->scale(out, 2 * frames, static_cast<float>(m_master));
        }
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        if (m_masterRamp > 0) {
            m_master = --m_masterRamp == 0 ? m_masterTarget : m_master * m_masterStep;
        }
        const auto g = static_cast<float>(m_master);
        out[2 * f] *= g;
        out[2 * f + 1] *= g;
    }
}

void Mixer::render(float *out, std::size_t frames) noexcept
{
    // Whether anything sounded at the end of the last period.
    const bool wasSilent = m_active == nullptr;
    Command command;
    while (m_queue->commands.tryPop(command)) {
        apply(command, frames);
    }
    std::fill(out, out + 2 * frames, 0.0f);
    for (Voice *v = m_active; v != nullptr;) {
        Voice *next = v->next;
        mixVoice(*v, out, frames);
        v = next;
    }
    // A press that came while the period was being mixed still starts in
    // it, from its first frame, instead of a whole period later: starts of
    // voices that were silent all period are taken now too. Anything else
    // (a restart would cut a voice already mixed, a release would pull a
    // sample from under it) waits for the next period, and so does all
    // that follows it, to keep the order.
    for (const Command *c = m_queue->commands.peek();
         c != nullptr && c->kind == Command::Kind::Play && !c->voice->linked &&
         c->voice->endedIn != m_renders;
         c = m_queue->commands.peek()) {
        m_queue->commands.tryPop(command);
        apply(command, frames);
        mixVoice(*command.voice, out, frames);
    }
    finish(out, frames);
    applyMaster(out, frames, wasSilent);
    ++m_renders;
}

void Mixer::dropVoices() noexcept
{
    Command command;
    while (m_queue->commands.tryPop(command)) {
        if (command.kind == Command::Kind::Play) {
            Voice &v = *command.voice;
            if (v.linked) {
                unlink(v);
            }
            v.finished.store(command.trigger, std::memory_order_release);
        } else {
            apply(command, 0);
        }
    }
    while (m_active != nullptr) {
        Voice &v = *m_active;
        unlink(v);
        v.finished.store(v.playing, std::memory_order_release);
    }
}

} // namespace zumbo::engine
