/*
 * Finds out whether the compositor behind XWayland honours the program's keyboard grab, and words
 * a warning where it does not or where that stays unknown. probeWaylandSession fills a
 * WaylandSession in steps: the environment first, then one registry roundtrip and the process
 * behind the socket, then GNOME's rules if that process is GNOME's. whatGetsThrough looks only at
 * that record and the window's two class names, so it can be called with a session filled in by
 * hand.
 */
#include "toddler/WaylandGrab.h"

// GLib's headers name struct members after Qt's `signals` keyword.
#undef signals

#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <fstream>
#include <gio/gio.h>
#include <sys/socket.h>
#include <wayland-client.h>

namespace zumbo::toddler {

namespace {

constexpr char kGrabProtocol[] = "zwp_xwayland_keyboard_grab_manager_v1";
constexpr char kMutterSchema[] = "org.gnome.mutter.wayland";
constexpr char kMutterRules[] = "xwayland-grab-access-rules";

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Runs inside wl_display_roundtrip, once per global the compositor announces; `data` is the
// session given to wl_registry_add_listener. It only notes the name and binds nothing, so the
// registry is the one object to destroy afterwards.
void global(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    if (std::strcmp(interface, kGrabProtocol) == 0) {
        static_cast<WaylandSession *>(data)->grabProtocol = true;
    }
}

// libwayland aborts on an event whose listener entry is null, so removals need a handler even
// though nothing is done with them.
void globalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener kRegistryListener = {global, globalRemove};

// The compositor is the process at the other end of its socket.
std::string peerName(int fd)
{
    ucred peer = {};
    socklen_t size = sizeof peer;
    // The kernel reports pid 0 for a peer outside this process's PID namespace; that counts as
    // unknown, like a failed call.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) {
        return {};
    }
    std::ifstream comm("/proc/" + std::to_string(peer.pid) + "/comm");
    std::string name;
    // If the file could not be opened, the name stays empty, which callers treat as an unknown
    // compositor.
    std::getline(comm, name);
    return name;
}

// Read-only, and only where the compositor is GNOME's, whose session has the
// settings and the bus they come with.
std::optional<std::vector<std::string>> readMutterRules()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return std::nullopt;
    }
    // GLib aborts the program when settings are made for a schema that is not installed, or a key
    // is read that the schema lacks, so both are looked up first. TRUE searches the parent sources
    // too.
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, kMutterSchema, TRUE);
    if (schema == nullptr) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> rules;
    if (g_settings_schema_has_key(schema, kMutterRules)) {
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar **values = g_settings_get_strv(settings, kMutterRules);
        // Makes the list present but empty before filling it: a setting without rules must differ
        // from one that cannot be read, which stays nullopt and leads to a warning.
        rules.emplace();
        for (gchar **value = values; value != nullptr && *value != nullptr; ++value) {
            rules->emplace_back(*value);
        }
        g_strfreev(values);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return rules;
}

bool isMutter(const std::string &name)
{
    return name == "gnome-shell" || name == "mutter";
}

bool isKwin(const std::string &name)
{
    return name == "kwin_wayland" || name == "kwin_wayland_wrapper";
}

bool isWlroots(const std::string &name)
{
    static const char *const known[] = {"sway",     "labwc", "river", "wayfire", "Hyprland",
                                        "hyprland", "dwl",   "cage",  "niri",    "hikari"};
    for (const char *one : known) {
        if (name == one) {
            return true;
        }
    }
    return false;
}

// The first of GNOME's refusal rules ("!pattern") that matches the window.
std::optional<std::string> refusal(const std::vector<std::string> &rules,
                                   const std::string &resName, const std::string &resClass)
{
    for (const std::string &rule : rules) {
        // Entries without the leading "!" grant access and are skipped, as is a lone "!" with no
        // pattern. With resName "zumbo", the rule "!zum*" is tried as "zum*", matches, and is
        // returned whole, "!" included, for the message to quote.
        if (rule.size() < 2 || rule[0] != '!') {
            continue;
        }
        const char *pattern = rule.c_str() + 1;
        if (fnmatch(pattern, resName.c_str(), 0) == 0 ||
            fnmatch(pattern, resClass.c_str(), 0) == 0) {
            return rule;
        }
    }
    return std::nullopt;
}

QString named(const std::string &compositor)
{
    return compositor.empty() ? QStringLiteral("an unknown one")
                              : QString::fromStdString(compositor);
}

} // namespace

WaylandSession probeWaylandSession()
{
    WaylandSession session;
    const char *type = std::getenv("XDG_SESSION_TYPE");
    session.wayland =
        isSet("WAYLAND_DISPLAY") || (type != nullptr && std::strcmp(type, "wayland") == 0);
    // Without WAYLAND_DISPLAY, wl_display_connect would fall back to a default socket name. A
    // session known only by XDG_SESSION_TYPE is therefore left as Wayland but not reached.
    if (!session.wayland || !isSet("WAYLAND_DISPLAY")) {
        return session;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return session;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &session);
    // The roundtrip returns once the compositor has handled the registry request, so all globals
    // present by then have passed through global(). It gives -1 on failure.
    session.reached = wl_display_roundtrip(display) >= 0;
    // Must come before the disconnect, which closes the socket this descriptor belongs to.
    session.compositor = peerName(wl_display_get_fd(display));
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (session.reached && isMutter(session.compositor)) {
        session.mutterRules = readMutterRules();
    }
    return session;
}

std::optional<QString> whatGetsThrough(const WaylandSession &session, const std::string &resName,
                                       const std::string &resClass)
{
    if (!session.wayland) {
        return std::nullopt;
    }
    if (!session.reached) {
        return QStringLiteral(
            "This is a Wayland session, and Zumbo cannot reach its compositor to ask whether it "
            "honours the keyboard grab: the compositor's own shortcuts may still work.");
    }
    // A kiosk compositor has no shortcuts of its own to let through.
    if (session.compositor == "cage") {
        return std::nullopt;
    }
    // GNOME's and KDE's compositors show the grab protocol to XWayland alone:
    // they are known by name.
    if (isKwin(session.compositor)) {
        return std::nullopt;
    }
    if (isMutter(session.compositor)) {
        if (!session.mutterRules) {
            return QStringLiteral(
                       "Zumbo cannot read GNOME's %1 setting, so it cannot tell whether GNOME lets "
                       "it "
                       "hold the keyboard: the Super key, Alt+Tab and GNOME's other shortcuts may "
                       "still work.")
                .arg(QLatin1String(kMutterRules));
        }
        if (const std::optional<std::string> rule =
                refusal(*session.mutterRules, resName, resClass)) {
            return QStringLiteral("GNOME refuses Zumbo's keyboard grab (the rule \"%1\" in "
                                  "%2 %3): the Super key, Alt+Tab and GNOME's other shortcuts "
                                  "still work.")
                .arg(QString::fromStdString(*rule), QLatin1String(kMutterSchema),
                     QLatin1String(kMutterRules));
        }
        return std::nullopt;
    }
    // wlroots compositors and weston implement no such protocol.
    const bool wlroots = isWlroots(session.compositor);
    // Both conditions are needed: a listed compositor that does offer the protocol falls through
    // to the "cannot tell" line. For sway without it, the brackets read "(sway, a wlroots one)";
    // weston gets its name alone.
    if (!session.grabProtocol && (wlroots || session.compositor == "weston")) {
        return QStringLiteral("This Wayland compositor (%1%2) does not let X11 programs hold the "
                              "keyboard: all of its own shortcuts still work.")
            .arg(named(session.compositor),
                 wlroots ? QStringLiteral(", a wlroots one") : QString());
    }
    // Also reached by an unlisted or unnamed compositor, whether or not it offers the protocol.
    return QStringLiteral("Zumbo cannot tell whether this Wayland compositor (%1) honours its "
                          "keyboard grab: the compositor's own shortcuts may still work.")
        .arg(named(session.compositor));
}

} // namespace zumbo::toddler
