// The toddler lock as another client on the display sees it, for the
// end-to-end tests (tests/e2e/test_toddler_lock.py).
//
//   toddler_lock_watch watch SECONDS   samples every 100 ms for SECONDS; prints
//                                      "broken <ms> <what>" for each sample in
//                                      which the lock does not hold, then
//                                      "samples <n> broken <m>"
//   toddler_lock_watch grab SECONDS    tries to grab the keyboard as another
//                                      client would, prints "grab granted" or
//                                      "grab refused", and holds a granted one
//                                      for SECONDS
//   toddler_lock_watch settle SECONDS  samples without pause until the lock
//                                      holds; prints "held <ms>" (0 when it
//                                      held at the first look) or "never"
//   toddler_lock_watch popup SECONDS X Y W H [raise]
//                                      shows an override-redirect window (a
//                                      notification bubble's or a menu's
//                                      kind) for SECONDS, raising itself every
//                                      50 ms with "raise"; prints "shown"
//   toddler_lock_watch notify SECONDS X Y W H
//                                      the same as a managed notification
//                                      window, kept above others
//
// The lock holds in a sample when: the main window is the active window, the
// keyboard is held (another client cannot grab it), it is on the current
// desktop and viewable, the backdrop covers every RandR
// monitor, and nothing but the main window's frame and the program's own
// windows is shown above the backdrop.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *const kMainTitle = "Zumbo -  A simple drum machine!";
const char *const kBackdropTitle = "Kid Mode!";
// Client ids live in the bits above the resource id mask (21 bits on Xorg).
constexpr unsigned long kClientBits = ~((1ul << 21) - 1);

Display *dpy = nullptr;
Window rootWindow = 0;

unsigned long cardinal(Window w, const char *name, Atom type, bool *found = nullptr)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (found != nullptr) {
        *found = false;
    }
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, type, &actual,
                           &format, &count, &after, &data) != Success) {
        return 0;
    }
    unsigned long value = 0;
    if (data != nullptr && count == 1 && format == 32) {
        // Xlib hands 32-bit items over as longs, sign-extended.
        value = reinterpret_cast<unsigned long *>(data)[0] & 0xFFFFFFFFul;
        if (found != nullptr) {
            *found = true;
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return value;
}

std::string nameOf(Window w)
{
    char *name = nullptr;
    std::string result;
    if (XFetchName(dpy, w, &name) && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

std::vector<Window> children(Window w, Window *parent = nullptr)
{
    Window rootReturn = 0, parentReturn = 0, *list = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(dpy, w, &rootReturn, &parentReturn, &list, &count)) {
        result.assign(list, list + count);
        if (list != nullptr) {
            XFree(list);
        }
    }
    if (parent != nullptr) {
        *parent = parentReturn;
    }
    return result;
}

Window findClient(const char *title)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(dpy, rootWindow, XInternAtom(dpy, "_NET_CLIENT_LIST", False), 0, 1024,
                           False, XA_WINDOW, &actual, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        auto *ids = reinterpret_cast<unsigned long *>(data);
        for (unsigned long i = 0; i < count && found == 0; ++i) {
            if (nameOf(ids[i]) == title) {
                found = ids[i];
            }
        }
        XFree(data);
    }
    return found;
}

Window topLevelOf(Window w)
{
    for (int depth = 0; depth < 8; ++depth) {
        Window parent = 0;
        children(w, &parent);
        if (parent == rootWindow || parent == 0) {
            return w;
        }
        w = parent;
    }
    return w;
}

struct Rect
{
    int x, y, w, h;
};

// The backdrop's shape leaves out the whole of the frame, but where another
// client's window would show over it: the frame shows (and takes clicks)
// through the hole whatever the stacking.
bool holeFor(Window backdrop, Window frame, const std::vector<Rect> &foreign)
{
    XWindowAttributes f{};
    if (!XGetWindowAttributes(dpy, frame, &f)) {
        return false;
    }
    int count = 0, ordering = 0;
    XRectangle *rects = XShapeGetRectangles(dpy, backdrop, ShapeBounding, &count, &ordering);
    bool clear = rects != nullptr;
    const int fw = f.width + 2 * f.border_width, fh = f.height + 2 * f.border_width;
    for (int i = 0; i < count && clear; ++i) {
        const XRectangle &r = rects[i];
        // The part of the shape over the frame.
        const int x0 = std::max<int>(r.x, f.x), y0 = std::max<int>(r.y, f.y);
        const int x1 = std::min<int>(r.x + r.width, f.x + fw);
        const int y1 = std::min<int>(r.y + r.height, f.y + fh);
        if (x0 >= x1 || y0 >= y1) {
            continue;
        }
        clear = false;
        for (const Rect &o : foreign) {
            clear = clear || (x0 >= o.x && y0 >= o.y && x1 <= o.x + o.w && y1 <= o.y + o.h);
        }
    }
    if (rects != nullptr) {
        XFree(rects);
    }
    return clear;
}

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

std::string sample()
{
    std::string broken;
    const auto fail = [&broken](const std::string &what) {
        if (!broken.empty()) {
            broken += "; ";
        }
        broken += what;
    };
    const Window main = findClient(kMainTitle);
    if (main == 0) {
        return "no main window";
    }
    if (cardinal(rootWindow, "_NET_ACTIVE_WINDOW", XA_WINDOW) != main) {
        fail("main window not active");
    }
    // Another client gets the keyboard only when the program does not hold it.
    if (XGrabKeyboard(dpy, rootWindow, True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
        GrabSuccess) {
        XUngrabKeyboard(dpy, CurrentTime);
        XSync(dpy, False);
        fail("keyboard not held");
    }

    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, main, &attributes) || attributes.map_state != IsViewable) {
        fail("main window not viewable");
    }
    bool hasDesktop = false;
    const unsigned long desktop = cardinal(main, "_NET_WM_DESKTOP", XA_CARDINAL, &hasDesktop);
    const unsigned long current = cardinal(rootWindow, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    if (hasDesktop && desktop != 0xFFFFFFFFul && desktop != current) {
        fail("main window on desktop " + std::to_string(desktop) + ", not " +
             std::to_string(current));
    }

    const std::vector<Window> stack = children(rootWindow);
    int backdropAt = -1;
    XWindowAttributes backdrop{};
    for (int i = 0; i < int(stack.size()); ++i) {
        if (nameOf(stack[std::size_t(i)]) == kBackdropTitle &&
            XGetWindowAttributes(dpy, stack[std::size_t(i)], &backdrop) &&
            backdrop.map_state == IsViewable) {
            backdropAt = i;
        }
    }
    if (backdropAt < 0) {
        return broken.empty() ? "no backdrop shown" : broken + "; no backdrop shown";
    }

    int monitors = 0;
    XRRMonitorInfo *info = XRRGetMonitors(dpy, rootWindow, True, &monitors);
    for (int m = 0; m < monitors; ++m) {
        const XRRMonitorInfo &mon = info[m];
        if (backdrop.x > mon.x || backdrop.y > mon.y ||
            backdrop.x + backdrop.width < mon.x + mon.width ||
            backdrop.y + backdrop.height < mon.y + mon.height) {
            fail("monitor " + std::to_string(m) + " not covered");
        }
    }
    if (info != nullptr) {
        XRRFreeMonitors(info);
    }

    const Window frame = topLevelOf(main);
    // Other clients' windows on show anywhere in the stack.
    std::vector<Rect> foreign;
    for (const Window w : stack) {
        XWindowAttributes a{};
        if (w != frame && (w & kClientBits) != (main & kClientBits) &&
            XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable &&
            a.c_class == InputOutput) {
            foreign.push_back(
                {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width});
        }
    }
    bool frameAbove = false;
    for (std::size_t i = std::size_t(backdropAt) + 1; i < stack.size(); ++i) {
        const Window w = stack[i];
        if (w == frame) {
            frameAbove = true;
            continue;
        }
        if ((w & kClientBits) == (main & kClientBits)) {
            continue;
        }
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable ||
            a.c_class != InputOutput) {
            continue;
        }
        // Off screen (a window manager's check window at -100,-100): not shown.
        if (a.x + a.width + 2 * a.border_width <= 0 || a.y + a.height + 2 * a.border_width <= 0 ||
            a.x >= backdrop.x + backdrop.width || a.y >= backdrop.y + backdrop.height) {
            continue;
        }
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", w);
        fail(std::string("foreign window ") + id + " \"" + nameOf(w) + "\" above");
    }
    if (!frameAbove && !holeFor(stack[std::size_t(backdropAt)], frame, foreign)) {
        char what[96];
        std::snprintf(what, sizeof what, "main window (frame 0x%lx) below the backdrop (0x%lx)",
                      frame, stack[std::size_t(backdropAt)]);
        fail(what);
    }
    return broken;
}

int watch(double seconds)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    int samples = 0, broken = 0;
    for (auto next = start; next < end; next += std::chrono::milliseconds(100)) {
        std::this_thread::sleep_until(next);
        const std::string what = sample();
        ++samples;
        if (!what.empty()) {
            ++broken;
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
            std::printf("broken %lld %s\n", static_cast<long long>(ms), what.c_str());
            std::fflush(stdout);
        }
    }
    std::printf("samples %d broken %d\n", samples, broken);
    return 0;
}

int grab(double seconds)
{
    const int status =
        XGrabKeyboard(dpy, rootWindow, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    std::printf(status == GrabSuccess ? "grab granted\n" : "grab refused\n");
    std::fflush(stdout);
    if (status == GrabSuccess) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        XUngrabKeyboard(dpy, CurrentTime);
        XSync(dpy, False);
        std::printf("grab released\n");
        std::fflush(stdout);
    }
    return 0;
}

int settle(double seconds)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    bool first = true;
    while (clock::now() < end) {
        if (sample().empty()) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
            std::printf("held %lld\n", first ? 0ll : static_cast<long long>(ms));
            return 0;
        }
        first = false;
    }
    std::printf("never\n");
    return 0;
}

// Another program's window over the lock: override-redirect (no window
// manager decides where it goes) or a managed notification.
int show(bool overrideRedirect, double seconds, int x, int y, int w, int h, bool raise)
{
    XSetWindowAttributes attributes{};
    attributes.override_redirect = overrideRedirect ? True : False;
    attributes.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    const Window window = XCreateWindow(
        dpy, rootWindow, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XStoreName(dpy, window, overrideRedirect ? "a popup" : "a notification");
    if (!overrideRedirect) {
        const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
        const Atom notification = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
        XChangeProperty(dpy, window, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&notification), 1);
        const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
        const Atom above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
        XChangeProperty(dpy, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&above), 1);
        XSizeHints hints{};
        hints.flags = USPosition | PPosition;
        hints.x = x;
        hints.y = y;
        XSetWMNormalHints(dpy, window, &hints);
    }
    XMapRaised(dpy, window);
    XSync(dpy, False);
    std::printf("shown\n");
    std::fflush(stdout);
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::duration<double>(seconds);
    while (clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (raise) {
            XRaiseWindow(dpy, window);
            XSync(dpy, False);
        }
    }
    XDestroyWindow(dpy, window);
    XSync(dpy, False);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool window =
        argc >= 7 && (std::strcmp(argv[1], "popup") == 0 || std::strcmp(argv[1], "notify") == 0);
    if (!window &&
        (argc != 3 || (std::strcmp(argv[1], "watch") != 0 && std::strcmp(argv[1], "grab") != 0 &&
                       std::strcmp(argv[1], "settle") != 0))) {
        std::fprintf(stderr,
                     "usage: %s watch|grab|settle SECONDS | popup|notify SECONDS X Y W H [raise]\n",
                     argv[0]);
        return 2;
    }
    dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors); // windows come and go between two questions
    rootWindow = DefaultRootWindow(dpy);
    const double seconds = std::atof(argv[2]);
    if (window) {
        return show(std::strcmp(argv[1], "popup") == 0, seconds, std::atoi(argv[3]),
                    std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                    argc > 7 && std::strcmp(argv[7], "raise") == 0);
    }
    if (std::strcmp(argv[1], "settle") == 0) {
        return settle(seconds);
    }
    return std::strcmp(argv[1], "watch") == 0 ? watch(seconds) : grab(seconds);
}
