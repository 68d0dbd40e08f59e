/*
 * Checks the line whatGetsThrough returns for a described session, or that it returns none. Small
 * builders fill in a WaylandSession, each table row pairs one with the words expected, and a
 * single test body runs over the rows. No real compositor is contacted.
 */
#include "toddler/WaylandGrab.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace zumbo::toddler;

namespace {

struct Case
{
    const char *name;
    WaylandSession session;
    // A word the line must hold; null: the lock holds and nothing is said.
    const char *says;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump raw bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// Leaving out `rules` means the setting could not be read, which differs from an empty list, a
// setting that was read and holds nothing.
WaylandSession reached(const char *compositor, bool protocol,
                       std::optional<std::vector<std::string>> rules = std::nullopt)
{
    WaylandSession session;
    session.wayland = true;
    session.reached = true;
    session.compositor = compositor;
    session.grabProtocol = protocol;
    session.mutterRules = std::move(rules);
    return session;
}

class WaylandGrabTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(WaylandGrabTest, SaysWhatGetsThroughWhereTheGrabDoesNotBind)
{
    const std::optional<QString> line = whatGetsThrough(GetParam().session, "zumbo", "Zumbo");
    if (GetParam().says == nullptr) {
        // The streamed text is evaluated only on failure, when the optional does hold a line.
        EXPECT_FALSE(line) << line->toStdString();
    } else {
        // ASSERT, not EXPECT: the next line dereferences the optional.
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->contains(QString::fromUtf8(GetParam().says))) << line->toStdString();
    }
}

WaylandSession x11()
{
    return {};
}

WaylandSession unreachable()
{
    WaylandSession session;
    session.wayland = true;
    return session;
}

// The two names passed by the test differ in case, and the rows use both: "!Zumbo" hits the
// second, "!zu*" the first, "!Xephyr" neither. The lambda turns a row's name into the test name,
// so names must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Sessions, WaylandGrabTest,
    ::testing::Values(
        Case{"X11", x11(), nullptr}, Case{"CompositorNotReached", unreachable(), "cannot reach"},
        Case{"Mutter", reached("gnome-shell", true, std::vector<std::string>{}), nullptr},
        // GNOME's own list allows some programs; only a refusal counts.
        Case{"MutterAllowRules",
             reached("mutter", true, std::vector<std::string>{"Xephyr", "vncviewer"}), nullptr},
        Case{"MutterRefusesTheClass", reached("mutter", true, std::vector<std::string>{"!Zumbo"}),
             "\"!Zumbo\""},
        Case{"MutterRefusesByPattern",
             reached("gnome-shell", true, std::vector<std::string>{"Xephyr", "!zu*"}), "\"!zu*\""},
        Case{"MutterRefusesAnother", reached("mutter", true, std::vector<std::string>{"!Xephyr"}),
             nullptr},
        Case{"MutterSettingUnreadable", reached("mutter", true), "cannot read"},
        // Both show the protocol to XWayland alone.
        Case{"Kwin", reached("kwin_wayland", false), nullptr},
        Case{"MutterWithoutTheProtocolInSight",
             reached("gnome-shell", false, std::vector<std::string>{}), nullptr},
        Case{"Sway", reached("sway", false), "sway, a wlroots one"},
        Case{"Weston", reached("weston", false), "(weston)"},
        Case{"UnknownWithoutTheProtocol", reached("", false), "an unknown one"},
        Case{"LabwcEvenWithTheProtocol", reached("labwc", true), "cannot tell"},
        Case{"UnknownWithTheProtocol", reached("somewm", true), "cannot tell"},
        // A kiosk: nothing of its own to let through.
        Case{"Cage", reached("cage", false), nullptr}),
    [](const auto &c) { return std::string(c.param.name); });

} // namespace
