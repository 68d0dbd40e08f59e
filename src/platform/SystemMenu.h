#pragma once

// A window's system menu as both window systems keep it: items with a command
// ID and state bits, addressed by ID or by position through the 44-byte
// MENUITEMINFOA record.

#include "platform/WindowSystem.h"

#include <string>
#include <vector>

namespace zumbo::platform {

struct MenuItem
{
    UINT id = 0;
    UINT state = 0;
    std::string text;
};

using SystemMenu = std::vector<MenuItem>;

// The menu a new window starts with: an enabled Close command.
SystemMenu defaultSystemMenu();

// The item under `uItem` (an ID, or a position when fByPosition is non-zero),
// or null.
MenuItem *findMenuItem(SystemMenu &menu, UINT uItem, BOOL fByPosition);

// Read or write the fields that fMask names (state, ID); zero when the record
// is not the 44-byte form or no item matches.
BOOL getMenuItemInfo(SystemMenu &menu, UINT uItem, BOOL fByPosition, MENUITEMINFOA *lpmii);
BOOL setMenuItemInfo(SystemMenu &menu, UINT uItem, BOOL fByPosition, const MENUITEMINFOA *lpmii);

} // namespace zumbo::platform
