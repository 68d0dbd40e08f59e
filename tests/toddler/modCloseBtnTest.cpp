#include "toddler/modCloseBtn.h"

#include "support/RecordingWindowSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zumbo::platform;
using namespace zumbo::toddler;
using ::testing::ElementsAre;

namespace {

using Item = RecordingWindowSystem::MenuItem;

class EnableCloseButtonTest : public ::testing::Test
{
protected:
    RecordingWindowSystem ws;
    HWND hWnd = ws.addWindow();

    const Item &item() { return ws.menuItems(hWnd).at(0); }
    bool hasId(UINT id)
    {
        for (const Item &i : ws.menuItems(hWnd)) {
            if (i.id == id) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(EnableCloseButtonTest, DisableRenumbersGreysAndRepaints)
{
    EXPECT_EQ(EnableCloseButton(ws, hWnd, false), kCloseBtnDone);

    EXPECT_FALSE(hasId(SC_CLOSE));
    EXPECT_EQ(item().id, kPlaceholderId);
    EXPECT_EQ(item().state, MFS_GRAYED);
    EXPECT_EQ(item().text, "&Close\tAlt+F4");
    EXPECT_EQ(ws.window(hWnd).ncActivates, 1);
    // Look up by SC_CLOSE, renumber it (addressed by SC_CLOSE), then set the
    // state addressed by the new ID, in the 44-byte record with its buffer.
    EXPECT_THAT(ws.calls(),
                ElementsAre("IsWindow(1)", "GetSystemMenu(1,0)",
                            "GetMenuItemInfoA(100,61536,0,{cbSize=44,fMask=1,fState=0,wID=61536,"
                            "cch=80,text=buffer})",
                            "SetMenuItemInfoA(100,61536,0,{cbSize=44,fMask=2,fState=0,"
                            "wID=4294967286,cch=80,text=buffer})",
                            "SetMenuItemInfoA(100,4294967286,0,{cbSize=44,fMask=1,fState=3,"
                            "wID=4294967286,cch=80,text=buffer})",
                            "SendMessageA(1,134,1,0)"));
}

TEST_F(EnableCloseButtonTest, SecondDisableFindsNothingAndChangesNothing)
{
    ASSERT_EQ(EnableCloseButton(ws, hWnd, false), kCloseBtnDone);
    ws.clearCalls();

    EXPECT_EQ(EnableCloseButton(ws, hWnd, false), kCloseBtnDone);

    EXPECT_EQ(item().id, kPlaceholderId);
    EXPECT_EQ(item().state, MFS_GRAYED);
    EXPECT_EQ(ws.window(hWnd).ncActivates, 1);
    EXPECT_EQ(ws.calls().size(), 3u); // IsWindow, GetSystemMenu, the failed lookup
}

TEST_F(EnableCloseButtonTest, EnableAfterDisableGivesBackScCloseUngreyed)
{
    ASSERT_EQ(EnableCloseButton(ws, hWnd, false), kCloseBtnDone);
    ws.clearCalls();

    EXPECT_EQ(EnableCloseButton(ws, hWnd, true), kCloseBtnDone);

    EXPECT_EQ(item().id, SC_CLOSE);
    EXPECT_EQ(item().state, 0u);
    EXPECT_FALSE(hasId(kPlaceholderId));
    EXPECT_EQ(ws.window(hWnd).ncActivates, 2);
    EXPECT_EQ(ws.calls().at(2), "GetMenuItemInfoA(100,4294967286,0,{cbSize=44,fMask=1,fState=0,"
                                "wID=4294967286,cch=80,text=buffer})");
}

TEST_F(EnableCloseButtonTest, EnableOnAFreshWindowChangesNothing)
{
    EXPECT_EQ(EnableCloseButton(ws, hWnd, true), kCloseBtnDone);

    EXPECT_EQ(item().id, SC_CLOSE);
    EXPECT_EQ(item().state, 0u);
    EXPECT_EQ(ws.window(hWnd).ncActivates, 0);
    EXPECT_EQ(ws.calls().size(), 3u);
}

TEST_F(EnableCloseButtonTest, DestroyedWindowIsRefusedBeforeAnyOtherCall)
{
    ws.destroyWindow(hWnd);

    EXPECT_EQ(EnableCloseButton(ws, hWnd, false), kCloseBtnNotAWindow);
    EXPECT_EQ(EnableCloseButton(ws, hWnd, true), kCloseBtnNotAWindow);

    EXPECT_THAT(ws.calls(), ElementsAre("IsWindow(1)", "IsWindow(1)"));
}

TEST_F(EnableCloseButtonTest, OtherStateBitsSurviveADisableEnableCycle)
{
    constexpr UINT kChecked = 0x0008;
    ws.menuItems(hWnd).at(0).state = MFS_DEFAULT | kChecked;

    ASSERT_EQ(EnableCloseButton(ws, hWnd, false), kCloseBtnDone);
    EXPECT_EQ(item().state, MFS_DEFAULT | kChecked | MFS_GRAYED);

    ASSERT_EQ(EnableCloseButton(ws, hWnd, true), kCloseBtnDone);
    EXPECT_EQ(item().state, MFS_DEFAULT | kChecked);
    EXPECT_EQ(item().id, SC_CLOSE);
}

TEST_F(EnableCloseButtonTest, RenumberFailureChangesNothingAndSkipsTheRepaint)
{
    ws.failSetMenuItemInfoCall = 1;

    EXPECT_EQ(EnableCloseButton(ws, hWnd, false), kCloseBtnRenumberFailed);

    EXPECT_EQ(item().id, SC_CLOSE);
    EXPECT_EQ(item().state, 0u);
    EXPECT_EQ(ws.window(hWnd).ncActivates, 0);
}

TEST_F(EnableCloseButtonTest, StateFailureLeavesTheNewIdWithTheOldStateAndRecovers)
{
    ws.failSetMenuItemInfoCall = 2;

    EXPECT_EQ(EnableCloseButton(ws, hWnd, false), kCloseBtnStateFailed);
    EXPECT_EQ(item().id, kPlaceholderId);
    EXPECT_EQ(item().state, 0u);
    EXPECT_EQ(ws.window(hWnd).ncActivates, 0);

    // The same direction again finds nothing to do; the other one renumbers back.
    EXPECT_EQ(EnableCloseButton(ws, hWnd, false), kCloseBtnDone);
    EXPECT_EQ(item().state, 0u);
    EXPECT_EQ(EnableCloseButton(ws, hWnd, true), kCloseBtnDone);
    EXPECT_EQ(item().id, SC_CLOSE);
    EXPECT_EQ(item().state, 0u);
}

TEST_F(EnableCloseButtonTest, WindowWithoutACloseItemIsLeftAlone)
{
    ws.menuItems(hWnd).clear();

    EXPECT_EQ(EnableCloseButton(ws, hWnd, false), kCloseBtnDone);
    EXPECT_EQ(ws.window(hWnd).ncActivates, 0);
    EXPECT_TRUE(ws.menuItems(hWnd).empty());
}

} // namespace
