#pragma once

// The mixer: sums the sounding voices of every loaded sample into the output.
//
// Threads. Everything but render() runs on the UI thread. render() runs on
// the audio thread and never allocates, locks, frees or does I/O. The UI
// thread reaches it only through a preallocated single-producer/single-
// consumer command queue of fixed size; the audio thread answers through
// atomics: each voice's finished trigger, and a lock-free list of retired
// samples that the UI thread deletes once the audio thread has let go of them.
// A playback that does not fit into the queue (the output is stalled or gone)
// is dropped; a retirement that does not fit waits in a list of the UI
// thread's own, threaded through the samples, so that neither allocates.
//
// Gains. Each playback keeps the gain its sample had when it started, so a
// change never makes a sounding voice jump; at gain 1 a voice is mixed by the
// same loops as ever, so unity output stays bit for bit what it was. The
// master gain comes after the limiter: the limiter keeps the sum within full
// scale, so the master gain is the peak the output never exceeds, and the
// limiter's own timing holds under it as it does at unity.

#include "engine/AudioDevice.h"
#include "engine/PreparedSample.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>

namespace zumbo::engine {

struct MixKernels;

class Mixer final : public AudioSource
{
public:
    struct LoadedSample;

    // A mixer for output at `rate` frames per second.
    explicit Mixer(std::uint32_t rate);
    // Deletes every sample, live or retired. The device must be stopped.
    ~Mixer() override;
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    // UI thread. Takes the sample and allocates its `max` voices, so that a
    // later trigger never needs memory on either thread.
    LoadedSample *add(std::unique_ptr<PreparedSample> sample);
    // UI thread. The voice a new playback of `sample` should use: an idle one
    // if there is any; otherwise, when `steal` is set, the one triggered
    // longest ago, which is then cut off by the next play(); otherwise -1.
    int acquireVoice(LoadedSample &sample, bool steal);
    // UI thread. Starts `voice` from the beginning. Without `restart`, a voice
    // that is still sounding (and was not just taken over) carries on. A start
    // that finds the command queue full is dropped: false, and the voice is
    // left as it was.
    bool play(LoadedSample &sample, int voice, bool restart);
    // UI thread. Silences and forgets `sample`; it is deleted by a later
    // collectGarbage() once the audio thread has let go of it.
    void retire(LoadedSample *sample);
    // UI thread. Deletes retired samples the audio thread has released, and
    // hands over retirements that did not fit into the queue earlier.
    // Starting a playback never does this, so that a key press frees nothing.
    void collectGarbage();
    // UI thread. Samples retired but not yet deleted: the audio thread still
    // holds them, or has not been collected from since it let go.
    std::size_t retiredPending() const { return m_retiredPending; }
    // UI thread. Retirements waiting for room in the queue.
    std::size_t retirementsWaiting() const { return m_waitingCount; }
    // UI thread. Whether `voice` of `sample` is still sounding (or about to).
    bool isSounding(const LoadedSample &sample, int voice) const;
    // UI thread. The gain the sample's later playbacks start at (those
    // sounding keep theirs): finite and 0 or more, else ignored.
    void setGain(LoadedSample &sample, float gain);
    // Any thread. The master gain, clamped to kMinMasterGain..1: the output
    // moves to it evenly in decibels over kMasterRampSeconds, or longer where
    // that would change it by more than kMasterRampDbPer5Ms in 5 ms. While
    // nothing sounds it is taken at once.
    void setMasterGain(float gain);
    static constexpr float kMinMasterGain = 0.001f;    // -60 dB
    static constexpr double kMasterRampSeconds = 0.05; // a fade, never a click
    static constexpr double kMasterRampDbPer5Ms = 3.0; // as fast as the limiter may move

    // Audio thread.
    void render(float *out, std::size_t frames) noexcept override;

    // In place of render, while no device renders (the output was lost):
    // takes every queued command, dropping the starts and carrying out the
    // retirements, and silences every voice, so that nothing cut off by the
    // loss sounds when the output is back. Same rules as render().
    void dropVoices() noexcept;

    // The capacity of the command queue.
    static std::size_t commandCapacity();

private:
    struct Voice;
    struct Command;
    struct Queue;

    bool send(const Command &command);
    void handOverRetirements();
    void apply(const Command &command, std::size_t frames) noexcept;
    void link(Voice &voice) noexcept;
    void unlink(Voice &voice) noexcept;
    void mixVoice(Voice &voice, float *out, std::size_t frames) noexcept;
    void finish(float *out, std::size_t frames) noexcept;
    void applyMaster(float *out, std::size_t frames, bool wasSilent) noexcept;
    static void deleteSample(LoadedSample *sample);

    // UI thread.
    std::unique_ptr<Queue> m_queue;
    LoadedSample *m_waitingFirst = nullptr; // retirements waiting for room in the queue
    LoadedSample *m_waitingLast = nullptr;
    std::size_t m_waitingCount = 0;
    std::unordered_set<LoadedSample *> m_live;
    std::uint64_t m_triggers = 0; // trigger sequence: orders steals without a clock
    std::size_t m_retiredPending = 0;

    // Audio thread.
    const MixKernels *m_kernels; // the inner loops this processor runs best
    Voice *m_active = nullptr;   // intrusive list of sounding voices
    float m_gain = 1.0f;         // limiter gain applied, 1 while the sum stays in range
    float m_target = 1.0f;       // limiter gain aimed at
    std::uint32_t m_hold = 0;    // frames left before the target may rise
    float m_attack = 0.0f;       // per frame: how much of the gap to a lower target remains
    float m_releaseStep = 1.0f;  // per frame: factor by which the target rises
    std::uint32_t m_holdFrames = 0;
    std::uint64_t m_renders = 1;    // periods rendered, from 1: a voice that never ended says 0
    double m_rate;                  // frames per second
    double m_master = 1.0;          // master gain of the last frame rendered
    double m_masterTarget = 1.0;    // where the fade under way ends
    double m_masterStep = 1.0;      // per frame: factor of the fade
    std::uint32_t m_masterRamp = 0; // frames of the fade left

    // UI thread to audio thread.
    std::atomic<float> m_masterWanted{1.0f};

    // Audio thread to UI thread.
    std::atomic<LoadedSample *> m_retired{nullptr};
};

} // namespace zumbo::engine
