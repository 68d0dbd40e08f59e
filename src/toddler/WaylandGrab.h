#pragma once

// Whether a Wayland compositor lets the lock hold the keyboard. Under
// Wayland the program runs on XWayland, and its X11 keyboard grab binds the
// compositor's own shortcuts only where the compositor honours XWayland grabs
// (the xwayland-keyboard-grab protocol): GNOME's does unless one of its
// refusal rules matches the program, KDE's does, wlroots compositors and
// weston do not.

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace zumbo::toddler {

// What the program could find out about the session it runs in.
struct WaylandSession
{
    bool wayland = false;      // WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland
    bool reached = false;      // the compositor answered on its socket
    std::string compositor;    // its process name, empty when unknown
    bool grabProtocol = false; // it offers the xwayland-keyboard-grab protocol
    // GNOME's xwayland-grab-access-rules, where that setting can be read.
    std::optional<std::vector<std::string>> mutterRules;
};

// Looks at the environment and asks the compositor (a short connection to
// its socket, and GNOME's setting where the compositor is GNOME's).
WaylandSession probeWaylandSession();

// The line for the "not locked" box: what this desktop lets through the
// lock, where the compositor does not honour the grab or cannot be told;
// nothing where the lock holds (or the session is not Wayland). The window
// is known to the compositor by `resName` and `resClass` (WM_CLASS).
std::optional<QString> whatGetsThrough(const WaylandSession &session, const std::string &resName,
                                       const std::string &resClass);

} // namespace zumbo::toddler
