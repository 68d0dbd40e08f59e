#pragma once

// A bank switch carried through to its end, for tests and benchmarks that
// want the next bank in before they go on. The program never waits for a
// switch: it polls from its event loop.

#include "banks/SoundBankStore.h"
#include "engine/Bass.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace zumbo::test {

// store.switchbank(bank), then polls until the switch has settled. While
// the audio thread still holds the last bank's samples (the next load waits
// for them), `render` is called, so that a caller driving an offline device
// lets the engine hand them back; without it the wait sleeps a millisecond a
// time for a real audio thread to do so.
inline void switchAndSettle(banks::SoundBankStore &store, engine::Bass &bass, std::int16_t bank,
                            const std::function<void()> &render = {})
{
    using namespace std::chrono_literals;
    store.switchbank(bank);
    while (store.switching()) {
        if (bass.retiredPending() > 0) {
            if (render) {
                render();
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        store.waitForLoader(50ms);
        store.poll();
    }
}

} // namespace zumbo::test
