/*
 * Checks EnableCloseButton against a recording window system: the result code it returns and the
 * closeRefused flag it leaves on the window.
 */
#include "toddler/modCloseBtn.h"

#include "support/RecordingWindowSystem.h"

#include <gtest/gtest.h>

using namespace zumbo::platform;
using namespace zumbo::toddler;

namespace {

class EnableCloseButtonTest : public ::testing::Test
{
protected:
    RecordingWindowSystem ws;
    HWND hWnd = ws.addWindow();
};

TEST_F(EnableCloseButtonTest, RefusesAndAllowsAgainAndRepeatsHarmlessly)
{
    ASSERT_FALSE(ws.window(hWnd).closeRefused);
    // The sequence covers both changes of state and a repeat of each, so a version that merely
    // toggled would fail.
    for (bool enable : {false, false, true, true, false}) {
        SCOPED_TRACE(enable);
        EXPECT_EQ(EnableCloseButton(ws, hWnd, enable), kCloseBtnDone);
        EXPECT_EQ(ws.window(hWnd).closeRefused, !enable);
    }
}

TEST_F(EnableCloseButtonTest, ADestroyedWindowIsNotAWindowAndChangesNothing)
{
    ws.destroyWindow(hWnd);

    EXPECT_EQ(EnableCloseButton(ws, hWnd, false), kCloseBtnNotAWindow);
    // The record can still be read after the window is destroyed.
    EXPECT_FALSE(ws.window(hWnd).closeRefused);
    EXPECT_EQ(EnableCloseButton(ws, 4242, true), kCloseBtnNotAWindow);
}

} // namespace
