#pragma once

// modCloseBtn: greys or restores the Close command of a window's system menu.
// While disabled, the item carries kPlaceholderId instead of SC_CLOSE, so the
// command cannot be reached by its ID, and is greyed. Keeps no state: a call
// in the direction the item is already in finds nothing and changes nothing.

#include "platform/WindowSystem.h"

#include <cstdint>

namespace zumbo::toddler {

// The ID the Close item carries while it is disabled.
inline constexpr platform::UINT kPlaceholderId = static_cast<platform::UINT>(-10);

// Status codes of EnableCloseButton.
inline constexpr std::int16_t kCloseBtnDone = 0;            // also: nothing to do
inline constexpr std::int16_t kCloseBtnNotAWindow = -1;     // nothing was called
inline constexpr std::int16_t kCloseBtnRenumberFailed = -2; // nothing changed
inline constexpr std::int16_t kCloseBtnStateFailed = -3;    // renumbered, state unchanged

// enable false greys the Close command, true restores it; then the title bar
// is repainted. Returns one of the status codes above.
std::int16_t EnableCloseButton(platform::WindowSystem &ws, platform::HWND hWnd, bool enable);

} // namespace zumbo::toddler
