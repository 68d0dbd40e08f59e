#pragma once

// The engine's whole loading path, driven with the bytes of one file: the
// program's own route (the bank loader's prepare() on a loading thread with
// the file's name in bytes, adopt() on the UI thread), then a playback of
// what loaded, rendered on an offline device. Shared by the
// libFuzzer target and by the unit test that replays committed inputs.

#include "engine/Bass.h"
#include "support/OfflineOutput.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zumbo::engine {
class OfflineDevice;
}

namespace zumbo::fuzz {

struct LoadOutcome
{
    bool loaded = false;         // the bytes, as a file, gave a handle
    bool soundOk = true;         // every rendered value finite and within -1..1
    bool silentWhenFreed = true; // nothing sounds once the sample is freed
    float peak = 0.0f;           // largest magnitude rendered while it played
};

class LoadPath
{
public:
    // An engine opened on an offline device at 44100 Hz.
    LoadPath();
    ~LoadPath();
    LoadPath(const LoadPath &) = delete;
    LoadPath &operator=(const LoadPath &) = delete;

    // Loads `size` bytes as a file, plays what loaded to its end (at most a
    // quarter of a second) and frees everything again.
    LoadOutcome run(const std::uint8_t *data, std::size_t size);

private:
    // The handle (0 when nothing loaded); `frames`: the length of what loaded.
    zumbo::engine::HSAMPLE loadFromFile(const std::uint8_t *data, std::size_t size,
                                        std::size_t &frames);
    void play(zumbo::engine::HSAMPLE sample, std::size_t frames, LoadOutcome &outcome);

    zumbo::test::OfflineOutput m_output; // before the engine it serves
    zumbo::engine::Bass m_bass;
    zumbo::engine::OfflineDevice *m_device = nullptr;
    int m_scratch = -1; // an anonymous in-memory file for the name route
    std::string m_scratchName;
};

} // namespace zumbo::fuzz
