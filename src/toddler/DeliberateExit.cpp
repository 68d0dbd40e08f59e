#include "toddler/DeliberateExit.h"

#include <cstdlib>

namespace zumbo::toddler {

void DeliberateExit::activity(std::int64_t ms)
{
    m_lastActivity = ms;
    if (m_firstClick) {
        m_firstClick->disturbed = true;
    }
    m_deliberate = false;
}

void DeliberateExit::keyPress(std::int64_t ms)
{
    activity(ms);
}

void DeliberateExit::keyRelease(std::int64_t ms)
{
    activity(ms);
}

void DeliberateExit::buttonPress(Button button, int x, int y, std::int64_t ms, bool othersHeld)
{
    if (button != Button::Left) {
        activity(ms);
        m_firstClick.reset();
        return;
    }
    // The second click: its first click was quiet before, nothing came in
    // between (its own release aside), and the pointer stayed put.
    m_deliberate = m_firstClick && m_firstClick->quietBefore && !m_firstClick->disturbed &&
                   m_firstClick->x == x && m_firstClick->y == y && !othersHeld;
    const bool quiet = !othersHeld && (!m_lastActivity || ms - *m_lastActivity >= kQuietMs);
    m_firstClick = Press{x, y, quiet, false};
    m_lastActivity = ms;
}

void DeliberateExit::buttonRelease(Button button, std::int64_t ms)
{
    if (button == Button::Left) {
        // The click's own release is part of it.
        m_lastActivity = ms;
        return;
    }
    activity(ms);
}

void DeliberateExit::wheel(std::int64_t ms)
{
    activity(ms);
}

void DeliberateExit::pointerMoved(int x, int y, std::int64_t ms)
{
    // Moving counts against the quiet second, but for a resting hand's
    // tremor: the parent points at the banner, then stops.
    if (!m_rest || std::abs(x - m_rest->first) > kStillPx ||
        std::abs(y - m_rest->second) > kStillPx) {
        m_rest = std::make_pair(x, y);
        m_lastActivity = ms;
    }
    // Any move spoils the double-click once it has begun.
    if (m_firstClick && (m_firstClick->x != x || m_firstClick->y != y)) {
        m_firstClick->disturbed = true;
        m_deliberate = false;
    }
}

} // namespace zumbo::toddler
