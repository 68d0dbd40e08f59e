#pragma once

// What a sound server's mixer shows for the program's output, on every
// route: PipeWire's own, SDL's PipeWire and PulseAudio drivers, and ALSA
// through PipeWire's or PulseAudio's plugin.

#include <string>
#include <vector>

namespace zumbo::engine {

struct StreamNames
{
    std::string application; // the application's name
    std::string icon;        // the icon name, as the desktop entry's
    std::string stream;      // the stream's (media) name
    std::string role;        // the media role, as PipeWire spells it ("Music")
};

// Names every output opened from now on. Sets SDL's hints, and for the
// client libraries SDL opens, PULSE_PROP and PIPEWIRE_PROPS where the user
// has not set them. Call before any other thread runs.
void nameOutputStreams(const StreamNames &names);

// The names given, or empty ones.
const StreamNames &outputStreamNames();

// The environment variables nameOutputStreams set (those the user had set
// are not among them). They are meant for the sound libraries in this
// process only: a program started from here gets its environment without
// them, or its own streams would carry this program's names.
const std::vector<std::string> &variablesSetForStreams();

} // namespace zumbo::engine
