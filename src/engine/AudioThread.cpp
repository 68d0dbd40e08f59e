#include "engine/AudioThread.h"

#include "engine/SchedAttr.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace zumbo::engine {

bool realtimeWanted()
{
    const char *noRealtime = std::getenv("ZUMBO_AUDIO_NO_REALTIME");
    return noRealtime == nullptr || *noRealtime == '\0';
}

namespace {

#ifdef __linux__
// Below the sound server's and the kernel's threaded interrupts, which are
// set higher, but above every ordinary thread.
constexpr int kRealtimePriority = 10;

// The shortest time slice the kernel lets an ordinary thread ask for.
constexpr std::uint64_t kShortSliceNs = 100'000;
#endif

} // namespace

// Woken after its period, an ordinary audio thread (even at SDL's nice -20)
// can wait a millisecond or more behind a decoding thread that took its
// core, since the scheduler lets the running thread finish its slice; during
// a bank switch that overruns a 2.9 ms period. A real-time thread preempts
// at once. Where real time is refused (no CAP_SYS_NICE, RLIMIT_RTPRIO 0), a
// short slice, which needs no privilege, makes the scheduler preempt for it
// too (kernels that do not know custom slices ignore it). Children do not
// inherit real time.
void scheduleForAudio()
{
#ifdef __linux__
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) {
        return;
    }
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno != 0) {
        return;
    }
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.nice = nice; // keep what the thread was given
    attr.runtime = kShortSliceNs;
    ::syscall(SYS_sched_setattr, 0, &attr, 0u);
#endif
}

} // namespace zumbo::engine
