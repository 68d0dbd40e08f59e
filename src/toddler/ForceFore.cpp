#include "toddler/ForceFore.h"

namespace zumbo::toddler {

using namespace platform;

bool ForceForeground(WindowSystem &ws, HWND hWnd)
{
    // The usual case on every tick: one call and done. A minimised window that
    // has the foreground stays as it is.
    if (ws.GetForegroundWindow() == hWnd) {
        return true;
    }

    const DWORD foregroundThread = ws.GetWindowThreadProcessId(ws.GetForegroundWindow(), nullptr);
    const DWORD targetThread = ws.GetWindowThreadProcessId(hWnd, nullptr);

    BOOL result = 0;
    if (foregroundThread != targetThread) {
        // The foreground owner's input lets the request through; detach at once.
        ws.AttachThreadInput(foregroundThread, targetThread, 1);
        result = ws.SetForegroundWindow(hWnd);
        ws.AttachThreadInput(foregroundThread, targetThread, 0);
    } else {
        result = ws.SetForegroundWindow(hWnd);
    }

    if (ws.IsIconic(hWnd)) {
        ws.ShowWindow(hWnd, SW_RESTORE);
    } else {
        ws.ShowWindow(hWnd, SW_SHOW);
    }

    return result != 0;
}

} // namespace zumbo::toddler
