#pragma once

// modCloseBtn: refuses or allows a window's close through the window system
// (its close button, the window menu's Close, Alt+F4). Keeps no state: a call
// in the direction the window is already in changes nothing.

#include "platform/WindowLock.h"

#include <cstdint>

namespace zumbo::toddler {

// Status codes of EnableCloseButton.
inline constexpr std::int16_t kCloseBtnDone = 0;        // also: nothing to do
inline constexpr std::int16_t kCloseBtnNotAWindow = -1; // nothing was changed

// enable false refuses the close, true allows it again. Returns one of the
// status codes above.
std::int16_t EnableCloseButton(platform::WindowLock &lock, platform::HWND hWnd, bool enable);

} // namespace zumbo::toddler
