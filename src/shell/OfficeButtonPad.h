#pragma once

// What the bank logic sees of a skinned button: its caption and its
// highlight, as a banks::PadView.

#include "banks/PadView.h"

namespace zumbo::controls {
class OfficeButton;
}

namespace zumbo::shell {

class OfficeButtonPad final : public banks::PadView
{
public:
    explicit OfficeButtonPad(controls::OfficeButton *button) : m_button(button) {}

    QString Caption() const override;
    void setCaption(const QString &caption) override;
    bool Highlighted() const override;
    void setHighlighted(bool highlighted) override;

private:
    controls::OfficeButton *m_button;
};

} // namespace zumbo::shell
