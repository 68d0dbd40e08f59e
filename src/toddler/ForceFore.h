#pragma once

// ForceFore: brings a window to the front even while another program's window
// is active, and shows it (restoring it when it is minimised). Keeps no state.

#include "platform/WindowLock.h"

namespace zumbo::toddler {

// True when hWnd already was the active window (then nothing else is done) or
// when the window system took the request.
bool ForceForeground(platform::WindowLock &lock, platform::HWND hWnd);

} // namespace zumbo::toddler
