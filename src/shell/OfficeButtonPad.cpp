/*
 * Passes a pad's caption and highlight straight through to the skinned button it wraps, keeping no
 * copy.
 */
#include "shell/OfficeButtonPad.h"

#include "controls/OfficeButton.h"

namespace zumbo::shell {

QString OfficeButtonPad::Caption() const
{
    return m_button->Caption();
}

void OfficeButtonPad::setCaption(const QString &caption)
{
    m_button->setCaption(caption);
}

bool OfficeButtonPad::Highlighted() const
{
    return m_button->Highlighted();
}

void OfficeButtonPad::setHighlighted(bool highlighted)
{
    // The button takes a number here: -1 for on, 0 for off.
    m_button->setHighlighted(highlighted ? -1 : 0);
}

} // namespace zumbo::shell
