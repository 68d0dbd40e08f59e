#include "toddler/modCloseBtn.h"

#include <array>

namespace zumbo::toddler {

using namespace platform;

std::int16_t EnableCloseButton(WindowSystem &ws, HWND hWnd, bool enable)
{
    if (ws.IsWindow(hWnd) == 0) {
        return kCloseBtnNotAWindow;
    }

    const HMENU menu = ws.GetSystemMenu(hWnd, 0);

    // The text buffer is never read or written (fMask never asks for the
    // text), but the record is filled as a whole.
    std::array<char, 80> text{};
    MENUITEMINFOA info{};
    info.cbSize = kMenuItemInfoSize;
    info.dwTypeData = text.data();
    info.cch = static_cast<UINT>(text.size());
    info.fMask = MIIM_STATE;

    const UINT currentId = enable ? kPlaceholderId : SC_CLOSE;
    const UINT newId = enable ? SC_CLOSE : kPlaceholderId;
    info.wID = currentId;

    // No item under the ID we look for: already in the asked state, or no such
    // item at all.
    if (ws.GetMenuItemInfoA(menu, currentId, 0, &info) == 0) {
        return kCloseBtnDone;
    }

    info.wID = newId;
    info.fMask = MIIM_ID;
    if (ws.SetMenuItemInfoA(menu, currentId, 0, &info) == 0) {
        return kCloseBtnRenumberFailed;
    }

    if (enable) {
        info.fState &= ~MFS_GRAYED;
    } else {
        info.fState |= MFS_GRAYED;
    }
    info.fMask = MIIM_STATE;
    if (ws.SetMenuItemInfoA(menu, newId, 0, &info) == 0) {
        return kCloseBtnStateFailed;
    }

    // Redraw the title bar so its close button shows the change.
    ws.SendMessageA(hWnd, WM_NCACTIVATE, 1, 0);
    return kCloseBtnDone;
}

} // namespace zumbo::toddler
