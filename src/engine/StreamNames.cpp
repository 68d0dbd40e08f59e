#include "engine/StreamNames.h"

#include <SDL.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace zumbo::engine {

namespace {

StreamNames g_names;
std::vector<std::string> g_set;

// A value quoted for a PulseAudio property list or PipeWire's SPA JSON: both
// read a double-quoted string with backslash escapes.
std::string quoted(const std::string &value)
{
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void setUnlessSet(const char *name, const std::string &value)
{
    const char *now = std::getenv(name);
    if (now == nullptr || *now == '\0') {
        ::setenv(name, value.c_str(), 1);
        if (std::find(g_set.begin(), g_set.end(), name) == g_set.end()) {
            g_set.emplace_back(name);
        }
    }
}

} // namespace

void nameOutputStreams(const StreamNames &names)
{
    g_names = names;
    SDL_SetHint(SDL_HINT_APP_NAME, names.application.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, names.application.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, names.stream.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, names.role.c_str());
    // libpulse puts these on the client, and the server hands them on to
    // each stream that does not set its own: the role and icon SDL's
    // PulseAudio driver leaves out, and everything for ALSA's pulse plugin.
    setUnlessSet("PULSE_PROP", "application.name=" + quoted(names.application) +
                                   " application.icon_name=" + quoted(names.icon) +
                                   " media.role=" + quoted(lower(names.role)));
    // libpipewire lays these over every stream it makes: SDL's PipeWire
    // driver has no icon, and ALSA's pipewire plugin names its stream after
    // itself.
    const std::string pipewire =
        "{ application.name=" + quoted(names.application) +
        " application.icon-name=" + quoted(names.icon) + " media.name=" + quoted(names.stream) +
        " node.description=" + quoted(names.stream) + " media.role=" + quoted(names.role);
    // The same, and the node's own name, for ALSA's pipewire plugin.
    setUnlessSet("PIPEWIRE_ALSA", pipewire + " node.name=" + quoted(names.application) + " }");
    setUnlessSet("PIPEWIRE_PROPS", "{ application.name=" + quoted(names.application) +
                                       " application.icon-name=" + quoted(names.icon) +
                                       " media.name=" + quoted(names.stream) +
                                       " node.description=" + quoted(names.stream) +
                                       " media.role=" + quoted(names.role) + " }");
}

const StreamNames &outputStreamNames()
{
    return g_names;
}

const std::vector<std::string> &variablesSetForStreams()
{
    return g_set;
}

} // namespace zumbo::engine
