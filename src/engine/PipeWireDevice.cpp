/*
 * Plays an AudioSource through a PipeWire stream. open() starts a loop thread, connects, waits for
 * the server's answer to learn the graph's rate, then makes the stream and waits until it is
 * paused; start() hands over the source and activates it. Callbacks on the loop's thread and the
 * device's methods share Data under the loop's lock, while onProcess renders on the data thread
 * without it. A loss sets an atomic flag and calls the wake function. A failed open and stop()
 * both tear down through destroy().
 */
#include "engine/PipeWireDevice.h"

#include "engine/AudioThread.h"
#include "engine/StreamNames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>
#include <string>
#include <time.h>

namespace zumbo::engine {

namespace {

// Longer than any working server takes to answer, short enough that a hung
// one only delays the next attempt.
constexpr std::int64_t kAnswerNs = 1'000'000'000;
// Bytes in one interleaved stereo frame: two 4-byte floats, 8 in all.
constexpr std::uint32_t kStride = 2 * sizeof(float);

void initialiseOnce()
{
    // pw_init has to come before the other library calls; a second device opened at the same time
    // waits here until it is done.
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

std::uint32_t rateFromText(const char *text)
{
    if (text == nullptr) {
        return 0;
    }
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // The whole text must be a number in range: "48000" gives 48000, while "48000 Hz", an empty
    // text or 4000 gives 0, which callers read as no rate.
    return (*end == '\0' && value >= 8000 && value <= 384000) ? static_cast<std::uint32_t>(value)
                                                              : 0;
}

} // namespace

// Everything the callbacks need. The listeners hold its address, so it lives on the heap and stays
// in place when its owning pointer moves into the device.
struct PipeWireDevice::Data
{
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    bool coreHooked = false;
    bool streamHooked = false;

    // Under the loop's lock.
    int syncSeq = -1;
    bool synced = false;
    std::uint32_t graphRate = 0;
    pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
    std::function<void()> wake;

    // Rate and period are set in open() and do not change after it, so they are read without the
    // lock, even after stop().
    std::uint32_t rate = 0;
    std::size_t period = 0;
    bool tune = true;
    std::atomic<bool> lost{false};

    // Data thread.
    AudioSource *source = nullptr; // set before the stream is first activated
    // Set by the first onProcess call, so that the data thread asks for its scheduling only once.
    bool scheduled = false;

    void markLost()
    {
        // The exchange lets only the first loss call wake, even if an error on the connection and
        // one on the stream both arrive. The loop's lock is held here, so wake must not wait for a
        // thread that wants that lock.
        if (!lost.exchange(true, std::memory_order_acq_rel) && wake) {
            wake();
        }
        // Ends a wait in await() early, rather than leaving it to its deadline.
        pw_thread_loop_signal(loop, false);
    }

    static void onCoreInfo(void *user, const pw_core_info *info)
    {
        auto *d = static_cast<Data *>(user);
        if (info->props != nullptr) {
            const std::uint32_t r =
                rateFromText(spa_dict_lookup(info->props, "default.clock.rate"));
            // Info without a usable rate keeps the earlier value; 0 still means that none is
            // known.
            if (r != 0) {
                d->graphRate = r;
            }
        }
    }

    static void onCoreDone(void *user, std::uint32_t id, int seq)
    {
        auto *d = static_cast<Data *>(user);
        // Only the reply to open()'s own sync counts, matched by the sequence number that
        // pw_core_sync returned.
        if (id == PW_ID_CORE && seq == d->syncSeq) {
            d->synced = true;
            pw_thread_loop_signal(d->loop, false);
        }
    }

    static void onCoreError(void *user, std::uint32_t id, int, int res, const char *)
    {
        // The connection is gone (EPIPE): the server quit or was restarted.
        auto *d = static_cast<Data *>(user);
        // Other errors on the connection do not count as a loss.
        if (id == PW_ID_CORE && res == -EPIPE) {
            d->markLost();
        }
    }

    static void onStateChanged(void *user, pw_stream_state, pw_stream_state state, const char *)
    {
        auto *d = static_cast<Data *>(user);
        d->state = state;
        if (state == PW_STREAM_STATE_ERROR) {
            d->markLost();
        }
        // Wakes open(), which waits for the paused state.
        pw_thread_loop_signal(d->loop, false);
    }

    // Data thread: exactly the frames this cycle asks for, straight into the
    // graph's buffer.
    static void onProcess(void *user)
    {
        auto *d = static_cast<Data *>(user);
        if (!d->scheduled) {
            d->scheduled = true;
            if (d->tune) {
                scheduleForAudio();
            }
        }
        pw_buffer *b = pw_stream_dequeue_buffer(d->stream);
        // No buffer is free, so this cycle is left out.
        if (b == nullptr) {
            return;
        }
        spa_data &data = b->buffer->datas[0];
        auto *out = static_cast<float *>(data.data);
        if (out == nullptr) {
            // Handed back even though nothing was written, or the stream would run short of
            // buffers.
            pw_stream_queue_buffer(d->stream, b);
            return;
        }
        // The buffer's size is the upper limit. A request of 0 names no amount, so the whole
        // buffer is filled.
        std::size_t frames = data.maxsize / kStride;
        if (b->requested != 0) {
            frames = std::min<std::size_t>(frames, b->requested);
        }
        for (std::size_t done = 0; done < frames;) {
            // The source is never asked for more than one period at a time: with a period of 256,
            // a request for 600 frames renders 256, 256 and 88.
            const std::size_t n = std::min(frames - done, d->period);
            if (d->source != nullptr) {
                d->source->render(out + 2 * done, n);
            } else {
                std::fill(out + 2 * done, out + 2 * (done + n), 0.0f);
            }
            done += n;
        }
        data.chunk->offset = 0;
        data.chunk->stride = kStride;
        // In bytes, not frames: 600 frames are 4800.
        data.chunk->size = static_cast<std::uint32_t>(frames * kStride);
        pw_stream_queue_buffer(d->stream, b);
    }

    // With the loop locked: waits until `done` holds, the connection is
    // lost, or the server has not answered in time.
    template <typename Done> bool await(Done done)
    {
        // One deadline for the whole wait, so signals meant for something else do not lengthen it.
        // The timed wait gives up the lock while it sleeps, which lets the callbacks run and
        // change what `done` reads.
        timespec deadline{};
        pw_thread_loop_get_time(loop, &deadline, kAnswerNs);
        while (!done()) {
            if (lost.load(std::memory_order_acquire) ||
                pw_thread_loop_timed_wait_full(loop, &deadline) != 0) {
                // Asked once more, since the answer may have come together with the timeout or the
                // loss.
                return done();
            }
        }
        return true;
    }

    // Takes down whatever open() got made, in reverse order: stream, connection, loop thread,
    // context, loop. The caller must not hold the loop's lock. A null loop marks the work as done,
    // so stop() followed by the destructor does it once.
    void destroy()
    {
        if (loop == nullptr) {
            return;
        }
        pw_thread_loop_lock(loop);
        if (stream != nullptr) {
            if (streamHooked) {
                // Unhooked first, so that the teardown's own state changes do not reach
                // onStateChanged.
                spa_hook_remove(&streamListener);
            }
            // Also waits for the data thread to leave the stream.
            pw_stream_destroy(stream);
            stream = nullptr;
        }
        if (coreHooked) {
            spa_hook_remove(&coreListener);
            coreHooked = false;
        }
        if (core != nullptr) {
            pw_core_disconnect(core);
            core = nullptr;
        }
        pw_thread_loop_unlock(loop);
        // Stopping joins the loop's thread, which needs the lock to finish, so the lock is
        // released before this.
        pw_thread_loop_stop(loop);
        if (context != nullptr) {
            pw_context_destroy(context);
            context = nullptr;
        }
        pw_thread_loop_destroy(loop);
        loop = nullptr;
    }
};

namespace {

// Callbacks left null by the zero initialisation are events that PipeWire skips.
const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.info = &PipeWireDevice::Data::onCoreInfo;
    e.done = &PipeWireDevice::Data::onCoreDone;
    e.error = &PipeWireDevice::Data::onCoreError;
    return e;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = &PipeWireDevice::Data::onStateChanged;
    e.process = &PipeWireDevice::Data::onProcess;
    return e;
}();

// The client's properties: the plain client configuration, named as the
// program.
pw_properties *clientProperties(const StreamNames &names)
{
    pw_properties *props = pw_properties_new(PW_KEY_CONFIG_NAME, "client.conf", nullptr);
    if (!names.application.empty()) {
        pw_properties_set(props, PW_KEY_APP_NAME, names.application.c_str());
    }
    if (!names.icon.empty()) {
        pw_properties_set(props, PW_KEY_APP_ICON_NAME, names.icon.c_str());
    }
    // pw_context_new takes ownership of these, so nothing here frees them.
    return props;
}

// The playback stream's properties: its names, and the latency and rate it
// asks of the graph.
pw_properties *streamProperties(const StreamNames &names, std::size_t period, std::uint32_t rate)
{
    pw_properties *props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", nullptr);
    // An empty name leaves its key unset instead of setting it to an empty text.
    const auto setName = [&](const char *key, const std::string &value) {
        if (!value.empty()) {
            pw_properties_set(props, key, value.c_str());
        }
    };
    setName(PW_KEY_MEDIA_ROLE, names.role);
    setName(PW_KEY_APP_NAME, names.application);
    setName(PW_KEY_APP_ICON_NAME, names.icon);
    setName(PW_KEY_MEDIA_NAME, names.stream);
    setName(PW_KEY_NODE_NAME, names.application);
    setName(PW_KEY_NODE_DESCRIPTION, names.stream);
    // Latency as a fraction of a second: 256 frames at 48000 give "256/48000", about 5.3 ms.
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%zu/%u", period, rate);
    pw_properties_setf(props, PW_KEY_NODE_RATE, "1/%u", rate);
    return props;
}

// Connects the stream as stereo float output at `rate`, inactive until
// started, processed on PipeWire's real-time thread.
int connectPlayback(pw_stream *stream, std::uint32_t rate)
{
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = rate;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    // The one format offered has a fixed rate and layout, so negotiation cannot settle on another.
    // It is built inside `buffer`, which must last until the connect call returns.
    const spa_pod *params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
    return pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
}

} // namespace

std::unique_ptr<AudioDevice> PipeWireDevice::open(std::uint32_t frequency, bool exact,
                                                  std::size_t period, bool *serverSeen)
{
    if (serverSeen != nullptr) {
        *serverSeen = false;
    }
    // A period of 0 would keep onProcess's loop from ever advancing.
    if (frequency == 0 || frequency > 384000 || period == 0) {
        return nullptr;
    }
    initialiseOnce();
    auto data = std::make_unique<Data>();
    Data &d = *data;
    d.period = period;
    d.tune = realtimeWanted();
    d.loop = pw_thread_loop_new("zumbo-pipewire", nullptr);
    if (d.loop == nullptr) {
        return nullptr;
    }
    // The plain client configuration: the real-time module would ask
    // RealtimeKit over the system bus; the data thread sees to its own
    // scheduling instead.
    const StreamNames &names = outputStreamNames();
    d.context = pw_context_new(pw_thread_loop_get_loop(d.loop), clientProperties(names), 0);
    if (d.context == nullptr || pw_thread_loop_start(d.loop) < 0) {
        d.destroy();
        return nullptr;
    }
    // Held from here to the end of open(), apart from the waits in await(), so no callback runs
    // between two steps of the setup.
    pw_thread_loop_lock(d.loop);
    const auto fail = [&]() -> std::unique_ptr<AudioDevice> {
        // Unlocked first because destroy() stops the loop's thread, which must not be done with
        // the lock held.
        pw_thread_loop_unlock(d.loop);
        d.destroy();
        return nullptr;
    };
    d.core = pw_context_connect(d.context, nullptr, 0);
    if (d.core == nullptr) {
        return fail();
    }
    // Set before the server has answered anything, so a server that accepts and then hangs yields
    // null with `serverSeen` true.
    if (serverSeen != nullptr) {
        *serverSeen = true;
    }
    pw_core_add_listener(d.core, &d.coreListener, &kCoreEvents, &d);
    d.coreHooked = true;
    // The server handles messages in order, so its core info, with the graph's rate, has arrived
    // by the time this sync is answered.
    d.syncSeq = pw_core_sync(d.core, PW_ID_CORE, 0);
    if (!d.await([&] { return d.synced; })) {
        return fail();
    }
    // Asked for 44100 on a 48000 graph, an inexact open takes 48000 and an exact one keeps 44100.
    // With no rate known, the request stands.
    d.rate = (!exact && d.graphRate != 0) ? d.graphRate : frequency;

    d.stream = pw_stream_new(d.core, names.stream.empty() ? "Playback" : names.stream.c_str(),
                             streamProperties(names, period, d.rate));
    if (d.stream == nullptr) {
        return fail();
    }
    pw_stream_add_listener(d.stream, &d.streamListener, &kStreamEvents, &d);
    d.streamHooked = true;

    if (connectPlayback(d.stream, d.rate) < 0) {
        return fail();
    }
    // Linked and negotiated, still inactive.
    if (!d.await([&] { return d.state == PW_STREAM_STATE_PAUSED; })) {
        return fail();
    }
    pw_thread_loop_unlock(d.loop);
    return std::unique_ptr<AudioDevice>(new PipeWireDevice(std::move(data)));
}

PipeWireDevice::PipeWireDevice(std::unique_ptr<Data> data) : m_data(std::move(data)) {}

PipeWireDevice::~PipeWireDevice()
{
    stop();
}

std::uint32_t PipeWireDevice::sampleRate() const
{
    return m_data->rate;
}

std::size_t PipeWireDevice::periodFrames() const
{
    return m_data->period;
}

// The source is kept by address and must outlive the playing, up to stop(); pause() does not let
// go of it.
void PipeWireDevice::start(AudioSource &source)
{
    Data &d = *m_data;
    if (d.loop == nullptr) {
        return;
    }
    pw_thread_loop_lock(d.loop);
    // Not yet active: the data thread has not touched the stream.
    d.source = &source;
    pw_stream_set_active(d.stream, true);
    pw_thread_loop_unlock(d.loop);
}

// Afterwards the loop is null, which turns start(), pause(), resume() and onLoss() into no-ops,
// while the rate, the period and lost() can still be read.
void PipeWireDevice::stop()
{
    m_data->destroy();
}

bool PipeWireDevice::lost() const
{
    return m_data->lost.load(std::memory_order_acquire);
}

void PipeWireDevice::pause()
{
    Data &d = *m_data;
    if (d.loop != nullptr) {
        pw_thread_loop_lock(d.loop);
        // The source and the connection stay, so resume() needs only to activate the stream again.
        pw_stream_set_active(d.stream, false);
        pw_thread_loop_unlock(d.loop);
    }
}

void PipeWireDevice::resume()
{
    Data &d = *m_data;
    if (d.loop != nullptr) {
        pw_thread_loop_lock(d.loop);
        pw_stream_set_active(d.stream, true);
        pw_thread_loop_unlock(d.loop);
    }
}

void PipeWireDevice::onLoss(std::function<void()> wake)
{
    Data &d = *m_data;
    if (d.loop == nullptr) {
        return;
    }
    pw_thread_loop_lock(d.loop);
    d.wake = std::move(wake);
    // Read under the same lock that stores wake, so a loss falls on one side or the other: an
    // earlier one found no wake to call and is reported below on the caller's thread, a later one
    // is reported by markLost().
    const bool already = d.lost.load(std::memory_order_acquire);
    pw_thread_loop_unlock(d.loop);
    if (already && d.wake) {
        d.wake();
    }
}

} // namespace zumbo::engine
