/*
 * Checks the main window and its About dialog: first the layout as designed, then keys, clicks,
 * closing, toddler mode and the link. Tests of the design call form() without start-up, so they
 * see values that Form_Load would change; tests of behaviour call startWithBank first, which loads
 * two identical samples and empties the output. Sound is judged by rendering frames from the
 * offline device and reading their peak, so each measurement must be followed by enough rendering
 * to run the sample out. Program ends are read from the fixture's `ends`, as the window's end
 * callback returns here.
 */
#include "ShellFixture.h"
#include "banks/PadInputDispatcher.h"
#include "controls/OfficeButton.h"
#include "shell/AboutSettings.h"
#include "shell/ClickLabel.h"
#include "shell/FilledShape.h"
#include "shell/ImageBox.h"
#include "shell/frmAbout.h"
#include "toddler/ToddlerController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace zumbo::shell::test {
namespace {

// Where a child stands in its parent's stacking order: higher is nearer the top.
int stackIndex(const QWidget *w)
{
    // Qt paints siblings in the order of children() and raise() moves a widget to the end, so the
    // index serves as the height. Only indices under the same parent can be compared, and the
    // widget must have a parent.
    return static_cast<int>(w->parentWidget()->children().indexOf(const_cast<QWidget *>(w)));
}

class FrmMainTest : public ShellTest
{
protected:
    // Bank 0 with a short constant sample on A and on K; the window started.
    void startWithBank()
    {
        // A and K get the same length and level, so a playback of one can serve as the measure for
        // the other. The constant 0.25 makes the peak known in advance.
        writeWav(bankFolder(0) + QStringLiteral("/A.wav"), 64, 0.25f);
        writeWav(bankFolder(0) + QStringLiteral("/K.wav"), 64, 0.25f);
        startUpOk();
        renderPeak(4096); // whatever start-up left in the output
    }

    // Presses and releases `key` where a real key goes first: the window's
    // focus widget, or the window itself when nothing has the focus. From
    // there it travels up through the parents as a real key would.
    static void press(QWidget *window, Qt::Key key,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = window->window()->focusWidget();
        QTest::keyClick(focus ? focus : window->window(), key, modifiers);
    }
};

// Start-up has not run here. That is why the pads still have empty captions, the help text its
// marks and "Okie!" its position 0, all of which are different once Form_Load is done.
TEST_F(FrmMainTest, WindowIsAsDesigned)
{
    frmMain &f = form();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Zumbo -  A simple drum machine!"));
    EXPECT_EQ(f.size(), QSize(569, 274));
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_FALSE(f.windowIcon().isNull());

    // A few keys by the pad rule, in pixels.
    EXPECT_EQ(f.ui().padButtons['Q' - 'A']->geometry(), QRect(12, 108, 41, 41));
    // Pads stand 56 pixels apart. P is nine places after Q, so its left edge is 12 + 9 * 56 = 516.
    EXPECT_EQ(f.ui().padButtons['P' - 'A']->geometry(), QRect(516, 108, 41, 41));
    // Each lower row starts 16 pixels further right and 56 further down: Q at (12, 108), A at (28,
    // 164), Z at (44, 220).
    EXPECT_EQ(f.ui().padButtons['A' - 'A']->geometry(), QRect(28, 164, 41, 41));
    EXPECT_EQ(f.ui().padButtons['Z' - 'A']->geometry(), QRect(44, 220, 41, 41));
    EXPECT_EQ(f.ui().bankIndicators[1]->geometry(), QRect(12, 72, 41, 21));
    // Bank 0 sits at the right end, after 9, as on a keyboard's number row; it shares its left
    // edge of 516 with P.
    EXPECT_EQ(f.ui().bankIndicators[0]->geometry(), QRect(516, 72, 41, 21));
    EXPECT_EQ(f.ui().btnSwitchBank->geometry(), QRect(436, 220, 121, 41));
    EXPECT_EQ(f.ui().helpPanel->geometry(), QRect(20, 24, 529, 229));
    EXPECT_EQ(f.ui().Image1->geometry(), QRect(8, 8, 252, 57));
    EXPECT_EQ(f.ui().headerBand->geometry().top(), 0);
    EXPECT_EQ(f.ui().headerBand->geometry().height(), 65);
    EXPECT_EQ(f.ui().separatorLines[0]->geometry().top(), 100);
    EXPECT_EQ(f.ui().separatorLines[1]->geometry().top(), 0);
    EXPECT_EQ(f.ui().separatorLines[2]->geometry().top(), 64);
    for (FilledShape *line : f.ui().separatorLines) {
        EXPECT_EQ(line->height(), 1);
        EXPECT_LE(line->x(), 0);
        // right() is x + width - 1, so this asks the line to reach at least one pixel past the
        // window's last column.
        EXPECT_GE(line->geometry().right(), f.width());
    }
    // The labels follow their text and keep their right edge at 8520 twips.
    EXPECT_EQ(f.ui().lblHelp->geometry().right() + 1, 568);
    // 8520 twips at 15 to the pixel are 568. The 1 is added because right() names the last pixel
    // inside the widget, not the edge after it.
    EXPECT_EQ(f.ui().lblAbout->geometry().right() + 1, 568);
    EXPECT_EQ(f.ui().lblHelp->y(), 32);
    EXPECT_EQ(f.ui().lblAbout->y(), 12);

    // The design-time values of the buttons, before any code ran.
    EXPECT_TRUE(f.ui().bankIndicators[0]->Highlighted());
    for (int n = 1; n < banks::kBankCount; ++n) {
        EXPECT_FALSE(f.ui().bankIndicators[static_cast<std::size_t>(n)]->Highlighted()) << n;
    }
    for (controls::OfficeButton *pad : f.ui().padButtons) {
        EXPECT_EQ(pad->Caption(), QString());
        EXPECT_FALSE(pad->Highlighted());
    }
    EXPECT_EQ(f.ui().bankIndicators[3]->Caption(), QString());
    EXPECT_EQ(f.ui().btnSwitchBank->Caption(), QStringLiteral("Switch soundbank"));
    EXPECT_EQ(f.ui().OfficeButton1->Caption(), QStringLiteral("Okie!"));
    EXPECT_EQ(f.ui().padButtons['K' - 'A']->accessibleName(), QStringLiteral("K"));
    EXPECT_EQ(f.ui().bankIndicators[7]->accessibleName(), QStringLiteral("7"));

    // The help panel: hidden, its text with the marks as designed.
    EXPECT_FALSE(f.ui().helpPanel->isVisibleTo(&f));
    EXPECT_EQ(f.ui().Label1->text(), QStringLiteral("Instant Help"));
    EXPECT_EQ(f.helpCaption().size(), 208);
    EXPECT_EQ(f.officeButton1Left(), 0.0f);

    // Timers: KidTimer stopped, a once-a-second safety check (events bring
    // the lock back at once); highlightTimer running at 10 ms.
    EXPECT_FALSE(f.ui().KidTimer.isActive());
    EXPECT_EQ(f.ui().KidTimer.interval(), 1000);
    EXPECT_TRUE(f.ui().highlightTimer.timer.isActive());
    EXPECT_EQ(f.ui().highlightTimer.interval(), 10);
}

// A label's designed text, font and colour.
struct LabelLook
{
    const char *name;
    QLabel *label;
    QString text;
    QString family;
    qreal points;
    bool bold;
    bool underline;
    QColor colour;
    Qt::Alignment horizontal;
};

// Compares what each label really uses, after fonts and palettes have been resolved. The alignment
// is masked because only its horizontal part is listed. Plain text keeps Qt from reading the
// string as markup, and no background fill lets what lies under the label show through.
void expectLooks(const std::vector<LabelLook> &looks)
{
    for (const LabelLook &l : looks) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(l.label->text(), l.text);
        EXPECT_EQ(l.label->font().family(), l.family);
        EXPECT_DOUBLE_EQ(l.label->font().pointSizeF(), l.points);
        EXPECT_EQ(l.label->font().bold(), l.bold);
        EXPECT_EQ(l.label->font().underline(), l.underline);
        EXPECT_EQ(l.label->palette().color(QPalette::WindowText), l.colour);
        EXPECT_EQ(l.label->alignment() & Qt::AlignHorizontal_Mask, l.horizontal);
        EXPECT_EQ(l.label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(l.label->autoFillBackground());
    }
}

TEST_F(FrmMainTest, TextsHaveTheirDesignedFontsAndColours)
{
    frmMain &f = form();
    const QString comic = QStringLiteral("Comic Sans MS");
    QString help = f.helpCaption();
    // The caption may hold \r\n while the label is expected to hold \n alone, so the expected text
    // is converted first.
    help.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    expectLooks({
        {"lblHelp", f.ui().lblHelp, QStringLiteral("Help"), comic, 9.75, false, false,
         QColor(128, 128, 128), Qt::AlignRight},
        {"lblAbout", f.ui().lblAbout, QStringLiteral("About Zumbo..."), comic, 9.75, false, false,
         QColor(192, 192, 192), Qt::AlignRight},
        {"Label1", f.ui().Label1, QStringLiteral("Instant Help"), comic, 14.25, true, false,
         QColor(64, 64, 64), Qt::AlignHCenter},
        {"helpText", f.ui().helpText, help, QStringLiteral("MS Sans Serif"), 8.25, false, false,
         QColor(64, 64, 64), Qt::AlignLeft},
    });
    EXPECT_TRUE(f.ui().helpText->wordWrap());
    EXPECT_EQ(f.ui().helpText->geometry(), QRect(16, 36, 493, 141));
    EXPECT_EQ(f.ui().Label1->geometry(), QRect(0, 0, 529, 105));
}

TEST_F(FrmMainTest, ControlsStackInTheirDesignedOrder)
{
    frmMain &f = form();
    // From the top down; each must lie above the next.
    const std::vector<QWidget *> topDown = {
        f.ui().helpPanel,         f.ui().bankIndicators[0],
        f.ui().btnSwitchBank,     f.ui().padButtons[0],
        f.ui().padButtons[1],     f.ui().padButtons[25],
        f.ui().bankIndicators[1], f.ui().bankIndicators[9],
        f.ui().lblHelp,           f.ui().separatorLines[2],
        f.ui().separatorLines[1], f.ui().separatorLines[0],
        f.ui().lblAbout,          f.ui().Image1,
        f.ui().headerBand,
    };
    // Neighbours are enough: if each lies above the next, the whole list is in order. Writing i +
    // 1 < size() avoids the unsigned wrap that size() - 1 has on an empty list.
    for (std::size_t i = 0; i + 1 < topDown.size(); ++i) {
        EXPECT_GT(stackIndex(topDown[i]), stackIndex(topDown[i + 1]))
            << topDown[i]->objectName().toStdString() << " over "
            << topDown[i + 1]->objectName().toStdString();
    }
    // Inside the panel: the title under the text under the button.
    EXPECT_GT(stackIndex(f.ui().OfficeButton1), stackIndex(f.ui().helpText));
    EXPECT_GT(stackIndex(f.ui().helpText), stackIndex(f.ui().Label1));
}

TEST_F(FrmMainTest, TabOrderRunsPadsSwitchIndicatorsThenThePanel)
{
    frmMain &f = form();
    std::vector<QWidget *> expected(f.ui().padButtons.begin(), f.ui().padButtons.end());
    expected.push_back(f.ui().btnSwitchBank);
    expected.insert(expected.end(), f.ui().bankIndicators.begin(), f.ui().bankIndicators.end());
    expected.push_back(f.ui().helpPanel);
    expected.push_back(f.ui().OfficeButton1);
    // Walk the whole chain once, keeping the controls of the table.
    std::vector<QWidget *> seen;
    QWidget *w = expected.front();
    // The focus chain is a ring that also holds widgets outside the table, so the walk filters
    // them out and stops when it is back at the first pad. The test comes last because the walk
    // begins on the very widget that ends it.
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) {
            seen.push_back(w);
        }
        w = w->nextInFocusChain();
    } while (w != expected.front());
    EXPECT_EQ(seen, expected);
}

TEST_F(FrmMainTest, TheTimersFirstTickOnlyStopsIt)
{
    frmMain &f = form();
    // Processes events until the tick has come, for at most 2000 ms; the timer cannot fire without
    // them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.ui().highlightTimer.timer.isActive(); }, 2000));
    EXPECT_EQ(f.ui().highlightTimer.interval(), 0);
    EXPECT_TRUE(f.ui().bankIndicators[0]->Highlighted());
}

TEST_F(FrmMainTest, EveryKeyReachesKeyDownOnceWhateverHasTheFocus)
{
    startWithBank();
    frmMain &f = form();
    f.lblHelp_Click(); // so that the panel's "Okie!" can hold the focus

    // One click on the A pad: the level one playback gives.
    QTest::mouseClick(f.ui().padButtons[0], Qt::LeftButton);
    // The click on A is the measure for one playback of K, whose sample is identical. 256 frames
    // cover the 64-frame sample completely.
    const float single = renderPeak(256);
    // Without this a silent engine would pass, as silence equals silence in the comparisons below.
    ASSERT_GT(single, 0.05f);
    renderPeak(4096);

    struct Case
    {
        const char *name;
        QWidget *focus;
    };
    const Case cases[] = {
        {"no focus", nullptr},
        {"switch button", f.ui().btnSwitchBank},
        {"a pad", f.ui().padButtons[3]},
        {"help panel's Okie", f.ui().OfficeButton1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.focus) {
            c.focus->setFocus();
        } else if (QWidget *had = f.focusWidget()) {
            // A child that keeps the focus from the case before would receive the key, so "no
            // focus" has to be brought about.
            had->clearFocus();
        }
        ASSERT_EQ(f.focusWidget(), c.focus);
        // Cleared first, so that the highlight seen after the press comes from this press and not
        // from the case before.
        f.ui().padButtons['K' - 'A']->setHighlighted(0);
        press(&f, Qt::Key_K);
        EXPECT_TRUE(f.ui().padButtons['K' - 'A']->Highlighted());
        // One press is one playback: a key seen at every level of its way up
        // would start several.
        EXPECT_FLOAT_EQ(renderPeak(256), single);
        // Runs the output on far past the sample's end, so the next case measures its own playback
        // alone.
        renderPeak(4096);
    }
}

TEST_F(FrmMainTest, EmergencyChordEndsTheProgramAndOtherF4ChordsDoNot)
{
    struct Case
    {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        bool ends;
    };
    // The chord must match exactly: adding Alt to Ctrl+Shift refuses it. The case that ends the
    // program stands last because it closes the output, which the other cases expect to be open.
    const Case cases[] = {
        {"Ctrl+F4", Qt::ControlModifier, false},
        {"Shift+F4", Qt::ShiftModifier, false},
        {"Ctrl+Alt+Shift+F4", Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, false},
        {"F4", Qt::NoModifier, false},
        {"Ctrl+Shift+F4", Qt::ControlModifier | Qt::ShiftModifier, true},
    };
    startWithBank();
    // Puts the focus on a child, so the chord has to travel up to the window before it is handled.
    form().ui().btnSwitchBank->setFocus();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // `ends` belongs to the fixture and would otherwise keep entries from an earlier case.
        ends.clear();
        press(&form(), Qt::Key_F4, c.modifiers);
        if (c.ends) {
            ASSERT_FALSE(ends.empty());
            EXPECT_EQ(ends.front(), 0);
            // The audio output was released before the end.
            EXPECT_FALSE(bass.outputOpen());
        } else {
            EXPECT_TRUE(ends.empty());
            EXPECT_TRUE(bass.outputOpen());
        }
    }
}

TEST_F(FrmMainTest, CloseEndsTheProgramUnlessToddlerModeRefusesIt)
{
    startWithBank();
    frmMain &f = form();

    // The double click toggles toddler mode: this one turns it on and the same call further down
    // turns it off.
    f.toddler().Image1_DblClick();
    ASSERT_TRUE(f.toddler().KidMode());
    // close() returns false when the window ignores the close event. The refusal must also leave
    // the sound running and the program alive.
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(ends.empty());
    EXPECT_TRUE(bass.outputOpen());
    f.toddler().Image1_DblClick();
    ASSERT_FALSE(f.toddler().KidMode());

    f.close();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], 0);
    EXPECT_FALSE(bass.outputOpen());
}

// Toddler mode tells the sound: the pads match and the output stays under
// the ceiling while it is on, and play as their files are once it is left;
// with matching asked for always, the pads match outside it too.
TEST_F(FrmMainTest, ToddlerModeMatchesThePadsAndHoldsTheCeilingWhileItIsOn)
{
    startWithBank();
    frmMain &f = form();
    // The first argument asks for matched pads at all times, the second is the ceiling in dBFS
    // that applies in toddler mode. With false, matching has to follow the mode.
    f.setLoudness(false, -20.0);
    EXPECT_FALSE(f.store().loudnessMatched());
    // Plays A once, takes its peak, then renders the rest away so that successive calls do not
    // overlap.
    const auto peakOfA = [&] {
        QTest::mouseClick(f.ui().padButtons[0], Qt::LeftButton);
        const float peak = renderPeak(256);
        renderPeak(4096);
        return peak;
    };
    const float asFiled = peakOfA();
    ASSERT_NEAR(asFiled, 0.25f, 1e-4f);

    f.toddler().Image1_DblClick();
    ASSERT_TRUE(f.toddler().KidMode());
    EXPECT_TRUE(f.store().loudnessMatched());
    // -20 dB is a factor of 10^(-20/20) = 0.1, so 0.25 becomes 0.025. The whole signal is scaled:
    // clipping it at the ceiling would give 0.1 instead. Matching adds nothing here, as both
    // loaded samples are identical.
    EXPECT_NEAR(peakOfA(), asFiled * 0.1f, 1e-5f) << "under the -20 dBFS ceiling";
    f.toddler().Image1_DblClick();
    ASSERT_FALSE(f.toddler().KidMode());
    EXPECT_FALSE(f.store().loudnessMatched());
    EXPECT_EQ(peakOfA(), asFiled);

    f.setLoudness(true, -20.0);
    EXPECT_TRUE(f.store().loudnessMatched());
    // Compared exactly, not within a tolerance: with two equal samples, matching must leave the
    // level untouched.
    EXPECT_EQ(peakOfA(), asFiled) << "no ceiling outside toddler mode";
}

TEST_F(FrmMainTest, HelpShowsThePanelOkieHidesItAndKeysKeepPlaying)
{
    startWithBank();
    frmMain &f = form();
    QTest::mouseClick(f.ui().lblHelp, Qt::LeftButton);
    EXPECT_TRUE(f.ui().helpPanel->isVisible());
    // A second click must leave the panel open, which a handler that toggled it would not.
    QTest::mouseClick(f.ui().lblHelp, Qt::LeftButton);
    EXPECT_TRUE(f.ui().helpPanel->isVisible());

    // The help panel covers the pads for the mouse only; keys must still reach them while it is
    // open.
    press(&f, Qt::Key_A);
    EXPECT_TRUE(f.ui().padButtons[0]->Highlighted());
    EXPECT_GT(renderPeak(256), 0.05f);

    QTest::mouseClick(f.ui().OfficeButton1, Qt::LeftButton);
    EXPECT_FALSE(f.ui().helpPanel->isVisible());
    QTest::mouseClick(f.ui().OfficeButton1->parentWidget(), Qt::LeftButton);
    EXPECT_FALSE(f.ui().helpPanel->isVisible());
}

// Runs `inspect` on the About dialog once it is open, then clicks its "Okie!".
void withAboutDialog(frmMain &f, const std::function<void(frmAbout &)> &inspect)
{
    // The click on lblAbout does not return until the modal dialog closes, so the inspection is
    // queued beforehand and runs inside the dialog's own event loop. `seen` carries the outcome
    // out, because an ASSERT inside the lambda leaves only the lambda.
    bool seen = false;
    QTimer::singleShot(0, &f, [&] {
        auto *about = qobject_cast<frmAbout *>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        seen = true;
        inspect(*about);
        // Closes the dialog, which lets the click on lblAbout below return.
        QTest::mouseClick(about->OfficeButton1, Qt::LeftButton);
    });
    QTest::mouseClick(f.ui().lblAbout, Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FrmMainTest, AboutOpensModallyFreshEachTimeAndOnlyOkieClosesIt)
{
    startWithBank();
    frmMain &f = form();
    // A QPointer turns null when its object is destroyed, so it can tell a deleted dialog from one
    // that is only hidden. Comparing addresses would not do, since a new dialog may get the old
    // one's memory.
    std::vector<QPointer<frmAbout>> opened;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        withAboutDialog(f, [&](frmAbout &about) {
            opened.emplace_back(&about);
            EXPECT_EQ(about.windowTitle(), QStringLiteral("About..."));
            EXPECT_EQ(about.parentWidget(), &f);
            EXPECT_TRUE(about.isModal());
            EXPECT_EQ(about.size(), QSize(280, 176));
            EXPECT_FALSE(about.windowFlags() & Qt::WindowCloseButtonHint);
            EXPECT_FALSE(about.windowFlags() & Qt::WindowSystemMenuHint);
            EXPECT_EQ(about.OfficeButton1->geometry(), QRect(54, 0, 85, 25));
            EXPECT_EQ(about.OfficeButton1->Caption(), QStringLiteral("Okie!"));
            // The banner is the main window's very picture.
            EXPECT_EQ(about.Image2->pixmap().cacheKey(), f.ui().Image1->pixmap().cacheKey());
            EXPECT_EQ(about.Image2->geometry(), QRect(-16, 0, 252, 57));
            const QString comic = QStringLiteral("Comic Sans MS");
            expectLooks({
                {"Label1", about.Label1, QStringLiteral("a small drum machine for Windows"), comic,
                 8.25, false, false, Qt::black, Qt::AlignHCenter},
                {"creditLine", about.creditLine, QStringLiteral("coded by Vartolo"), comic, 8.25,
                 false, false, Qt::black, Qt::AlignHCenter},
                {"Label3", about.Label3, QString::fromUtf8(kContactEmail), comic, 8.25, false,
                 false, Qt::black, Qt::AlignHCenter},
                {"Label4", about.Label4,
                 QStringLiteral("Go to the forum thread at ") + QString::fromUtf8(kForumSite),
                 comic, 8.25, false, true, QColor(0, 0, 255), Qt::AlignHCenter},
            });
            EXPECT_TRUE(about.Label4->wordWrap());
            EXPECT_EQ(about.Label4->cursor().shape(), Qt::UpArrowCursor);
            EXPECT_EQ(about.Label4->geometry(), QRect(88, 112, 193, 29));
            EXPECT_EQ(about.Image1->geometry(), QRect(0, 52, 86, 124));
            EXPECT_EQ(about.Image1->pixmap().size(), QSize(86, 124));
            // The white shape over the banner's left end, under the mascot.
            EXPECT_EQ(about.bannerCover->geometry(), QRect(-44, -4, 89, 81));
            EXPECT_GT(stackIndex(about.Image1), stackIndex(about.bannerCover));
            EXPECT_GT(stackIndex(about.bannerCover), stackIndex(about.Image2));
            // Neither Escape nor the window manager closes it.
            QTest::keyClick(&about, Qt::Key_Escape);
            // The request must be refused, so the dialog is still visible afterwards; the helper's
            // click on "Okie!" is what closes it.
            about.close();
            EXPECT_TRUE(about.isVisible());
        });
        // Stops here if the inspection did not run exactly once this round, as back() on an empty
        // vector is undefined.
        ASSERT_EQ(opened.size(), static_cast<std::size_t>(round + 1));
        EXPECT_TRUE(opened.back().isNull()); // discarded once closed
    }
}

// Receives the address the About dialog's link opens.
class UrlCatcher : public QObject
{
    Q_OBJECT

public slots:
    // Qt calls this slot by name, so it must stay a slot and keep the name given to setUrlHandler
    // below.
    void open(const QUrl &url) { urls.push_back(url); }

public:
    std::vector<QUrl> urls;
};

TEST_F(FrmMainTest, TheLinkOpensTheForumAddressAndTheDialogStays)
{
    startWithBank();
    UrlCatcher catcher;
    const QUrl forum = QUrl(QString::fromUtf8(kForumUrl));
    // Takes over the forum address's scheme for the whole process, so the click reaches the
    // catcher and no browser is started.
    QDesktopServices::setUrlHandler(forum.scheme(), &catcher, "open");
    withAboutDialog(form(), [&](frmAbout &about) {
        QTest::mouseClick(about.Label4, Qt::LeftButton);
        EXPECT_TRUE(about.isVisible());
    });
    // The handler refers to `catcher`, a local, so it has to be removed before the test returns.
    QDesktopServices::unsetUrlHandler(forum.scheme());
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0], forum);
}

} // namespace
} // namespace zumbo::shell::test

#include "frmMainTest.moc"
