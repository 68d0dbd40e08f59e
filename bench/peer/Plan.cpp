/*
 * Holds the benchmark's tables: which jobs to run on the two sides, and which of their results to
 * show. plan builds a new list on each call because the run counts depend on its argument, while
 * figures and supplements hand out fixed lists. The tables are joined by strings alone: a Figure
 * names its job by id and its value by result key, and writeReport looks both up at run time.
 * Renaming a job or a key therefore means changing it in every table that mentions it, as the
 * compiler cannot notice a mismatch.
 */
#include "Plan.h"

#include <algorithm>

namespace zumbo::bench {
namespace {

// Base environment of the jobs paced in real time; with() derives variants from it, so it stays
// unchanged itself.
const Env kDummy{{"SDL_AUDIODRIVER", "dummy"}};
// Base environment of the mix jobs: output goes to /dev/null with a delay of 0, so the stream runs
// as fast as the callbacks can fill it instead of at playback speed.
const Env kDiskNoDelay{
    {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/null"}, {"SDL_DISKAUDIODELAY", "0"}};

// Takes env by value, so the shared constants are never altered and calls can be nested to set
// several variables, as diag_mix_fifo does. A key already present is overwritten.
Env with(Env env, const std::string &key, const std::string &value)
{
    env[key] = value;
    return env;
}

} // namespace

std::vector<Job> plan(int runs)
{
    // The floor of 3 wins for small counts: runs 10 gives 8, runs 5 gives 3, and runs 1 still
    // gives 3, which is then more than the main jobs get.
    const int fewer = std::max(3, runs - 2); // the real-time cases take seconds each
    // The entries fill Job by position, so a field added to Job anywhere but at its end shifts the
    // values here. Ids must be unique because results are looked up by them, while a case name may
    // recur: gap runs under three ids with different settings. For the equal-buffer jobs our side
    // takes the period from ZUMBO_AUDIO_PERIOD and the peer from --period, and the two numbers
    // must be changed together.
    return {
        {"load",
         "load",
         "dummy (real-time)",
         {kDummy, {}, "full switchbank (parallel decode), period 128"},
         {kDummy, {}, "26 Mix_LoadWAV + 26 Mix_FreeChunk of the old bank, chunk 2048"},
         runs},
        {"load_one_thread",
         "loadseq",
         "dummy (real-time)",
         {kDummy, {}, "26 BASS_SampleLoad on one thread, each replacing the old sample"},
         {kDummy, {}, "26 Mix_LoadWAV on one thread, each replacing the old chunk"},
         runs},
        {"mix",
         "mix",
         "disk, /dev/null, no delay",
         {with(kDiskNoDelay, "ZUMBO_AUDIO_PERIOD", "256"), {}, "period 256"},
         {kDiskNoDelay, {"--period", "256"}, "chunk 256"},
         runs},
        {"latency_default",
         "latency",
         "dummy (real-time)",
         {kDummy, {}, "own SDL device, default period 128"},
         {kDummy, {}, "documented default chunk 2048"},
         fewer},
        {"latency_equal",
         "latency",
         "dummy (real-time)",
         {with(kDummy, "ZUMBO_AUDIO_PERIOD", "256"), {}, "period 256"},
         {kDummy, {"--period", "256"}, "chunk 256"},
         fewer},
        {"gap_default",
         "gap",
         "dummy (real-time)",
         {kDummy, {}, "switchbank on the main thread, period 128"},
         {kDummy, {}, "26 Mix_LoadWAV + 26 Mix_FreeChunk on the main thread, chunk 2048"},
         fewer},
        {"gap_equal",
         "gap",
         "dummy (real-time)",
         {with(kDummy, "ZUMBO_AUDIO_PERIOD", "256"), {}, "period 256"},
         {kDummy, {"--period", "256"}, "chunk 256"},
         fewer},
        {"memory",
         "memory",
         "dummy",
         {kDummy, {}, "BASS_SampleLoad of the stereo files"},
         {kDummy, {"--s16"}, "Mix_LoadWAV of the stereo files, 16-bit device (its default format)"},
         3},
        {"memory_f32",
         "memory",
         "dummy",
         {kDummy, {}, "BASS_SampleLoad of the stereo files"},
         {kDummy, {}, "Mix_LoadWAV of the stereo files, float device as in the timed cases"},
         3},
        // Diagnosis: our side again with its audio thread made real-time
        // (SCHED_FIFO), which the product does not ask for; tells the
        // scheduler's share of a figure from the engine's. The peer is not run.
        {"diag_mix_fifo",
         "mix",
         "disk, /dev/null, no delay",
         {with(with(kDiskNoDelay, "ZUMBO_AUDIO_PERIOD", "256"), "ZUMBO_BENCH_AUDIO_FIFO", "1"),
          {},
          "period 256, audio thread SCHED_FIFO"},
         {},
         runs,
         true},
        {"diag_gap_fifo",
         "gap",
         "dummy (real-time)",
         {with(kDummy, "ZUMBO_BENCH_AUDIO_FIFO", "1"),
          {},
          "switchbank on the main thread, period 128, audio thread SCHED_FIFO"},
         {},
         fewer,
         true},
    };
}

const std::vector<Figure> &figures()
{
    // Built on the first call and kept until the program ends, so the report can hold pointers to
    // the entries. The last number is the least peer/ours ratio that meets the goal: with 3.0, a
    // load of 20 ms on our side needs at least 60 ms on the peer's. An ours-only job has no ratio
    // and so belongs in supplements.
    static const std::vector<Figure> f{
        {"bank_load_ms", "load", "load_ms", "ms", "load all 26 files", 3.0},
        {"mix_ns_per_voice_frame_78", "mix", "ns_per_voice_frame", "ns",
         "callback time per voice and frame, 10 s at 78 voices", 4.0},
        {"callback_max_ms_78", "mix", "callback_max_ms", "ms", "worst callback at 78 voices", 4.0},
        {"callback_p999_ms_78", "mix", "callback_p999_ms", "ms",
         "99.9th percentile of the callbacks at 78 voices", 4.0},
        {"trigger_latency_ms_default", "latency_default", "latency_ms", "ms",
         "trigger to first output frame, each at its default buffer", 8.0},
        {"trigger_latency_ms_equal", "latency_equal", "latency_ms", "ms",
         "trigger to first output frame, both at 256 frames", 1.0},
        {"switch_gap_ms", "gap_default", "gap_ms", "ms",
         "longest gap between callbacks during a bank switch, default periods", 5.0},
        {"stored_bytes_per_audio_s", "memory", "bytes_per_s", "B/s",
         "heap held per second of stereo sample", 1.0},
    };
    return f;
}

const std::vector<Figure> &supplements()
{
    // No goal is given, so it stays at the default 0. Only here may a figure name an ours-only
    // job.
    static const std::vector<Figure> f{
        {"bank_load_ms_one_thread", "load_one_thread", "load_ms", "ms",
         "the 26 files decoded one after the other on one thread"},
        {"callback_median_us_78", "mix", "callback_median_us", "us",
         "median callback at 78 voices"},
        {"trigger_latency_ms_default_wall", "latency_default", "wall_latency_ms", "ms",
         "the same on the wall clock of the driver's pacing"},
        {"trigger_latency_max_ms_default", "latency_default", "latency_max_ms", "ms",
         "worst trigger of a run (median over runs)"},
        {"trigger_extra_wait_ms_equal", "latency_equal", "extra_wait_ms", "ms",
         "mean wait at 256 frames beyond the trigger's phase: from the first buffer handed over "
         "after it to the onset"},
        {"trigger_missed_share_equal", "latency_equal", "missed_share", "share",
         "triggers at 256 frames that missed the next buffer handed over and sounded a period "
         "later"},
        {"switch_gap_ms_equal", "gap_equal", "gap_ms", "ms", "switch gap with both at 256 frames"},
        {"switch_gap_ms_quiet", "gap_default", "quiet_longest_gap_ms", "ms",
         "longest gap in the 300 ms of playback before the switch (the driver's own jitter)"},
        {"switch_ms", "gap_default", "switch_ms", "ms", "how long the switch during playback took"},
        {"stored_bytes_per_audio_s_float_peer", "memory_f32", "bytes_per_s", "B/s",
         "the same with the peer's device in float, as in the timed cases"},
        {"diag_callback_max_ms_78_fifo", "diag_mix_fifo", "callback_max_ms", "ms",
         "diagnosis: worst callback at 78 voices with our audio thread SCHED_FIFO"},
        {"diag_mix_ns_per_voice_frame_78_fifo", "diag_mix_fifo", "ns_per_voice_frame", "ns",
         "diagnosis: mix cost with our audio thread SCHED_FIFO"},
        {"diag_switch_gap_ms_fifo", "diag_gap_fifo", "gap_ms", "ms",
         "diagnosis: switch gap with our audio thread SCHED_FIFO"},
    };
    return f;
}

} // namespace zumbo::bench
