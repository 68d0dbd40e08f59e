#include "support/RecordingWindowSystem.h"

#include <QObject>
#include <QWidget>
#include <stdexcept>

namespace zumbo::platform {

namespace {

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

std::string record(const MENUITEMINFOA *mii)
{
    if (mii == nullptr) {
        return "null";
    }
    return "{cbSize=" + std::to_string(mii->cbSize) + ",fMask=" + std::to_string(mii->fMask) +
           ",fState=" + std::to_string(mii->fState) + ",wID=" + std::to_string(mii->wID) +
           ",cch=" + std::to_string(mii->cch) +
           (mii->dwTypeData != nullptr ? ",text=buffer}" : ",text=null}");
}

} // namespace

HWND RecordingWindowSystem::newWindow(QWidget *widget, DWORD thread, DWORD process)
{
    const HWND hWnd = m_nextHandle++;
    Window w;
    w.widget = widget;
    w.thread = thread;
    w.process = process;
    w.menu = m_nextMenu++;
    m_menus[w.menu] = defaultSystemMenu();
    m_windows[hWnd] = w;
    return hWnd;
}

HWND RecordingWindowSystem::addWindow(DWORD thread, DWORD process)
{
    return newWindow(nullptr, thread, process);
}

void RecordingWindowSystem::destroyWindow(HWND hWnd)
{
    Window &w = window(hWnd);
    w.alive = false;
    if (w.widget != nullptr) {
        m_byWidget.erase(w.widget);
    }
    w.widget = nullptr;
    if (m_foreground == hWnd) {
        m_foreground = 0;
    }
}

RecordingWindowSystem::Window &RecordingWindowSystem::window(HWND hWnd)
{
    auto it = m_windows.find(hWnd);
    if (it == m_windows.end()) {
        throw std::out_of_range("unknown window handle " + std::to_string(hWnd));
    }
    return it->second;
}

std::vector<RecordingWindowSystem::MenuItem> &RecordingWindowSystem::menuItems(HWND hWnd)
{
    return m_menus.at(window(hWnd).menu);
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
    widget = widget->window();
    if (auto it = m_byWidget.find(widget); it != m_byWidget.end()) {
        return it->second;
    }
    const HWND hWnd = newWindow(widget, kOwnThread, kOwnProcess);
    m_byWidget[widget] = hWnd;
    QObject::connect(widget, &QObject::destroyed, [this, hWnd] { destroyWindow(hWnd); });
    return hWnd;
}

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
    log("GetWindowLongA(" + args({h(hWnd), nIndex}) + ")");
    Window *w = alive(hWnd);
    if (w == nullptr || nIndex != GWL_STYLE) {
        return 0;
    }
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
    w->style = dwNewLong & ~WS_VISIBLE;
    return previous;
}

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
    if (hWndInsertAfter == HWND_TOPMOST) {
        w->topmost = true;
    } else if (hWndInsertAfter == HWND_NOTOPMOST) {
        w->topmost = false;
    }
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

HWND RecordingWindowSystem::GetForegroundWindow()
{
    log("GetForegroundWindow()");
    return m_foreground;
}

DWORD RecordingWindowSystem::GetWindowThreadProcessId(HWND hWnd, DWORD *lpdwProcessId)
{
    log("GetWindowThreadProcessId(" + args({h(hWnd)}) + ")");
    Window *w = alive(hWnd);
    if (lpdwProcessId != nullptr) {
        *lpdwProcessId = w != nullptr ? w->process : 0;
    }
    return w != nullptr ? w->thread : 0;
}

BOOL RecordingWindowSystem::AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach)
{
    log("AttachThreadInput(" + args({idAttach, idAttachTo, fAttach}) + ")");
    return idAttach != 0 && idAttachTo != 0 && idAttach != idAttachTo;
}

BOOL RecordingWindowSystem::SetForegroundWindow(HWND hWnd)
{
    log("SetForegroundWindow(" + args({h(hWnd)}) + ")");
    Window *w = alive(hWnd);
    if (w == nullptr || !grantForeground) {
        return 0;
    }
    m_foreground = hWnd;
    return 1;
}

BOOL RecordingWindowSystem::IsIconic(HWND hWnd)
{
    log("IsIconic(" + args({h(hWnd)}) + ")");
    Window *w = alive(hWnd);
    return w != nullptr && w->iconic;
}

BOOL RecordingWindowSystem::ShowWindow(HWND hWnd, int nCmdShow)
{
    log("ShowWindow(" + args({h(hWnd), nCmdShow}) + ")");
    Window *w = alive(hWnd);
    if (w == nullptr) {
        return 0;
    }
    const BOOL wasVisible = w->visible;
    switch (nCmdShow) {
    case SW_HIDE:
        w->visible = false;
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        w->visible = true;
        w->iconic = true;
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWMAXIMIZED:
        w->visible = true;
        w->iconic = false;
        break;
    default: // SW_SHOW and the rest keep the window's state
        w->visible = true;
        break;
    }
    return wasVisible;
}

BOOL RecordingWindowSystem::IsWindow(HWND hWnd)
{
    log("IsWindow(" + args({h(hWnd)}) + ")");
    return alive(hWnd) != nullptr;
}

HMENU RecordingWindowSystem::GetSystemMenu(HWND hWnd, BOOL bRevert)
{
    log("GetSystemMenu(" + args({h(hWnd), bRevert}) + ")");
    Window *w = alive(hWnd);
    if (w == nullptr) {
        return 0;
    }
    if (bRevert != 0) {
        m_menus[w->menu] = defaultSystemMenu();
    }
    return w->menu;
}

BOOL RecordingWindowSystem::GetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition,
                                             MENUITEMINFOA *lpmii)
{
    log("GetMenuItemInfoA(" + args({hMenu, uItem, fByPosition}) + "," + record(lpmii) + ")");
    auto menu = m_menus.find(hMenu);
    return menu == m_menus.end() ? 0 : getMenuItemInfo(menu->second, uItem, fByPosition, lpmii);
}

BOOL RecordingWindowSystem::SetMenuItemInfoA(HMENU hMenu, UINT uItem, BOOL fByPosition,
                                             const MENUITEMINFOA *lpmii)
{
    log("SetMenuItemInfoA(" + args({hMenu, uItem, fByPosition}) + "," + record(lpmii) + ")");
    if (failSetMenuItemInfoCall > 0 && --failSetMenuItemInfoCall == 0) {
        return 0;
    }
    auto menu = m_menus.find(hMenu);
    return menu == m_menus.end() ? 0 : setMenuItemInfo(menu->second, uItem, fByPosition, lpmii);
}

LRESULT RecordingWindowSystem::SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    log("SendMessageA(" + args({h(hWnd), Msg, static_cast<long long>(wParam), lParam}) + ")");
    Window *w = alive(hWnd);
    if (w != nullptr && Msg == WM_NCACTIVATE) {
        ++w->ncActivates;
    }
    return 0;
}

void RecordingWindowSystem::AllowInputGrab(HWND hWnd)
{
    log("AllowInputGrab(" + args({h(hWnd)}) + ")");
}

GrabResult RecordingWindowSystem::GrabInput(HWND hWnd)
{
    log("GrabInput(" + args({h(hWnd)}) + ")");
    GrabResult answer = GrabResult::Granted;
    if (!grabAnswers.empty()) {
        answer = grabAnswers.front();
        grabAnswers.erase(grabAnswers.begin());
    }
    if (alive(hWnd) == nullptr) {
        answer = GrabResult::NotViewable;
    }
    if (answer == GrabResult::Granted) {
        m_grabbed = true;
    }
    return answer;
}

bool RecordingWindowSystem::InputGrabbed()
{
    log("InputGrabbed()");
    return m_grabbed;
}

void RecordingWindowSystem::ReleaseInput()
{
    log("ReleaseInput()");
    m_grabbed = false;
}

BOOL RecordingWindowSystem::KeepBackdrop(HWND hBackdrop, HWND hWndFront)
{
    log("KeepBackdrop(" + args({h(hBackdrop), h(hWndFront)}) + ")");
    return keepAnswer;
}

BOOL RecordingWindowSystem::KeepOnDesktop(HWND hWnd)
{
    log("KeepOnDesktop(" + args({h(hWnd)}) + ")");
    return keepAnswer;
}

void RecordingWindowSystem::WatchLock(HWND hWndFront, HWND hBackdrop, LockObserver *observer)
{
    log("WatchLock(" + args({h(hWndFront), h(hBackdrop)}) + ")");
    m_observer = observer;
    m_watchedFront = hWndFront;
    m_watchedBackdrop = hBackdrop;
}

void RecordingWindowSystem::UnwatchLock()
{
    log("UnwatchLock()");
    m_observer = nullptr;
    m_watchedFront = m_watchedBackdrop = 0;
}

} // namespace zumbo::platform
