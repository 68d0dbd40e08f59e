#pragma once

// What toddler mode asks of the main window (toddler::ToddlerHost), done on
// the window itself, its About link and its KidTimer.

#include "toddler/ToddlerHost.h"

#include <QPoint>
#include <functional>

class QTimer;
class QWidget;

namespace zumbo::shell {

class ToddlerLink final : public toddler::ToddlerHost
{
public:
    // `formReady` tells whether start-up has finished; `modeChanged` hears
    // of each entry to and exit from toddler mode.
    ToddlerLink(QWidget &form, QWidget &aboutLink, QTimer &kidTimer,
                std::function<bool()> formReady, std::function<void(bool)> modeChanged = {});

    QWidget *form() override;
    float left() const override;
    void setLeft(float twips) override;
    float top() const override;
    void setTop(float twips) override;
    // 0 normal, 1 minimised, 2 maximised (or full screen).
    int windowState() const override;
    void setWindowState(int state) override;
    void showForm() override;
    void hideForm() override;
    void setAboutVisible(bool visible) override;
    void setKidTimerEnabled(bool enabled) override;
    bool formReady() const override;
    void showInformation(const QString &text, const QString &title) override;
    void waitForWindowSystem(int ms) override;
    void kidModeChanged(bool on) override;

private:
    // Places the client area (not the frame) at `position`.
    void moveClient(QPoint position);

    QWidget &m_form;
    QWidget &m_aboutLink;
    QTimer &m_kidTimer;
    std::function<bool()> m_formReady;
    std::function<void(bool)> m_modeChanged;
};

} // namespace zumbo::shell
