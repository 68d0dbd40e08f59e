#include "toddler/ToddlerController.h"

#include "support/RecordingWindowSystem.h"
#include "toddler/SessionInhibitor.h"
#include "toddler/frmKidMode.h"
#include "toddler/modCloseBtn.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>

using namespace zumbo::platform;
using namespace zumbo::toddler;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Handles as the window system numbers them; they also appear as bare numbers in the logged calls,
// as in "SetParent(1,2)".
constexpr int kMain = 1;     // registered first, by the first toggle
constexpr int kBackdrop = 2; // the first backdrop

// frmMain as the controller sees it. It keeps its state for the tests to
// assert; its actions are also noted in the window system's log, for the few
// orders between the two that are contracts.
class FakeHost final : public ToddlerHost
{
public:
    explicit FakeHost(RecordingWindowSystem &ws) : m_ws(ws) {}

    QWidget formWidget;
    float leftTwips = 1500;
    float topTwips = 900;
    int state = 0;
    bool shown = true;
    bool aboutVisible = true;
    bool lockTimerOn = false;
    bool ready = true;
    std::vector<std::pair<QString, QString>> tips;
    std::function<void()> duringTip; // runs while the "modal" tip is up
    std::vector<std::string> moves;  // the frame moves made, in order
    int waitedMs = 0;                // time given to the window system

    QWidget *form() override { return &formWidget; }
    float left() const override { return leftTwips; }
    void setLeft(float twips) override
    {
        moves.push_back("setLeft(" + std::to_string(static_cast<int>(twips)) + ")");
        leftTwips = twips;
    }
    float top() const override { return topTwips; }
    void setTop(float twips) override
    {
        moves.push_back("setTop(" + std::to_string(static_cast<int>(twips)) + ")");
        topTwips = twips;
    }
    int windowState() const override { return state; }
    void setWindowState(int s) override { state = s; }
    void showForm() override
    {
        m_ws.note("showForm");
        shown = true;
    }
    void hideForm() override
    {
        m_ws.note("hideForm");
        shown = false;
    }
    void setAboutVisible(bool visible) override { aboutVisible = visible; }
    void setKidTimerEnabled(bool enabled) override { lockTimerOn = enabled; }
    bool formReady() const override { return ready; }
    void showInformation(const QString &text, const QString &title) override
    {
        tips.emplace_back(text, title);
        if (duringTip) {
            duringTip();
        }
    }
    void waitForWindowSystem(int ms) override { waitedMs += ms; }

private:
    RecordingWindowSystem &m_ws;
};

class ToddlerControllerTest : public ::testing::Test
{
protected:
    // The order of these three matters: the host and the controller are built from the members
    // above them, and are destroyed before them.
    RecordingWindowSystem ws;
    FakeHost host{ws};
    ToddlerController controller{ws, host};

    HWND main() { return ws.windowHandle(&host.formWidget); }

    // Where `line` stands in the log; fails the test when it is not there.
    std::size_t at(const std::string &line)
    {
        const auto &calls = ws.calls();
        const auto it = std::find(calls.begin(), calls.end(), line);
        // A missing line is a failure that does not stop the test. The result is then the log's
        // size, so a comparison after it still has a defined value.
        EXPECT_NE(it, calls.end()) << line << " was not called";
        return static_cast<std::size_t>(it - calls.begin());
    }

    // The window system may close the main window.
    bool closeEnabled() { return !ws.window(main()).closeRefused; }

    // Toddler mode is off and the window is an ordinary one again.
    void expectNormal()
    {
        EXPECT_FALSE(controller.KidMode());
        EXPECT_EQ(backdrop(), nullptr);
        const RecordingWindowSystem::Window &w = ws.window(main());
        EXPECT_EQ(w.style, RecordingWindowSystem::kDefaultStyle);
        EXPECT_EQ(w.parent, 0u);
        EXPECT_FALSE(w.topmost);
        EXPECT_FALSE(w.closeRefused);
        EXPECT_FALSE(ws.grabbed());
        EXPECT_EQ(ws.lockObserver(), nullptr);
        EXPECT_TRUE(host.aboutVisible);
        EXPECT_FALSE(host.lockTimerOn);
        EXPECT_TRUE(host.shown);
    }

    // The backdrop on the desktop, if any.
    static frmKidMode *backdrop()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *b = qobject_cast<frmKidMode *>(w)) {
                return b;
            }
        }
        return nullptr;
    }

    // Where the lock's check puts the window back to once it has been moved
    // away (the window is then put where it was).
    std::pair<float, float> pinnedPosition()
    {
        const float left = host.leftTwips, top = host.topTwips;
        host.leftTwips = -12345;
        host.topTwips = -12345;
        controller.KidTimer_Timer();
        const std::pair<float, float> pinned{host.leftTwips, host.topTwips};
        host.leftTwips = left;
        host.topTwips = top;
        return pinned;
    }
};

TEST_F(ToddlerControllerTest, StartsNormalWithNoSavedPosition)
{
    EXPECT_FALSE(controller.KidMode());
    EXPECT_EQ(backdrop(), nullptr);
    // Nothing pinned: the check leaves the window where it is.
    EXPECT_EQ(pinnedPosition(), std::make_pair(-12345.0f, -12345.0f));
}

TEST_F(ToddlerControllerTest, EntryLocksTheWindowOnTheBackdrop)
{
    controller.Image1_DblClick();

    EXPECT_TRUE(controller.KidMode());
    ASSERT_NE(backdrop(), nullptr);
    EXPECT_TRUE(backdrop()->isVisible());
    EXPECT_EQ(ws.widgetOf(kBackdrop), backdrop());
    EXPECT_EQ(ws.window(kMain).parent, HWND(kBackdrop));
    EXPECT_TRUE(ws.window(kMain).topmost);
    EXPECT_TRUE(ws.window(kBackdrop).topmost);
    EXPECT_EQ(ws.window(kMain).style, RecordingWindowSystem::kDefaultStyle & ~WS_MAXIMIZEBOX);
    EXPECT_FALSE(closeEnabled());
    EXPECT_FALSE(host.aboutVisible);
    EXPECT_TRUE(host.lockTimerOn);
    EXPECT_TRUE(host.shown);
    EXPECT_TRUE(ws.grabbed());
    EXPECT_TRUE(host.tips.empty());

    // The orders that matter: the window is on the backdrop and shown again
    // before it grabs, and XWayland's permission comes before the grab.
    EXPECT_LT(at("SetParent(1,2)"), at("hideForm"));
    EXPECT_LT(at("hideForm"), at("showForm"));
    EXPECT_LT(at("showForm"), at("allowInputGrab(1)"));
    EXPECT_LT(at("allowInputGrab(1)"), at("holdInput(1)"));
}

TEST_F(ToddlerControllerTest, LeaveUnlocksTheWindowAndUnloadsTheBackdrop)
{
    controller.Image1_DblClick();
    ws.clearCalls();
    QPointer<QWidget> form = backdrop();
    QObject::connect(form, &QObject::destroyed, [&] { ws.note("backdrop destroyed"); });

    controller.Image1_DblClick();

    EXPECT_FALSE(controller.KidMode());
    EXPECT_EQ(backdrop(), nullptr);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(ws.window(kMain).parent, HWND(0));
    EXPECT_FALSE(ws.window(kMain).topmost);
    EXPECT_EQ(ws.window(kMain).style, RecordingWindowSystem::kDefaultStyle);
    EXPECT_TRUE(closeEnabled());
    EXPECT_TRUE(host.aboutVisible);
    EXPECT_FALSE(host.lockTimerOn);
    EXPECT_FALSE(ws.grabbed());

    // The grab ends before the window leaves the backdrop, and the backdrop
    // goes before the window is made an ordinary one again.
    EXPECT_LT(at("releaseInput()"), at("SetParent(1,0)"));
    EXPECT_LT(at("SetParent(1,0)"), at("backdrop destroyed"));
    EXPECT_LT(at("backdrop destroyed"), at("SetWindowPos(1,-2,0,0,0,0,3)"));
}

TEST_F(ToddlerControllerTest, TwoTogglesReturnToExactlyTheNormalState)
{
    const HWND hWnd = main();

    controller.Image1_DblClick();
    controller.Image1_DblClick();

    expectNormal();
    EXPECT_EQ(main(), hWnd);
    EXPECT_FALSE(ws.window(kBackdrop).alive);
}

TEST_F(ToddlerControllerTest, EnteringAgainGivesAFreshBackdropAndSavesThePositionAnew)
{
    controller.Image1_DblClick();
    controller.Image1_DblClick();
    host.leftTwips = 3000;
    host.topTwips = 45;

    controller.Image1_DblClick();

    EXPECT_TRUE(controller.KidMode());
    EXPECT_EQ(pinnedPosition(), std::make_pair(3000.0f, 45.0f));
    const HWND fresh = ws.windowHandle(backdrop());
    EXPECT_NE(fresh, HWND(kBackdrop));
    EXPECT_EQ(ws.window(main()).parent, fresh);
    EXPECT_TRUE(ws.window(fresh).topmost);
}

TEST_F(ToddlerControllerTest, BackdropCoversItsScreenBlackWithTheNoDropPointer)
{
    controller.Image1_DblClick();
    frmKidMode *form = backdrop();
    ASSERT_NE(form, nullptr);

    EXPECT_EQ(form->geometry(), form->screen()->geometry());
    EXPECT_EQ(form->cursor().shape(), Qt::ForbiddenCursor);
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form->windowType(), Qt::Tool); // kept out of the taskbar
    const QImage picture = form->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(picture.width() - 1, picture.height() - 1), QColor(Qt::black));

    // The window manager's close must not take it away; only the mode does.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
}

// One position found by a timer tick, and the corrections the tick should make.
struct TickCase
{
    const char *name;
    float left, top;
    // Expected log lines for the corrections, in order; empty when the window is already in place.
    std::vector<std::string> moves;
};

class KidTimerTest : public ToddlerControllerTest, public ::testing::WithParamInterface<TickCase>
{
};

TEST_P(KidTimerTest, PinsLeftThenTopOnlyWhenOffAndForcesTheForeground)
{
    controller.Image1_DblClick(); // pinned at (1500, 900)
    ws.setForeground(main());
    host.leftTwips = GetParam().left;
    host.topTwips = GetParam().top;
    host.moves.clear();

    controller.KidTimer_Timer();

    // Only what is off is set (an equal value would move the frame for
    // nothing), Left before Top.
    EXPECT_THAT(host.moves, ElementsAreArray(GetParam().moves));
    EXPECT_EQ(host.leftTwips, 1500.0f);
    EXPECT_EQ(host.topTwips, 900.0f);
    EXPECT_EQ(ws.foreground(), main());
    EXPECT_TRUE(ws.grabbed());
}

// In "BothOff" the window is at (-30, 4000), so both setters run, left before top. In "TopOff"
// left already equals 1500 and only setTop(900) is logged.
INSTANTIATE_TEST_SUITE_P(
    Moves, KidTimerTest,
    ::testing::Values(TickCase{"InPlace", 1500, 900, {}},
                      TickCase{"LeftOff", 1515, 900, {"setLeft(1500)"}},
                      TickCase{"TopOff", 1500, 0, {"setTop(900)"}},
                      TickCase{"BothOff", -30, 4000, {"setLeft(1500)", "setTop(900)"}},
                      // Exact comparison: a hair off is still off.
                      TickCase{"FractionOff", 1500.25f, 900, {"setLeft(1500)"}}),
    [](const auto &tick) { return std::string(tick.param.name); });

TEST_F(ToddlerControllerTest, TickTakesTheForegroundBackFromAnotherProgram)
{
    controller.Image1_DblClick();
    const HWND other = ws.addWindow();
    ws.setForeground(other);

    controller.KidTimer_Timer();

    EXPECT_EQ(ws.foreground(), main());
}

TEST_F(ToddlerControllerTest, ResizeIsIgnoredBeforeFormReady)
{
    host.ready = false;
    for (int state : {2, 0, 1}) {
        host.state = state;
        controller.Form_Resize();
    }

    EXPECT_TRUE(host.tips.empty());
    EXPECT_EQ(host.state, 1);
    expectNormal();
}

TEST_F(ToddlerControllerTest, ResizeInTheNormalStateDoesNothing)
{
    host.state = 0;
    controller.Form_Resize();

    EXPECT_TRUE(host.tips.empty());
    EXPECT_EQ(host.state, 0);
    expectNormal();
}

TEST_F(ToddlerControllerTest, MaximiseOrMinimiseRestoresShowsTheTipThenEntersTheMode)
{
    for (int state : {2, 1}) {
        SCOPED_TRACE(state);
        RecordingWindowSystem localWs;
        FakeHost localHost{localWs};
        ToddlerController local{localWs, localHost};
        localHost.state = state;
        bool modeWhileTipShown = true;
        int stateWhileTipShown = -1;
        bool maximiseBoxWhileTipShown = false;
        localHost.duringTip = [&] {
            modeWhileTipShown = local.KidMode();
            stateWhileTipShown = localHost.state;
            maximiseBoxWhileTipShown =
                (localWs.window(localWs.windowHandle(&localHost.formWidget)).style &
                 WS_MAXIMIZEBOX) != 0;
        };

        local.Form_Resize();

        EXPECT_EQ(localHost.state, 0);
        ASSERT_EQ(localHost.tips.size(), 1u);
        EXPECT_EQ(localHost.tips[0].first,
                  QStringLiteral("Hi there! To toggle Toddler mode, double-click the app's top "
                                 "banner!"));
        EXPECT_EQ(localHost.tips[0].second, QStringLiteral("Tip!"));
        // Restored before the tip, toggled only once it is closed.
        EXPECT_EQ(stateWhileTipShown, 0);
        EXPECT_FALSE(modeWhileTipShown);
        EXPECT_TRUE(maximiseBoxWhileTipShown);
        EXPECT_TRUE(local.KidMode());
        EXPECT_EQ(
            localWs.window(localWs.windowHandle(&localHost.formWidget)).style & WS_MAXIMIZEBOX, 0);
    }
}

TEST_F(ToddlerControllerTest, MaximiseInToddlerModeLeavesIt)
{
    controller.Image1_DblClick();
    host.state = 2;

    controller.Form_Resize();

    EXPECT_EQ(host.state, 0);
    EXPECT_EQ(host.tips.size(), 1u);
    EXPECT_FALSE(controller.KidMode());
    EXPECT_EQ(backdrop(), nullptr);
}

TEST_F(ToddlerControllerTest, ASecondMaximiseWhileTheTipIsUpGivesNoSecondTipOrToggle)
{
    host.state = 2;
    // Plays a second maximise that arrives while the first Form_Resize is still waiting for the
    // tip. Were that one to show a tip as well, this callback would run again inside itself.
    host.duringTip = [&] {
        host.state = 2;
        controller.Form_Resize();
    };

    controller.Form_Resize();

    EXPECT_EQ(host.tips.size(), 1u);
    // The state set to 2 during the tip must not survive either.
    EXPECT_EQ(host.state, 0);
    EXPECT_TRUE(controller.KidMode()); // one toggle, not two
}

TEST_F(ToddlerControllerTest, EmergencyUnloadClearsTheModeWithoutTheLeaveSequence)
{
    controller.Image1_DblClick();
    QPointer<frmKidMode> form = backdrop();
    ws.clearCalls();

    controller.unloadForExit();

    EXPECT_FALSE(controller.KidMode());
    EXPECT_TRUE(form.isNull());
    EXPECT_FALSE(ws.grabbed());
    EXPECT_EQ(ws.lockObserver(), nullptr); // the chord's own grab goes too
    // Not the leave sequence: the window is left as it is.
    EXPECT_TRUE(ws.window(main()).topmost);
    EXPECT_FALSE(closeEnabled());
    EXPECT_FALSE(host.aboutVisible);
    EXPECT_TRUE(host.lockTimerOn);
}

// Counts what it is asked; `onInhibit` looks at the lock when it is.
class CountingInhibitor final : public SessionInhibitor
{
public:
    int inhibits = 0;
    int releases = 0;
    std::function<void()> onInhibit;

    void inhibit() override
    {
        ++inhibits;
        if (onInhibit) {
            onInhibit();
        }
    }
    void release() override { ++releases; }
};

class InhibitHookTest : public ToddlerControllerTest
{
protected:
    CountingInhibitor inhibitor;
    bool lockUpAtInhibit = false;

    void SetUp() override
    {
        controller.setSessionInhibitor(&inhibitor);
        inhibitor.onInhibit = [this] {
            frmKidMode *form = backdrop();
            lockUpAtInhibit = form != nullptr && form->isVisible() && host.shown &&
                              ws.window(main()).parent == ws.windowHandle(form);
        };
    }
};

TEST_F(InhibitHookTest, EntryInhibitsOnceTheLockIsShownAndLeaveReleases)
{
    controller.Image1_DblClick();
    EXPECT_EQ(inhibitor.inhibits, 1);
    EXPECT_EQ(inhibitor.releases, 0);
    // The lock is up before the session services are asked for anything.
    EXPECT_TRUE(lockUpAtInhibit);

    for (int i = 0; i < 3; ++i) {
        controller.KidTimer_Timer();
    }
    EXPECT_EQ(inhibitor.inhibits, 1);
    EXPECT_EQ(inhibitor.releases, 0);

    controller.Image1_DblClick();
    EXPECT_EQ(inhibitor.releases, 1);
    EXPECT_EQ(inhibitor.inhibits, 1);
    EXPECT_FALSE(controller.KidMode());
}

TEST_F(InhibitHookTest, TheTipsWayInInhibitsAndTheEmergencyChordReleases)
{
    host.state = 2;
    controller.Form_Resize();
    ASSERT_TRUE(controller.KidMode());
    EXPECT_EQ(inhibitor.inhibits, 1);

    controller.unloadForExit();
    EXPECT_EQ(inhibitor.releases, 1);
    EXPECT_EQ(inhibitor.inhibits, 1);
}

TEST_F(InhibitHookTest, WithoutAGrabTheSessionIsHeldWhileTheParentIsTold)
{
    ws.grabAnswers = {GrabResult::Failed};
    long inhibitsDuringBox = -1;
    host.duringTip = [&] { inhibitsDuringBox = inhibitor.inhibits; };

    controller.Image1_DblClick();

    ASSERT_EQ(host.tips.size(), 1u);
    EXPECT_EQ(inhibitsDuringBox, 1);
    EXPECT_EQ(inhibitor.inhibits, 1);
}

TEST_F(InhibitHookTest, NoInhibitorLeavesTheSequencesAlone)
{
    controller.setSessionInhibitor(nullptr);
    controller.Image1_DblClick();
    controller.Image1_DblClick();
    controller.Image1_DblClick();
    controller.unloadForExit();
    EXPECT_EQ(inhibitor.inhibits + inhibitor.releases, 0);
    EXPECT_FALSE(controller.KidMode());
}

// --- the input grab --------------------------------------------------------

struct EntryGrabCase
{
    const char *name;
    std::vector<GrabResult> answers;
    int grabCalls; // grabs asked for at entry
    bool told;     // the parent is told the lock does not hold
};

class EntryGrabTest : public ToddlerControllerTest,
                      public ::testing::WithParamInterface<EntryGrabCase>
{
};

TEST_P(EntryGrabTest, TriesUntilGrantedOrTellsTheParent)
{
    ws.grabAnswers = GetParam().answers;
    bool timerDuringBox = true;
    bool backdropDuringBox = true;
    host.duringTip = [&] {
        timerDuringBox = host.lockTimerOn;
        backdropDuringBox = backdrop()->isVisible();
    };

    controller.Image1_DblClick();

    // The tries made; when the parent is told, one more once the box is closed.
    EXPECT_EQ(ws.grabRequests(), GetParam().grabCalls + (GetParam().told ? 1 : 0));
    // Between two tries the window manager gets time to map the window.
    const int waits = GetParam().told && GetParam().answers.back() != GrabResult::Failed
                          ? GetParam().grabCalls
                          : GetParam().grabCalls - 1;
    EXPECT_EQ(host.waitedMs, waits * ToddlerController::kEntryGrabWaitMs);
    // XWayland's permission comes before any grab.
    EXPECT_EQ(ws.grabsWithoutPermission(), 0);
    EXPECT_TRUE(controller.KidMode());
    if (GetParam().told) {
        ASSERT_EQ(host.tips.size(), 1u);
        EXPECT_EQ(host.tips[0].first, kNoGrabText);
        EXPECT_EQ(host.tips[0].second, kNoGrabTitle);
        EXPECT_FALSE(timerDuringBox);    // the checks would pull the focus from the box
        EXPECT_FALSE(backdropDuringBox); // and the backdrop might hide it
        EXPECT_TRUE(backdrop()->isVisible());
        // Once the box is closed the grab is tried again at once; here the
        // grab is still held elsewhere, or not to be had at all.
        EXPECT_FALSE(ws.grabbed());
    } else {
        EXPECT_TRUE(host.tips.empty());
        EXPECT_TRUE(ws.grabbed());
    }
    EXPECT_TRUE(host.lockTimerOn);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, EntryGrabTest,
    ::testing::Values(
        EntryGrabCase{"AtOnce", {}, 1, false},
        // The window manager maps the window a moment later.
        EntryGrabCase{"OnceMapped", {GrabResult::NotViewable, GrabResult::NotViewable}, 3, false},
        // A menu or another program lets go of its grab within the second.
        EntryGrabCase{"AfterAnotherClient", std::vector<GrabResult>(30, GrabResult::HeldElsewhere),
                      31, false},
        EntryGrabCase{"NeverWithinTheTries",
                      std::vector<GrabResult>(ToddlerController::kEntryGrabTries + 1,
                                              GrabResult::HeldElsewhere),
                      ToddlerController::kEntryGrabTries, true},
        // No grab at all here (no X server): no point in trying again.
        EntryGrabCase{"Refused", {GrabResult::Failed, GrabResult::Failed}, 1, true}),
    [](const auto &c) { return std::string(c.param.name); });

TEST_F(ToddlerControllerTest, TheSafetyCheckConfirmsTheGrabWithTheServer)
{
    controller.Image1_DblClick();
    ws.setForeground(main());
    ASSERT_TRUE(ws.grabbed());

    // Lost with no event to tell (another client's doing): the check takes
    // it back all the same.
    ws.loseGrab();
    controller.KidTimer_Timer();
    EXPECT_TRUE(ws.grabbed());
}

TEST_F(ToddlerControllerTest, TheChecksRetryWhileAnotherClientHoldsAGrab)
{
    ws.grabAnswers =
        std::vector<GrabResult>(ToddlerController::kEntryGrabTries + 4, GrabResult::HeldElsewhere);
    controller.Image1_DblClick(); // the parent is told
    ws.setForeground(main());

    for (int tick = 0; tick < 3; ++tick) {
        controller.KidTimer_Timer();
        EXPECT_FALSE(ws.grabbed()) << tick;
    }
    ws.lockObserver()->lockDisturbed(); // the other client let go: an event

    EXPECT_TRUE(ws.grabbed());
    EXPECT_EQ(host.tips.size(), 1u); // told once, at entry
}

// --- the lock's watch ------------------------------------------------------

TEST_F(ToddlerControllerTest, TheWatchRunsExactlyWhileTheModeIsOn)
{
    EXPECT_EQ(ws.lockObserver(), nullptr);
    controller.Image1_DblClick();
    EXPECT_NE(ws.lockObserver(), nullptr);
    EXPECT_EQ(ws.watchedFront(), main());
    EXPECT_EQ(ws.watchedBackdrop(), ws.windowHandle(backdrop()));
    controller.Image1_DblClick();
    EXPECT_EQ(ws.lockObserver(), nullptr);
}

// What another client or the window manager does, as the window system's
// events show it, and the lock as it is left once told.
struct DisturbanceCase
{
    const char *name;
    std::function<void(RecordingWindowSystem &, FakeHost &, HWND main)> disturb;
};

class LockEventTest : public ToddlerControllerTest,
                      public ::testing::WithParamInterface<DisturbanceCase>
{
};

TEST_P(LockEventTest, TheLockIsWholeAgainAfterTheEvent)
{
    controller.Image1_DblClick(); // pinned at (1500, 900)
    ws.setForeground(main());
    ASSERT_TRUE(ws.grabbed());
    GetParam().disturb(ws, host, main());

    ASSERT_NE(ws.lockObserver(), nullptr);
    ws.lockObserver()->lockDisturbed();

    EXPECT_TRUE(controller.KidMode());
    EXPECT_EQ(host.leftTwips, 1500.0f);
    EXPECT_EQ(host.topTwips, 900.0f);
    EXPECT_EQ(ws.foreground(), main());
    EXPECT_TRUE(ws.grabbed());
    EXPECT_TRUE(ws.covered());
    EXPECT_EQ(ws.coveringBackdrop(), ws.windowHandle(backdrop()));
    const RecordingWindowSystem::Window &w = ws.window(main());
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.iconic);
    EXPECT_TRUE(w.topmost);
    EXPECT_FALSE(closeEnabled());
    EXPECT_TRUE(host.tips.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Events, LockEventTest,
    ::testing::Values(DisturbanceCase{"Nothing", [](auto &, auto &, HWND) {}},
                      DisturbanceCase{"FocusTaken", [](RecordingWindowSystem &ws, FakeHost &,
                                                       HWND) { ws.setForeground(ws.addWindow()); }},
                      DisturbanceCase{"GrabLost", [](RecordingWindowSystem &ws, FakeHost &,
                                                     HWND) { ws.loseGrab(); }},
                      DisturbanceCase{"Moved",
                                      [](RecordingWindowSystem &, FakeHost &host, HWND) {
                                          host.leftTwips = 30;
                                          host.topTwips = 4500;
                                      }},
                      DisturbanceCase{"IconifiedBehindQtsBack",
                                      [](RecordingWindowSystem &ws, FakeHost &, HWND main) {
                                          ws.window(main).iconic = true;
                                          ws.setForeground(0);
                                          ws.loseGrab();
                                      }},
                      DisturbanceCase{"Everything",
                                      [](RecordingWindowSystem &ws, FakeHost &host, HWND main) {
                                          ws.window(main).iconic = true;
                                          ws.setForeground(ws.addWindow());
                                          ws.loseGrab();
                                          host.leftTwips = 0;
                                      }}),
    [](const auto &c) { return std::string(c.param.name); });

TEST_F(ToddlerControllerTest, TheWatchedChordEndsTheProgramOnlyInTheMode)
{
    int exits = 0;
    controller.setEmergencyExit([&] { ++exits; });
    controller.Image1_DblClick();
    LockObserver *observer = ws.lockObserver();
    ASSERT_NE(observer, nullptr);
    observer->emergencyChord();
    EXPECT_EQ(exits, 1);

    controller.Image1_DblClick();
    observer->emergencyChord(); // a stale one, after the mode
    EXPECT_EQ(exits, 1);
}

TEST_F(ToddlerControllerTest, EventsWaitWhileTheParentReadsTheNoGrabBox)
{
    ws.grabAnswers =
        std::vector<GrabResult>(ToddlerController::kEntryGrabTries, GrabResult::HeldElsewhere);
    const HWND other = ws.addWindow();
    host.duringTip = [&] {
        ws.setForeground(other); // the box, say
        ws.lockObserver()->lockDisturbed();
        EXPECT_EQ(ws.foreground(), other);
    };
    controller.Image1_DblClick();
    EXPECT_EQ(ws.foreground(), main()); // and taken back once it is closed
}

TEST_F(ToddlerControllerTest, LeavingReleasesTheGrabBeforeTheWindowGoesBack)
{
    controller.Image1_DblClick();
    controller.Image1_DblClick();

    EXPECT_FALSE(ws.grabbed());
}

// --- the deliberate exit ---------------------------------------------------

// Input as the application receives it: Qt's events at a window, with their
// times, which the controller's own filter hands to the rule.
class EventFeed
{
public:
    using Button = DeliberateExit::Button;

    void keyPress(std::int64_t ms) { key(QEvent::KeyPress, ms); }
    void keyRelease(std::int64_t ms) { key(QEvent::KeyRelease, ms); }
    void buttonPress(Button button, int x, int y, std::int64_t ms, bool othersHeld = false)
    {
        const Qt::MouseButton b = qtButton(button);
        m_held |= b;
        mouse(QEvent::MouseButtonPress, b, QPointF(x, y), ms,
              othersHeld ? Qt::ShiftModifier : Qt::NoModifier);
    }
    void buttonRelease(Button button, std::int64_t ms)
    {
        const Qt::MouseButton b = qtButton(button);
        m_held &= ~b;
        mouse(QEvent::MouseButtonRelease, b, m_at, ms, Qt::NoModifier);
    }
    void wheel(std::int64_t ms)
    {
        QWheelEvent event(m_at, m_at, QPoint(), QPoint(0, 120), m_held, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        send(event, ms);
    }
    void pointerMoved(int x, int y, std::int64_t ms)
    {
        mouse(QEvent::MouseMove, Qt::NoButton, QPointF(x, y), ms, Qt::NoModifier);
    }

private:
    static Qt::MouseButton qtButton(Button button)
    {
        return button == Button::Left ? Qt::LeftButton : Qt::RightButton;
    }
    void key(QEvent::Type type, std::int64_t ms)
    {
        QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        send(event, ms);
    }
    void mouse(QEvent::Type type, Qt::MouseButton button, QPointF at, std::int64_t ms,
               Qt::KeyboardModifiers modifiers)
    {
        m_at = at;
        QMouseEvent event(type, at, at, button, m_held, modifiers);
        send(event, ms);
    }
    void send(QInputEvent &event, std::int64_t ms)
    {
        event.setTimestamp(static_cast<quint64>(ms));
        QCoreApplication::sendEvent(&m_window, &event);
    }

    QWindow m_window;
    QPointF m_at;
    Qt::MouseButtons m_held;
};

// Feeds the rule a double-click on the banner at `ms` (press, release, press)
// and tells whether the controller left the mode on it.
class DeliberateExitTest : public ToddlerControllerTest
{
protected:
    EventFeed m_feed;

    void SetUp() override
    {
        controller.Image1_DblClick();
        ASSERT_TRUE(controller.KidMode());
    }
    EventFeed &rule() { return m_feed; }
    bool doubleClick(std::int64_t ms, int x = 100, int y = 40, int secondX = 100)
    {
        rule().buttonPress(DeliberateExit::Button::Left, x, y, ms);
        rule().buttonRelease(DeliberateExit::Button::Left, ms + 60);
        rule().buttonPress(DeliberateExit::Button::Left, secondX, y, ms + 140);
        controller.bannerDoubleClicked();
        rule().buttonRelease(DeliberateExit::Button::Left, ms + 200);
        return !controller.KidMode();
    }
};

TEST_F(DeliberateExitTest, AQuietDoubleClickInPlaceLeaves)
{
    rule().pointerMoved(300, 300, 500); // pointing at the banner
    rule().pointerMoved(100, 40, 900);
    rule().keyPress(1000);
    rule().keyRelease(1080);
    rule().pointerMoved(102, 38, 1900); // a resting hand's tremor is still quiet
    EXPECT_TRUE(doubleClick(2080));
}

TEST_F(DeliberateExitTest, TheFirstDoubleClickOfTheRunLeaves)
{
    // No input came before this, and the clock reads only 5 ms. A history that is still empty must
    // not be taken for recent input.
    EXPECT_TRUE(doubleClick(5));
}

struct Disturbance
{
    const char *name;
    std::function<void(EventFeed &)> before; // at 1000..1999 ms, the double-click at 2000
};

class NotDeliberateTest : public DeliberateExitTest,
                          public ::testing::WithParamInterface<Disturbance>
{
};

TEST_P(NotDeliberateTest, StaysInTheMode)
{
    GetParam().before(rule());
    EXPECT_FALSE(doubleClick(2000));
    EXPECT_NE(backdrop(), nullptr);
}

using B = DeliberateExit::Button;
INSTANTIATE_TEST_SUITE_P(Smashing, NotDeliberateTest,
                         ::testing::Values(Disturbance{"KeyInTheSecondBefore",
                                                       [](EventFeed &r) {
                                                           r.keyPress(1200);
                                                           r.keyRelease(1250);
                                                       }},
                                           Disturbance{"KeyJustUnderASecondBefore",
                                                       [](EventFeed &r) {
                                                           r.keyPress(1001);
                                                           r.keyRelease(1001);
                                                       }},
                                           Disturbance{"ClickInTheSecondBefore",
                                                       [](EventFeed &r) {
                                                           r.buttonPress(B::Left, 500, 500, 1400);
                                                           r.buttonRelease(B::Left, 1450);
                                                       }},
                                           Disturbance{"RightClickInTheSecondBefore",
                                                       [](EventFeed &r) {
                                                           r.buttonPress(B::Other, 100, 40, 1900);
                                                           r.buttonRelease(B::Other, 1950);
                                                       }},
                                           Disturbance{"WheelInTheSecondBefore",
                                                       [](EventFeed &r) { r.wheel(1990); }},
                                           // A hand that wiggles the mouse and then
                                           // double-clicks: a child's, by chance.
                                           Disturbance{"PointerMovedInTheSecondBefore",
                                                       [](EventFeed &r) {
                                                           r.pointerMoved(400, 300, 1100);
                                                           r.pointerMoved(100, 40, 1700);
                                                       }}),
                         [](const auto &c) { return std::string(c.param.name); });

TEST_F(DeliberateExitTest, AnythingBetweenTheTwoClicksSpoilsIt)
{
    const std::vector<std::pair<const char *, std::function<void(EventFeed &, std::int64_t)>>>
        between = {
            {"key", [](EventFeed &r, std::int64_t t) { r.keyPress(t), r.keyRelease(t); }},
            {"wheel", [](EventFeed &r, std::int64_t t) { r.wheel(t); }},
            {"move", [](EventFeed &r, std::int64_t t) { r.pointerMoved(101, 40, t); }},
            {"other button",
             [](EventFeed &r, std::int64_t t) {
                 r.buttonPress(B::Other, 100, 40, t), r.buttonRelease(B::Other, t);
             }},
        };
    std::int64_t t = 10000;
    for (const auto &[name, disturb] : between) {
        SCOPED_TRACE(name);
        t += 5000;
        rule().buttonPress(B::Left, 100, 40, t);
        rule().buttonRelease(B::Left, t + 60);
        disturb(rule(), t + 100);
        rule().pointerMoved(100, 40, t + 110);
        rule().buttonPress(B::Left, 100, 40, t + 140);
        controller.bannerDoubleClicked();
        rule().buttonRelease(B::Left, t + 200);
        EXPECT_TRUE(controller.KidMode());
    }
}

TEST_F(DeliberateExitTest, AModifierOrAnotherButtonHeldAtEitherClickSpoilsIt)
{
    // The child leans on Shift, or on the other button, from long before.
    for (bool atFirst : {true, false}) {
        SCOPED_TRACE(atFirst);
        const std::int64_t t = atFirst ? 10000 : 20000;
        // The last argument says that a modifier or another button is held during the press. It is
        // set for the first press in one round and for the second press in the other.
        rule().buttonPress(B::Left, 100, 40, t, atFirst);
        rule().buttonRelease(B::Left, t + 60);
        rule().buttonPress(B::Left, 100, 40, t + 140, !atFirst);
        controller.bannerDoubleClicked();
        rule().buttonRelease(B::Left, t + 200);
        EXPECT_TRUE(controller.KidMode());
    }
}

TEST_F(DeliberateExitTest, TheSecondClickMustLandWhereTheFirstDid)
{
    // The second press is 3 pixels to the right of the first, which is already too far.
    EXPECT_FALSE(doubleClick(2000, 100, 40, 103));
    // The failed attempt ended at 2200, so by 9000 it no longer counts and a proper double-click
    // leaves.
    EXPECT_TRUE(doubleClick(9000));
}

TEST_F(DeliberateExitTest, ATripleClickIsNoExitOnItsThirdClick)
{
    // The third click's "first click" is the second, which had a click in
    // the second before it.
    rule().buttonPress(B::Left, 100, 40, 2000);
    rule().buttonRelease(B::Left, 2050);
    EXPECT_FALSE(doubleClick(2100));
}

TEST_F(DeliberateExitTest, OutsideToddlerModeEveryDoubleClickToggles)
{
    EXPECT_TRUE(doubleClick(100000)); // leaves
    // A key 300 ms before would spoil an exit, and no presses are fed here at all. Entering must
    // depend on neither.
    rule().keyPress(100300);
    controller.bannerDoubleClicked(); // enters at once, whatever came before
    EXPECT_TRUE(controller.KidMode());
}

// A child at the keyboard and the mouse, at about twenty actions a second:
// keys, chords, clicks and double-clicks of every button, moves and the
// wheel, many of them over the banner. Never once a deliberate double-click.
TEST_F(DeliberateExitTest, SeededSmashingNeverLeaves)
{
    // The child is at it from the start: one run of smashing, in twenty parts.
    std::int64_t t = 1000;
    // Without this key the history would be empty, and an early double-click could pass as the
    // deliberate first one tested above.
    rule().keyPress(t);
    rule().keyRelease(t + 50);
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        // A fixed seed for each part makes the run repeatable with the same standard library. The
        // seed and the action number in the failure message tell where it went wrong. `t` carries
        // on from part to part, so no long pause opens up between them.
        std::mt19937 random(seed);
        const auto uniform = [&](int lo, int hi) {
            return std::uniform_int_distribution<int>(lo, hi)(random);
        };
        int x = 100, y = 40;
        for (int action = 0; action < 1200; ++action) {
            t += uniform(10, 100);
            // Six equally likely draws: clicks have two of them, and the last is a chord of two
            // keys.
            switch (uniform(0, 5)) {
            case 0:
                rule().keyPress(t);
                // The release may be stamped later than the actions fed after it, so the times the
                // rule gets do not always rise from call to call.
                rule().keyRelease(t + uniform(5, 300));
                break;
            case 1: // over the banner, or anywhere
                // Half of the moves stay within x 8 to 260 and y 8 to 65, so that many clicks fall
                // close together on the banner.
                if (uniform(0, 1) == 0) {
                    x = uniform(8, 260), y = uniform(8, 65);
                } else {
                    x = uniform(0, 1279), y = uniform(0, 1023);
                }
                rule().pointerMoved(x, y, t);
                break;
            case 2:
            case 3: {
                // One series in four uses the other button, and that one never reports a
                // double-click.
                const B button = uniform(0, 3) == 0 ? B::Other : B::Left;
                const int clicks = uniform(1, 3);
                for (int c = 0; c < clicks; ++c) {
                    rule().buttonPress(button, x, y, t);
                    // Reported on the second and on the third press of a series, and wherever the
                    // pointer is, so the rule is asked more often than clicks on the banner alone
                    // would cause.
                    if (c > 0 && button == B::Left) {
                        controller.bannerDoubleClicked();
                    }
                    rule().buttonRelease(button, t + uniform(20, 90));
                    t += uniform(60, 160);
                }
                break;
            }
            case 4:
                rule().wheel(t);
                break;
            default:
                rule().keyPress(t);
                // The second key goes down before the first is up; the two releases are drawn
                // separately.
                rule().keyPress(t + 3);
                rule().keyRelease(t + uniform(50, 400));
                rule().keyRelease(t + uniform(50, 400));
                break;
            }
            // Checked after each action and fatal at once: outside the mode the next double-click
            // would enter it again and hide that the child had got out.
            ASSERT_TRUE(controller.KidMode()) << "action " << action;
        }
    }
}

} // namespace

TEST_F(ToddlerControllerTest, ADesktopThatLetsShortcutsThroughIsToldOnEveryEntryWithTheGrabHeld)
{
    const QString line = QStringLiteral("This Wayland compositor (sway) lets its shortcuts by.");
    controller.setDesktopLeak(line);

    for (int entry = 1; entry <= 2; ++entry) {
        SCOPED_TRACE(entry);
        controller.Image1_DblClick();
        ASSERT_EQ(host.tips.size(), std::size_t(entry));
        EXPECT_EQ(host.tips.back().first, kNoGrabText + QStringLiteral("\n\n") + line);
        EXPECT_EQ(host.tips.back().second, kNoGrabTitle);
        // What can be held still is: the program's own windows stay locked.
        EXPECT_TRUE(ws.grabbed());
        EXPECT_TRUE(controller.KidMode());
        EXPECT_TRUE(host.lockTimerOn);
        controller.Image1_DblClick();
    }
}
