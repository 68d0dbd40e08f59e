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
    static constexpr TwipsBox kHelpPanel{300, 360, 7935, 3435};
    static constexpr TwipsBox kOfficeButton1{0, 2760, 1755, 495};

    // Creates the controls on `form`: look, geometry, z-order, tab order,
    // focus policies and the buttons' design-time properties. The help text
    // and the timers' intervals are the form's to set.
    void setupUi(QWidget *form);

    // Controls, from the top of the z-order down. Each keeps the designer's
    // control name as its objectName, given below where it differs.
    QFrame *helpPanel = nullptr;        // the designer's Picture1
    QWidget *helpPanelClient = nullptr; // the panel's area inside its border
    controls::OfficeButton *OfficeButton1 = nullptr;
    QLabel *helpText = nullptr; // the designer's Label2
    QLabel *Label1 = nullptr;
    // The bank indicators, by bank; the designer's bled array.
    std::array<controls::OfficeButton *, banks::kBankCount> bankIndicators{};
    controls::OfficeButton *btnSwitchBank = nullptr;
    // The pads, by slot (A..Z); the designer's NewLed array.
    std::array<controls::OfficeButton *, banks::kSlotCount> padButtons{};
    QtHighlightTimer highlightTimer; // the designer's TheTimer
    QTimer KidTimer;
    ClickLabel *lblHelp = nullptr;
    std::array<FilledShape *, 3> separatorLines{}; // the designer's Line1 array
    ClickLabel *lblAbout = nullptr;
    ImageBox *Image1 = nullptr;
    FilledShape *headerBand = nullptr; // the banner's white band; the designer's Shape1

private:
    // setupUi's parts, in the order it runs them.
    void setupHeader(QWidget *form);    // backdrop, banner, About, lines, Help
    void setupButtons(QWidget *form);   // indicators, pads, switch button
    void setupHelpPanel(QWidget *form); // the hidden panel and its contents
    void setupTabOrder();
    void readDesignValues(); // the buttons' design-time properties and names
};

} // namespace zumbo::shell
