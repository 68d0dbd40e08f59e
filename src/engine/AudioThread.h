#pragma once

// How an output's audio thread asks for the scheduling a short period needs.

namespace zumbo::engine {

// Whether the audio thread should be tuned: ZUMBO_AUDIO_NO_REALTIME unset
// or empty.
bool realtimeWanted();

// Called once on the audio thread itself: real time (SCHED_FIFO) where the
// system allows it, else a short time slice. No D-Bus, no helper process.
void scheduleForAudio();

} // namespace zumbo::engine
