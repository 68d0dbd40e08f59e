/*
 * Inverts `enable` into the lock's refusal flag; false from either lock call gives
 * kCloseBtnNotAWindow.
 */
#include "toddler/modCloseBtn.h"

namespace zumbo::toddler {

std::int16_t EnableCloseButton(platform::WindowLock &lock, platform::HWND hWnd, bool enable)
{
    if (!lock.isWindow(hWnd) || !lock.refuseClose(hWnd, !enable)) {
        return kCloseBtnNotAWindow;
    }
    return kCloseBtnDone;
}

} // namespace zumbo::toddler
