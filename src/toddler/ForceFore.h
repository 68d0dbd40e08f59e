#pragma once

// ForceFore: makes a window the foreground window even while another
// program's window is in front, by attaching the two input threads for the
// one SetForegroundWindow call, then shows the window (restoring it when it is
// minimised). Keeps no state.

#include "platform/WindowSystem.h"

namespace zumbo::toddler {

// True when hWnd already had the foreground (then nothing else is called) or
// when SetForegroundWindow reported success.
bool ForceForeground(platform::WindowSystem &ws, platform::HWND hWnd);

} // namespace zumbo::toddler
