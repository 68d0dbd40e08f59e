#pragma once

// Feeds every input event of the application to a DeliberateExit, once per
// event: it watches the events at the window, before Qt hands them on to a
// widget (and up its parents), so hover moves count as well.

#include <QObject>

namespace zumbo::toddler {

class DeliberateExit;

class InputHistory final : public QObject
{
public:
    // Installs itself on the application; removes itself when destroyed.
    explicit InputHistory(DeliberateExit &rule);
    ~InputHistory() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DeliberateExit &m_rule;
};

} // namespace zumbo::toddler
