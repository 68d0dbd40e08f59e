/*
 * Imitates a window system in memory, answering from one record per handle. Requests such as
 * SetParent or holdInput are logged with their arguments before the handle is checked, so refused
 * ones appear too, while queries such as GetWindowLongA leave no entry. A destroyed window keeps
 * its record and is merely marked dead, so a test can still look at it afterwards. Tests steer the
 * outcome through grantForeground, grabAnswers and keepAnswer.
 */
#include "support/RecordingWindowSystem.h"

#include <QObject>
#include <QWidget>
#include <stdexcept>

namespace zumbo::platform {

namespace {

// Joins the values with commas: 3, -1 and 0 become "3,-1,0".
std::string args(std::initializer_list<long long> values)
{
    std::string s;
    for (long long v : values) {
        if (!s.empty()) {
            s += ',';
        }
        s += std::to_string(v);
    }
    return s;
}

// Handles are logged as signed values so that HWND_TOPMOST reads -1.
long long h(HWND hWnd)
{
    return static_cast<std::int32_t>(hWnd);
}

} // namespace

HWND RecordingWindowSystem::newWindow(QWidget *widget)
{
    // Handles count up and are not given out again, so a stale one cannot name a newer window.
    const HWND hWnd = m_nextHandle++;
    Window w;
    w.widget = widget;
    if (widget != nullptr) {
        // Read now, because a widget under destruction no longer reports its derived class.
        w.kind = widget->metaObject()->className();
    }
    m_windows[hWnd] = w;
    return hWnd;
}

HWND RecordingWindowSystem::addWindow()
{
    return newWindow(nullptr);
}

// Throws for a handle that was never given out; a second call for the same window changes nothing
// more.
void RecordingWindowSystem::destroyWindow(HWND hWnd)
{
    Window &w = window(hWnd);
    w.alive = false;
    if (w.widget != nullptr) {
        // A later widget may be created at the same address and must then get a handle of its own.
        m_byWidget.erase(w.widget);
    }
    w.widget = nullptr;
    if (m_foreground == hWnd) {
        m_foreground = 0;
    }
}

// Finds dead windows as well and throws for unknown handles, whereas alive() answers null in both
// cases.
RecordingWindowSystem::Window &RecordingWindowSystem::window(HWND hWnd)
{
    auto it = m_windows.find(hWnd);
    if (it == m_windows.end()) {
        throw std::out_of_range("unknown window handle " + std::to_string(hWnd));
    }
    return it->second;
}

RecordingWindowSystem::Window *RecordingWindowSystem::alive(HWND hWnd)
{
    auto it = m_windows.find(hWnd);
    if (it == m_windows.end() || !it->second.alive) {
        return nullptr;
    }
    return &it->second;
}

HWND RecordingWindowSystem::windowHandle(QWidget *widget)
{
    if (widget == nullptr) {
        return 0;
    }
    // Child widgets resolve to their top-level window, so they share its handle.
    widget = widget->window();
    if (auto it = m_byWidget.find(widget); it != m_byWidget.end()) {
        return it->second;
    }
    const HWND hWnd = newWindow(widget);
    m_byWidget[widget] = hWnd;
    // The connection lasts as long as the widget and uses this object, which must therefore
    // outlive the widgets it has given handles to.
    QObject::connect(widget, &QObject::destroyed, [this, hWnd] { destroyWindow(hWnd); });
    return hWnd;
}

// Null for unknown and dead handles, and also for windows made by addWindow, which have no widget.
QWidget *RecordingWindowSystem::widgetOf(HWND hWnd) const
{
    auto it = m_windows.find(hWnd);
    return it == m_windows.end() || !it->second.alive ? nullptr : it->second.widget;
}

void RecordingWindowSystem::waitForWindowManager(HWND hWnd)
{
    log("waitForWindowManager(" + args({h(hWnd)}) + ")");
}

LONG RecordingWindowSystem::GetWindowLongA(HWND hWnd, int nIndex)
{
    Window *w = alive(hWnd);
    if (w == nullptr || nIndex != GWL_STYLE) {
        return 0;
    }
    // Visibility is kept apart from the style and merged in here, so the two cannot disagree.
    return w->style | (w->visible ? WS_VISIBLE : 0);
}

LONG RecordingWindowSystem::SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong)
{
    log("SetWindowLongA(" + args({h(hWnd), nIndex, dwNewLong}) + ")");
    Window *w = alive(hWnd);
    if (w == nullptr || nIndex != GWL_STYLE) {
        return 0;
    }
    const LONG previous = w->style | (w->visible ? WS_VISIBLE : 0);
    // The visible bit is dropped: writing a style neither shows nor hides the window.
    w->style = dwNewLong & ~WS_VISIBLE;
    return previous;
}

// A new parent of 0 detaches the child. A result of 0 can mean a refusal or that there was no
// parent before.
HWND RecordingWindowSystem::SetParent(HWND hWndChild, HWND hWndNewParent)
{
    log("SetParent(" + args({h(hWndChild), h(hWndNewParent)}) + ")");
    Window *w = alive(hWndChild);
    if (w == nullptr || (hWndNewParent != 0 && alive(hWndNewParent) == nullptr)) {
        return 0;
    }
    const HWND previous = w->parent;
    w->parent = hWndNewParent;
    return previous;
}

BOOL RecordingWindowSystem::SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx,
                                         int cy, UINT uFlags)
{
    log("SetWindowPos(" + args({h(hWnd), h(hWndInsertAfter), x, y, cx, cy, uFlags}) + ")");
    Window *w = alive(hWnd);
    if (w == nullptr) {
        return 0;
    }
    // Other handles leave the topmost state as it was.
    if (hWndInsertAfter == HWND_TOPMOST) {
        w->topmost = true;
    } else if (hWndInsertAfter == HWND_NOTOPMOST) {
        w->topmost = false;
    }
    // The flags name what to leave alone, so position and size are taken over only where their bit
    // is clear.
    if ((uFlags & SWP_NOMOVE) == 0) {
        w->x = x;
        w->y = y;
    }
    if ((uFlags & SWP_NOSIZE) == 0) {
        w->cx = cx;
        w->cy = cy;
    }
    return 1;
}

bool RecordingWindowSystem::isWindow(HWND hWnd)
{
    return alive(hWnd) != nullptr;
}

bool RecordingWindowSystem::bringToFront(HWND hWnd)
{
    log("bringToFront(" + args({h(hWnd)}) + ")");
    // A window already in front succeeds even while grantForeground is off.
    if (m_foreground == hWnd && hWnd != 0) {
        return true;
    }
    Window *w = alive(hWnd);
    if (w == nullptr) {
        return false;
    }
    // Shown and restored even if the foreground is then denied.
    w->visible = true;
    w->iconic = false;
    if (!grantForeground) {
        return false;
    }
    m_foreground = hWnd;
    return true;
}

bool RecordingWindowSystem::refuseClose(HWND hWnd, bool refuse)
{
    log("refuseClose(" + args({h(hWnd), refuse ? 1 : 0}) + ")");
    Window *w = alive(hWnd);
    if (w == nullptr) {
        return false;
    }
    w->closeRefused = refuse;
    return true;
}

void RecordingWindowSystem::allowInputGrab(HWND hWnd)
{
    log("allowInputGrab(" + args({h(hWnd)}) + ")");
    if (Window *w = alive(hWnd)) {
        w->grabAllowed = true;
    }
}

// Uses up one scripted answer per call and grants once none are left. A dead handle turns the
// answer into NotViewable, but its scripted answer is spent all the same.
GrabResult RecordingWindowSystem::holdInput(HWND hWnd)
{
    log("holdInput(" + args({h(hWnd)}) + ")");
    ++m_grabRequests;
    GrabResult answer = GrabResult::Granted;
    if (!grabAnswers.empty()) {
        answer = grabAnswers.front();
        grabAnswers.erase(grabAnswers.begin());
    }
    if (Window *w = alive(hWnd); w == nullptr) {
        answer = GrabResult::NotViewable;
    } else if (!w->grabAllowed) {
        // Missing permission is counted without changing the answer.
        ++m_grabsWithoutPermission;
    }
    // Other answers leave an earlier hold in place.
    if (answer == GrabResult::Granted) {
        m_grabbed = true;
    }
    return answer;
}

bool RecordingWindowSystem::inputHeld()
{
    return m_grabbed;
}

void RecordingWindowSystem::releaseInput()
{
    log("releaseInput()");
    m_grabbed = false;
}

// Remembers the pair only if both windows live; otherwise the previous pair stays. The result is
// keepAnswer either way.
bool RecordingWindowSystem::coverScreens(HWND hBackdrop, HWND hWndFront)
{
    log("coverScreens(" + args({h(hBackdrop), h(hWndFront)}) + ")");
    if (alive(hBackdrop) != nullptr && alive(hWndFront) != nullptr) {
        m_coverBackdrop = hBackdrop;
        m_coverFront = hWndFront;
    }
    return keepAnswer;
}

// Worked out when asked, so it turns false once either window dies, without destroyWindow having
// to know of the pair.
bool RecordingWindowSystem::covered() const
{
    // Looks the handle up itself because alive() is not const.
    const auto living = [this](HWND hWnd) {
        auto it = m_windows.find(hWnd);
        return it != m_windows.end() && it->second.alive;
    };
    return m_coverBackdrop != 0 && living(m_coverBackdrop) && living(m_coverFront);
}

// Includes dead windows, whose records remain.
std::vector<HWND> RecordingWindowSystem::handles() const
{
    std::vector<HWND> all;
    for (const auto &[hWnd, w] : m_windows) {
        all.push_back(hWnd);
    }
    return all;
}

bool RecordingWindowSystem::keepOnDesktop(HWND hWnd)
{
    log("keepOnDesktop(" + args({h(hWnd)}) + ")");
    return keepAnswer;
}

// A second call replaces the first watch. The observer is held by plain pointer and must live
// until unwatchLock() or its replacement.
void RecordingWindowSystem::watchLock(HWND hWndFront, HWND hBackdrop, LockObserver *observer)
{
    log("watchLock(" + args({h(hWndFront), h(hBackdrop)}) + ")");
    m_observer = observer;
    m_watchedFront = hWndFront;
    m_watchedBackdrop = hBackdrop;
}

void RecordingWindowSystem::unwatchLock()
{
    log("unwatchLock()");
    m_observer = nullptr;
    m_watchedFront = m_watchedBackdrop = 0;
}

} // namespace zumbo::platform
