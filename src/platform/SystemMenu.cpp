/*
 * Looks up items in a menu vector and copies state and ID between an item and the caller's record,
 * touching only the fields whose mask bits are set.
 */
#include "platform/SystemMenu.h"

namespace zumbo::platform {

SystemMenu defaultSystemMenu()
{
    return {MenuItem{SC_CLOSE, 0, "&Close\tAlt+F4"}};
}

// The result points into the vector, so adding or removing items can invalidate it.
MenuItem *findMenuItem(SystemMenu &menu, UINT uItem, BOOL fByPosition)
{
    if (fByPosition != 0) {
        // Positions count from 0; uItem is unsigned, so -1 wraps to a huge value and gives null.
        return uItem < menu.size() ? &menu[uItem] : nullptr;
    }
    // If two items share an ID, the first one wins.
    for (MenuItem &item : menu) {
        if (item.id == uItem) {
            return &item;
        }
    }
    return nullptr;
}

BOOL getMenuItemInfo(SystemMenu &menu, UINT uItem, BOOL fByPosition, MENUITEMINFOA *lpmii)
{
    if (lpmii == nullptr || lpmii->cbSize != kMenuItemInfoSize) {
        return 0;
    }
    const MenuItem *item = findMenuItem(menu, uItem, fByPosition);
    if (item == nullptr) {
        return 0;
    }
    if (lpmii->fMask & MIIM_STATE) {
        lpmii->fState = item->state;
    }
    if (lpmii->fMask & MIIM_ID) {
        lpmii->wID = item->id;
    }
    return 1;
}

BOOL setMenuItemInfo(SystemMenu &menu, UINT uItem, BOOL fByPosition, const MENUITEMINFOA *lpmii)
{
    if (lpmii == nullptr || lpmii->cbSize != kMenuItemInfoSize) {
        return 0;
    }
    MenuItem *item = findMenuItem(menu, uItem, fByPosition);
    if (item == nullptr) {
        return 0;
    }
    if (lpmii->fMask & MIIM_STATE) {
        item->state = lpmii->fState;
    }
    // Once the ID changes, later lookups by ID must use the new one.
    if (lpmii->fMask & MIIM_ID) {
        item->id = lpmii->wID;
    }
    return 1;
}

} // namespace zumbo::platform
