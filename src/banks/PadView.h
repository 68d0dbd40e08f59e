#pragma once

// What the bank logic sees of a pad, an indicator or the switch button: its
// caption and its lit look. Clicks travel the other way: the window forwards
// them to PadInputDispatcher's click handlers.

#include <QString>

namespace zumbo::banks {

class PadView
{
public:
    virtual ~PadView() = default;

    // The text the button shows.
    virtual QString Caption() const = 0;
    virtual void setCaption(const QString &caption) = 0;

    // True while the button shows its lit look.
    virtual bool Highlighted() const = 0;
    virtual void setHighlighted(bool highlighted) = 0;
};

} // namespace zumbo::banks
