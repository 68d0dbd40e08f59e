#pragma once

// What the toddler mode controller needs of the main window, frmMain. The
// controller talks to frmMain only through this, so it can be tested without
// a window.

class QString;
class QWidget;

namespace zumbo::toddler {

class ToddlerHost
{
public:
    virtual ~ToddlerHost() = default;

    // frmMain itself: its handle comes from WindowSystem::windowHandle(), and
    // the backdrop covers the screen it is on.
    virtual QWidget *form() = 0;

    // The frame's position on the desktop in twips (15 per pixel), always in
    // desktop coordinates, toddler mode or not: the pinned position is saved
    // and compared in the same coordinates, wherever the backdrop is.
    virtual float left() const = 0;
    virtual void setLeft(float twips) = 0;
    virtual float top() const = 0;
    virtual void setTop(float twips) = 0;

    // 0 normal, 1 minimised, 2 maximised (full screen counts as 2). Reading
    // gives Qt's present windowState(); writing sets it.
    virtual int windowState() const = 0;
    virtual void setWindowState(int state) = 0;

    // Show frmMain modeless (and make it the active window) / hide it.
    virtual void showForm() = 0;
    virtual void hideForm() = 0;

    virtual void setAboutVisible(bool visible) = 0;    // lblAbout.Visible
    virtual void setKidTimerEnabled(bool enabled) = 0; // KidTimer.Enabled (10 ms)
    virtual bool formReady() const = 0;                // FormReady

    // A modal message box with the information icon and one OK button;
    // returns once it is closed.
    virtual void showInformation(const QString &text, const QString &title) = 0;

    // Toddler mode was entered (true) or left: the sound follows it.
    virtual void kidModeChanged(bool /*on*/) {}

    // Lets `ms` milliseconds pass while the window system's events (not the
    // user's) are handled.
    virtual void waitForWindowSystem(int ms) = 0;
};

} // namespace zumbo::toddler
