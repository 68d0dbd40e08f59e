#pragma once

// The main window's controls under their design names, built in one place.
//
//   Ui_frmMain ui;
//   ui.setupUi(form);   // every control as designed, hidden help panel included
//
// The form owns the widgets (they are its children); the struct holds the
// pointers and the two designed timers.

#include "banks/SoundBankStore.h"
#include "shell/PadLayout.h"
#include "shell/QtHighlightTimer.h"

#include <QTimer>
#include <array>

class QFrame;
class QLabel;
class QWidget;

namespace zumbo::controls {
class OfficeButton;
}

namespace zumbo::shell {

class ClickLabel;
class FilledShape;
class ImageBox;

struct Ui_frmMain
{
    // The designed rectangles of the help panel and of its "Okie!".
    static constexpr TwipsBox kPicture1{300, 360, 7935, 3435};
    static constexpr TwipsBox kOfficeButton1{0, 2760, 1755, 495};

    // Creates the controls on `form`: look, geometry, z-order, tab order,
    // focus policies and the buttons' design-time properties. The help text
    // and the timers' intervals are the form's to set.
    void setupUi(QWidget *form);

    // Controls, from the top of the z-order down.
    QFrame *Picture1 = nullptr;        // the help panel
    QWidget *Picture1Client = nullptr; // the panel's area inside its border
    controls::OfficeButton *OfficeButton1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label1 = nullptr;
    std::array<controls::OfficeButton *, banks::kBankCount> bled{};
    controls::OfficeButton *btnSwitchBank = nullptr;
    std::array<controls::OfficeButton *, banks::kSlotCount> NewLed{};
    QtHighlightTimer TheTimer;
    QTimer KidTimer;
    ClickLabel *lblHelp = nullptr;
    std::array<FilledShape *, 3> Line1{};
    ClickLabel *lblAbout = nullptr;
    ImageBox *Image1 = nullptr;
    FilledShape *Shape1 = nullptr;

private:
    // setupUi's parts, in the order it runs them.
    void setupHeader(QWidget *form);    // backdrop, banner, About, lines, Help
    void setupButtons(QWidget *form);   // indicators, pads, switch button
    void setupHelpPanel(QWidget *form); // the hidden panel and its contents
    void setupTabOrder();
    void readDesignValues(); // the buttons' design-time properties and names
};

} // namespace zumbo::shell
