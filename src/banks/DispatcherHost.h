#pragma once

// What the pad input dispatcher asks of the main window beyond the pads: to
// follow a bank switch that loads in the background, and the ways out of the
// program.

namespace zumbo::banks {

class DispatcherHost
{
public:
    virtual ~DispatcherHost() = default;

    // A bank switch is under way (SoundBankStore::switching()): keep calling
    // the store's poll() from the event loop until it settles, with the busy
    // pointer (arrow and hourglass: the window stays live) meanwhile.
    virtual void watchSwitch() = 0;

    // The emergency exit, called in this order: clear toddler mode; unload
    // the toddler backdrop if it is loaded; unload the main window (which
    // raises its close request); end the program if it is still running.
    virtual void clearKidMode() = 0;
    virtual void unloadKidMode() = 0;
    virtual void unloadMain() = 0;
    virtual void endProgram() = 0;
};

} // namespace zumbo::banks
