#pragma once

// The one-shot timer that clears lit pads: writing 100 arms it, writing 0
// stops it. The window backs it with a QTimer and calls
// PadInputDispatcher::TheTimer_Timer on each tick.

namespace zumbo::banks {

class HighlightTimer
{
public:
    virtual ~HighlightTimer() = default;

    // Interval in ms; 0 stops the timer, any other value (re)starts it.
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
};

} // namespace zumbo::banks
