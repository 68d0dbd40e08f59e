#include "toddler/ForceFore.h"

namespace zumbo::toddler {

bool ForceForeground(platform::WindowLock &lock, platform::HWND hWnd)
{
    // The window system asks on the user's behalf, which is what gets past
    // another program in front.
    return lock.bringToFront(hWnd);
}

} // namespace zumbo::toddler
