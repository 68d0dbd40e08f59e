/*
 * Checks ForceForeground against the in-memory window system: its return value must say whether
 * the target ended up in front, and the recorded window state must match in the granted, refused
 * and dead-window cases.
 */
#include "toddler/ForceFore.h"

#include "support/RecordingWindowSystem.h"

#include <gtest/gtest.h>

using namespace zumbo::platform;
using zumbo::toddler::ForceForeground;

namespace {

class ForceForegroundTest : public ::testing::Test
{
protected:
    // Must stay declared before the two handles, whose initialisers call addWindow() on it.
    RecordingWindowSystem ws;
    HWND target = ws.addWindow();
    HWND otherProgram = ws.addWindow();
};

TEST_F(ForceForegroundTest, AlreadyInFrontChangesNothingEvenWhenMinimised)
{
    ws.setForeground(target);
    // Iconic is set so that an unwanted restore would show up: a target already in front must be
    // left as it is.
    ws.window(target).iconic = true;

    EXPECT_TRUE(ForceForeground(ws, target));

    EXPECT_TRUE(ws.window(target).iconic);
    EXPECT_EQ(ws.foreground(), target);
}

TEST_F(ForceForegroundTest, TakesTheFrontFromAnotherProgramAndRestores)
{
    for (bool minimised : {false, true}) {
        SCOPED_TRACE(minimised);
        // Set again on each pass, since the first leaves the target in front and the second would
        // then have nothing to take.
        ws.setForeground(otherProgram);
        ws.window(target).iconic = minimised;
        ws.window(target).visible = !minimised;

        EXPECT_TRUE(ForceForeground(ws, target));

        EXPECT_EQ(ws.foreground(), target);
        EXPECT_FALSE(ws.window(target).iconic);
        EXPECT_TRUE(ws.window(target).visible);
    }
}

TEST_F(ForceForegroundTest, RefusedStillShowsTheWindow)
{
    ws.setForeground(otherProgram);
    ws.window(target).iconic = true;
    // The refusal covers activation only, so the result is false while the window must still come
    // out of its iconic state.
    ws.grantForeground = false;

    EXPECT_FALSE(ForceForeground(ws, target));

    EXPECT_EQ(ws.foreground(), otherProgram);
    EXPECT_FALSE(ws.window(target).iconic);
}

TEST_F(ForceForegroundTest, ADeadWindowIsNotBroughtBack)
{
    ws.setForeground(otherProgram);
    ws.destroyWindow(target);

    EXPECT_FALSE(ForceForeground(ws, target));
    EXPECT_EQ(ws.foreground(), otherProgram);
}

} // namespace
