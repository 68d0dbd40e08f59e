#pragma once

// Tells a grown-up's double-click on the banner from a child's smashing.
//
// A double-click counts as deliberate when nothing else happened in the
// second before its first click (no key, no other button, no wheel, no
// pointer motion beyond a resting hand's tremor, and no modifier or other
// button held at either click) and nothing happened between its two clicks:
// no key, no other button, no wheel, and the pointer did not move. A child at
// the keyboard and the mouse keeps all of these busy (a hand that wiggles the
// mouse and then double-clicks included); a parent who points at the banner,
// stops for a second and double-clicks does not.
//
// Fed with every input event of the program (times in milliseconds from any
// one clock, positions in desktop pixels); keeps no timer of its own.

#include <cstdint>
#include <optional>
#include <utility>

namespace zumbo::toddler {

class DeliberateExit
{
public:
    // How long nothing may happen before the first click.
    static constexpr std::int64_t kQuietMs = 1000;
    // How far a resting pointer may drift, in pixels either way, and still
    // count as still.
    static constexpr int kStillPx = 2;

    enum class Button
    {
        Left,
        Other
    };

    void keyPress(std::int64_t ms);
    void keyRelease(std::int64_t ms);
    // `othersHeld`: another button or a modifier key is down at the press,
    // as the event's own state tells (releases can go missing while windows
    // are re-created, the state cannot).
    void buttonPress(Button button, int x, int y, std::int64_t ms, bool othersHeld = false);
    void buttonRelease(Button button, std::int64_t ms);
    void wheel(std::int64_t ms);
    void pointerMoved(int x, int y, std::int64_t ms);

    // Asked for the double-click whose second press was the last button
    // press fed: did it end a deliberate double-click?
    bool lastPressEndsDeliberateDoubleClick() const { return m_deliberate; }

private:
    struct Press
    {
        int x = 0, y = 0;
        bool quietBefore = false; // nothing in the kQuietMs before it, nothing held
        bool disturbed = false;   // something happened since
    };

    void activity(std::int64_t ms);

    std::optional<std::int64_t> m_lastActivity; // any event, or a move off the rest
    std::optional<std::pair<int, int>> m_rest;  // where the pointer last came to rest
    std::optional<Press> m_firstClick;          // the last left press, as a double-click's first
    bool m_deliberate = false;
};

} // namespace zumbo::toddler
