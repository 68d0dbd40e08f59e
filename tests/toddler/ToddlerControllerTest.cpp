#include "toddler/ToddlerController.h"

#include "platform/RecordingWindowSystem.h"
#include "toddler/SessionInhibitor.h"
#include "toddler/frmKidMode.h"
#include "toddler/modCloseBtn.h"

#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zumbo::platform;
using namespace zumbo::toddler;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr int kMain = 1;     // registered first, by the first toggle
constexpr int kBackdrop = 2; // the first backdrop

// frmMain as the controller sees it; every action is noted in the window
// system's log, so the order of the two can be checked together.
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
    bool kidTimerEnabled = false;
    bool ready = true;
    std::vector<std::pair<QString, QString>> tips;
    std::function<void()> duringTip; // runs while the "modal" tip is up

    QWidget *form() override { return &formWidget; }
    float left() const override { return leftTwips; }
    void setLeft(float twips) override
    {
        m_ws.note("setLeft(" + std::to_string(static_cast<int>(twips)) + ")");
        leftTwips = twips;
    }
    float top() const override { return topTwips; }
    void setTop(float twips) override
    {
        m_ws.note("setTop(" + std::to_string(static_cast<int>(twips)) + ")");
        topTwips = twips;
    }
    int windowState() const override { return state; }
    void setWindowState(int s) override
    {
        m_ws.note("setWindowState(" + std::to_string(s) + ")");
        state = s;
    }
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
    void setAboutVisible(bool visible) override
    {
        m_ws.note(std::string("setAboutVisible(") + (visible ? "1" : "0") + ")");
        aboutVisible = visible;
    }
    void setKidTimerEnabled(bool enabled) override
    {
        m_ws.note(std::string("setKidTimerEnabled(") + (enabled ? "1" : "0") + ")");
        kidTimerEnabled = enabled;
    }
    bool formReady() const override { return ready; }
    void showInformation(const QString &text, const QString &title) override
    {
        m_ws.note("showInformation");
        tips.emplace_back(text, title);
        if (duringTip)
            duringTip();
    }

private:
    RecordingWindowSystem &m_ws;
};

class ToddlerControllerTest : public ::testing::Test
{
protected:
    RecordingWindowSystem ws;
    FakeHost host{ws};
    ToddlerController controller{ws, host};

    HWND main() { return ws.windowHandle(&host.formWidget); }

    // The calls EnableCloseButton makes on the main window when it acts.
    static std::vector<std::string> closeButtonCalls(bool enable)
    {
        const std::string from = enable ? "4294967286" : "61536";
        const std::string to = enable ? "61536" : "4294967286";
        const std::string greyed = enable ? "0" : "3";
        const std::string before = enable ? "3" : "0";
        return {"IsWindow(1)",
                "GetSystemMenu(1,0)",
                "GetMenuItemInfoA(100," + from + ",0,{cbSize=44,fMask=1,fState=0,wID=" + from +
                    ",cch=80,text=buffer})",
                "SetMenuItemInfoA(100," + from + ",0,{cbSize=44,fMask=2,fState=" + before +
                    ",wID=" + to + ",cch=80,text=buffer})",
                "SetMenuItemInfoA(100," + to + ",0,{cbSize=44,fMask=1,fState=" + greyed +
                    ",wID=" + to + ",cch=80,text=buffer})",
                "SendMessageA(1,134,1,0)"};
    }
};

TEST_F(ToddlerControllerTest, StartsNormalWithNoSavedPosition)
{
    EXPECT_FALSE(controller.KidMode());
    EXPECT_FALSE(controller.KidTop().has_value());
    EXPECT_FALSE(controller.KidLeft().has_value());
    EXPECT_EQ(controller.kidModeForm(), nullptr);
}

TEST_F(ToddlerControllerTest, EntrySequenceRunsInOrder)
{
    const LONG style = RecordingWindowSystem::kDefaultStyle | WS_VISIBLE;

    controller.Image1_DblClick();

    std::vector<std::string> expected = {
        "GetWindowLongA(1,-16)",
        "SetWindowLongA(1,-16," + std::to_string(style ^ WS_MAXIMIZEBOX) + ")",
        "setAboutVisible(0)",
        "setKidTimerEnabled(1)",
    };
    for (const std::string &call : closeButtonCalls(false))
        expected.push_back(call);
    for (const char *call : {"SetParent(1,2)", "SetWindowPos(1,-1,0,0,0,0,3)",
                             "SetWindowPos(2,-1,0,0,0,0,3)", "hideForm", "showForm"})
        expected.emplace_back(call);
    EXPECT_THAT(ws.calls(), ElementsAreArray(expected));

    EXPECT_TRUE(controller.KidMode());
    EXPECT_EQ(controller.KidTop(), 900.0f);
    EXPECT_EQ(controller.KidLeft(), 1500.0f);
    ASSERT_NE(controller.kidModeForm(), nullptr);
    EXPECT_TRUE(controller.kidModeForm()->isVisible());
    EXPECT_EQ(ws.widgetOf(kBackdrop), controller.kidModeForm());
    EXPECT_EQ(ws.window(kMain).parent, HWND(kBackdrop));
    EXPECT_TRUE(ws.window(kMain).topmost);
    EXPECT_TRUE(ws.window(kBackdrop).topmost);
    EXPECT_EQ(ws.window(kMain).style & WS_MAXIMIZEBOX, 0);
    EXPECT_TRUE(host.shown);
}

TEST_F(ToddlerControllerTest, LeaveSequenceRunsInOrderAndUnloadsTheBackdrop)
{
    controller.Image1_DblClick();
    ws.clearCalls();
    QWidget *backdrop = controller.kidModeForm();
    QObject::connect(backdrop, &QObject::destroyed, [&] { ws.note("backdrop destroyed"); });

    controller.Image1_DblClick();

    std::vector<std::string> expected = {
        "GetWindowLongA(1,-16)",
        "SetWindowLongA(1,-16," +
            std::to_string(RecordingWindowSystem::kDefaultStyle | WS_VISIBLE) + ")",
        "SetParent(1,0)",
        "backdrop destroyed",
        "setAboutVisible(1)",
        "setKidTimerEnabled(0)",
    };
    for (const std::string &call : closeButtonCalls(true))
        expected.push_back(call);
    expected.emplace_back("SetWindowPos(1,-2,0,0,0,0,3)");
    EXPECT_THAT(ws.calls(), ElementsAreArray(expected));

    EXPECT_FALSE(controller.KidMode());
    EXPECT_EQ(controller.kidModeForm(), nullptr);
}

TEST_F(ToddlerControllerTest, TwoTogglesReturnToExactlyTheNormalState)
{
    const HWND hWnd = main();
    const std::vector<RecordingWindowSystem::MenuItem> menuBefore = ws.menuItems(hWnd);

    controller.Image1_DblClick();
    controller.Image1_DblClick();

    EXPECT_FALSE(controller.KidMode());
    EXPECT_TRUE(host.aboutVisible);
    EXPECT_FALSE(host.kidTimerEnabled);
    EXPECT_EQ(ws.window(hWnd).style, RecordingWindowSystem::kDefaultStyle);
    ASSERT_EQ(ws.menuItems(hWnd).size(), menuBefore.size());
    EXPECT_EQ(ws.menuItems(hWnd)[0].id, SC_CLOSE);
    EXPECT_EQ(ws.menuItems(hWnd)[0].state, 0u);
    EXPECT_FALSE(ws.window(hWnd).topmost);
    EXPECT_EQ(ws.window(hWnd).parent, 0u);
    EXPECT_EQ(controller.kidModeForm(), nullptr);
    EXPECT_FALSE(ws.window(kBackdrop).alive);
    EXPECT_TRUE(host.shown);
}

TEST_F(ToddlerControllerTest, EnteringAgainGivesAFreshBackdropAndSavesThePositionAnew)
{
    controller.Image1_DblClick();
    controller.Image1_DblClick();
    host.leftTwips = 3000;
    host.topTwips = 45;

    controller.Image1_DblClick();

    EXPECT_TRUE(controller.KidMode());
    EXPECT_EQ(controller.KidLeft(), 3000.0f);
    EXPECT_EQ(controller.KidTop(), 45.0f);
    const HWND backdrop = ws.windowHandle(controller.kidModeForm());
    EXPECT_NE(backdrop, HWND(kBackdrop));
    EXPECT_EQ(ws.window(main()).parent, backdrop);
    EXPECT_TRUE(ws.window(backdrop).topmost);
}

TEST_F(ToddlerControllerTest, BackdropCoversItsScreenBlackWithTheNoDropPointer)
{
    controller.Image1_DblClick();
    frmKidMode *backdrop = controller.kidModeForm();
    ASSERT_NE(backdrop, nullptr);

    EXPECT_EQ(backdrop->geometry(), backdrop->screen()->geometry());
    EXPECT_EQ(backdrop->cursor().shape(), Qt::ForbiddenCursor);
    EXPECT_TRUE(backdrop->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(backdrop->windowType(), Qt::Tool); // kept out of the taskbar
    const QImage picture = backdrop->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(picture.width() - 1, picture.height() - 1), QColor(Qt::black));

    // The window manager's close must not take it away; only the mode does.
    EXPECT_FALSE(backdrop->close());
    EXPECT_TRUE(backdrop->isVisible());
}

struct TickCase
{
    const char *name;
    float left, top;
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
    ws.clearCalls();

    controller.KidTimer_Timer();

    std::vector<std::string> expected = GetParam().moves;
    expected.emplace_back("GetForegroundWindow()");
    EXPECT_THAT(ws.calls(), ElementsAreArray(expected));
    EXPECT_EQ(host.leftTwips, 1500.0f);
    EXPECT_EQ(host.topTwips, 900.0f);
}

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
    const HWND other = ws.addWindow(4242, 99);
    ws.setForeground(other);
    ws.clearCalls();

    controller.KidTimer_Timer();

    EXPECT_EQ(ws.foreground(), main());
    EXPECT_THAT(ws.calls(), ::testing::Contains("AttachThreadInput(4242,1000,1)"));
}

TEST_F(ToddlerControllerTest, ResizeIsIgnoredBeforeFormReady)
{
    host.ready = false;
    for (int state : {2, 0, 1}) {
        host.state = state;
        controller.Form_Resize();
    }

    EXPECT_TRUE(ws.calls().empty());
    EXPECT_TRUE(host.tips.empty());
    EXPECT_FALSE(controller.KidMode());
    EXPECT_EQ(host.state, 1);
}

TEST_F(ToddlerControllerTest, ResizeInTheNormalStateDoesNothing)
{
    host.state = 0;
    controller.Form_Resize();

    EXPECT_TRUE(ws.calls().empty());
    EXPECT_TRUE(host.tips.empty());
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
        localHost.duringTip = [&] { modeWhileTipShown = local.KidMode(); };

        local.Form_Resize();

        EXPECT_EQ(localHost.state, 0);
        ASSERT_EQ(localHost.tips.size(), 1u);
        EXPECT_EQ(localHost.tips[0].first,
                  QStringLiteral("Hi there! To toggle Toddler mode, double-click the app's top "
                                 "banner!"));
        EXPECT_EQ(localHost.tips[0].second, QStringLiteral("Tip!"));
        EXPECT_FALSE(modeWhileTipShown);
        EXPECT_TRUE(local.KidMode());
        ASSERT_GE(localWs.calls().size(), 3u);
        EXPECT_EQ(localWs.calls()[0], "setWindowState(0)");
        EXPECT_EQ(localWs.calls()[1], "showInformation");
        EXPECT_EQ(localWs.calls()[2], "GetWindowLongA(1,-16)");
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
    EXPECT_EQ(controller.kidModeForm(), nullptr);
}

TEST_F(ToddlerControllerTest, ASecondMaximiseWhileTheTipIsUpGivesNoSecondTipOrToggle)
{
    host.state = 2;
    host.duringTip = [&] {
        host.state = 2;
        controller.Form_Resize();
    };

    controller.Form_Resize();

    EXPECT_EQ(host.tips.size(), 1u);
    EXPECT_EQ(host.state, 0);
    EXPECT_TRUE(controller.KidMode()); // one toggle, not two
}

TEST_F(ToddlerControllerTest, EmergencyUnloadClearsTheModeWithoutTheLeaveSequence)
{
    controller.Image1_DblClick();
    QPointer<frmKidMode> backdrop = controller.kidModeForm();
    ws.clearCalls();

    controller.unloadForExit();

    EXPECT_FALSE(controller.KidMode());
    EXPECT_TRUE(backdrop.isNull());
    EXPECT_TRUE(ws.calls().empty());
    EXPECT_FALSE(host.aboutVisible);
    EXPECT_TRUE(host.kidTimerEnabled);
}

// Notes its calls in the window system's log, among the lock's own.
class RecordingInhibitor final : public SessionInhibitor
{
public:
    explicit RecordingInhibitor(RecordingWindowSystem &ws) : m_ws(ws) {}
    void inhibit() override { m_ws.note("inhibit"); }
    void release() override { m_ws.note("release"); }

private:
    RecordingWindowSystem &m_ws;
};

class InhibitHookTest : public ToddlerControllerTest
{
protected:
    RecordingInhibitor inhibitor{ws};

    void SetUp() override { controller.setSessionInhibitor(&inhibitor); }

    long count(const char *call) const
    {
        return std::count(ws.calls().begin(), ws.calls().end(), call);
    }
    // Where a call first appears in the log; its size when it is missing.
    long position(const char *call) const
    {
        return std::find(ws.calls().begin(), ws.calls().end(), call) - ws.calls().begin();
    }
};

TEST_F(InhibitHookTest, EntryInhibitsOnceTheLockIsShownAndLeaveReleases)
{
    controller.Image1_DblClick();
    EXPECT_EQ(count("inhibit"), 1);
    EXPECT_EQ(count("release"), 0);
    // The lock is up before the session services are asked for anything.
    EXPECT_LT(position("showForm"), position("inhibit"));

    ws.clearCalls();
    for (int i = 0; i < 3; ++i)
        controller.KidTimer_Timer();
    EXPECT_EQ(count("inhibit") + count("release"), 0);

    controller.Image1_DblClick();
    EXPECT_EQ(count("release"), 1);
    EXPECT_EQ(count("inhibit"), 0);
    EXPECT_FALSE(controller.KidMode());
}

TEST_F(InhibitHookTest, TheTipsWayInInhibitsAndTheEmergencyChordReleases)
{
    host.state = 2;
    controller.Form_Resize();
    ASSERT_TRUE(controller.KidMode());
    EXPECT_EQ(count("inhibit"), 1);

    ws.clearCalls();
    controller.unloadForExit();
    EXPECT_EQ(count("release"), 1);
    EXPECT_EQ(count("inhibit"), 0);
}

TEST_F(InhibitHookTest, NoInhibitorLeavesTheSequencesAlone)
{
    controller.setSessionInhibitor(nullptr);
    controller.Image1_DblClick();
    controller.Image1_DblClick();
    controller.Image1_DblClick();
    controller.unloadForExit();
    EXPECT_EQ(count("inhibit") + count("release"), 0);
    EXPECT_FALSE(controller.KidMode());
}

} // namespace
