#pragma once

// One library under test, driven the same way on both sides: open the
// output, load the 26 reference files, trigger pads, switch to a freshly
// loaded bank. Each case of the benchmark is written once against this.

#include "ReferenceBank.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zumbo::bench {

class Side
{
public:
    virtual ~Side() = default;

    // Opens the output at 44100 Hz through SDL and starts it. The period
    // (frames per callback) is the side's own choice or what the case asks.
    // False, with error() set, when nothing opens.
    virtual bool open() = 0;
    // Frames per callback as opened.
    virtual std::size_t period() const = 0;

    // Loads the whole bank in slot order. False, with error() set, when a
    // file does not load.
    virtual bool loadBank() = 0;
    // Loads only the slots `which`, one after the other on this thread (no bank
    // logic); for measuring what the loaded samples hold.
    virtual bool loadSlots(const std::vector<int> &which) = 0;
    // Replaces the loaded bank with a fresh load of the same files, as a user
    // switching banks would.
    virtual bool switchBank() = 0;
    // How long each file of the bank takes to decode alone on this thread, in
    // ms, by slot; empty when the side cannot decode a file on its own
    // without also keeping it.
    virtual std::vector<double> decodeEachMs() { return {}; }

    // Starts a playback of `slot`; when its three playbacks are busy, the one
    // that has played longest is taken over.
    virtual void trigger(int slot) = 0;
    // Playbacks sounding right now, or a bound on them, when the library can
    // tell; 78 only when every pad's three playbacks are busy.
    virtual std::optional<int> soundingVoices() = 0;

    virtual void close() = 0;

    const std::string &error() const { return m_error; }

protected:
    std::string m_error;
};

struct SideOptions
{
    std::string bankRoot;             // holds samples/0/
    std::vector<ReferenceFile> files; // the bank, by slot
    std::size_t period = 0;           // 0 = the side's documented default
    bool sample16 = false;            // peer only: open in 16-bit, its default format
};

std::unique_ptr<Side> makePeerSide(const SideOptions &options);
std::unique_ptr<Side> makeOurSide(const SideOptions &options);

} // namespace zumbo::bench
