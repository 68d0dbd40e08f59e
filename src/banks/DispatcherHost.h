#pragma once

// What the pad input dispatcher asks of the main window beyond the pads: the
// mouse pointer, a repaint, and the ways out of the program.

namespace zumbo::banks {

inline constexpr int kPointerDefault = 0;
inline constexpr int kPointerHourglass = 11;

class DispatcherHost
{
public:
    virtual ~DispatcherHost() = default;

    // The application-wide pointer: kPointerHourglass or kPointerDefault.
    virtual void setMousePointer(int pointer) = 0;
    // Repaints the main window at once, before slow work blocks the loop.
    virtual void repaintMain() = 0;

    // The emergency exit, called in this order: clear toddler mode; unload
    // the toddler backdrop if it is loaded; unload the main window (which
    // raises its close request); end the program if it is still running.
    virtual void clearKidMode() = 0;
    virtual void unloadKidMode() = 0;
    virtual void unloadMain() = 0;
    virtual void endProgram() = 0;
};

} // namespace zumbo::banks
