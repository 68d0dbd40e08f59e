#pragma once

// A sound server's stand-in for tests of the output keeper: its devices
// render on a thread of their own at about a real device's pace, and it can
// go away (opens fail, the open device is lost), hang (callbacks stop, the
// device does not know), or hold an open for as long as a test likes.

#include "engine/OutputKeeper.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zumbo::test {

class FakeServer
{
public:
    // A server whose outputs open at `rate` unless asked for an exact other rate.
    explicit FakeServer(std::uint32_t rate = 48000);
    ~FakeServer();
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;

    // Opens this server's devices; the server must outlive what it opened.
    engine::KeptDeviceFactory factory();

    // Down: opens fail and the open device is lost. Up again: opens work.
    void setUp(bool up);
    // The open device's callbacks stop (or go on), and it does not say so.
    void setHung(bool hung);
    // Opens block until released.
    void setHoldingOpens(bool holding);

    struct Attempt
    {
        std::uint32_t frequency = 0;
        bool exact = false;
        bool opened = false;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Attempt> attempts() const;
    int devicesOpen() const;
    int closes() const;
    // Whether a device rendered anything but silence since the last call.
    bool takeHeard();
    // Periods rendered so far, by every device.
    std::uint64_t periods() const;

    // Polls `done` until it holds or a generous deadline passes.
    static bool await(const std::function<bool()> &done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20));

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace zumbo::test
