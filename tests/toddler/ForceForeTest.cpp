/*
 * Checks ForceForeground against a recording window system, which logs each call as text and keeps
 * the state of its windows. A test sets who is in the foreground, makes one call, then compares
 * the log and the resulting state. The order in the log matters: the input queues are attached
 * before the foreground is set and detached straight after it.
 */
#include "toddler/ForceFore.h"

#include "support/RecordingWindowSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zumbo::platform;
using ::testing::ElementsAre;
using zumbo::toddler::ForceForeground;

namespace {

constexpr DWORD kOtherThread = 2000;

class ForceForegroundTest : public ::testing::Test
{
protected:
    // Handles are numbered in the order of addWindow, so target is 1, sameThread 2 and
    // otherProgram 3 in the logged calls. The order of these members must stay as it is, or the
    // expected strings no longer fit.
    RecordingWindowSystem ws;
    HWND target = ws.addWindow(RecordingWindowSystem::kOwnThread);
    HWND sameThread = ws.addWindow(RecordingWindowSystem::kOwnThread);
    HWND otherProgram = ws.addWindow(kOtherThread, 77);
};

TEST_F(ForceForegroundTest, AlreadyForegroundReturnsAfterOneCallEvenWhenMinimised)
{
    ws.setForeground(target);
    ws.window(target).iconic = true;

    EXPECT_TRUE(ForceForeground(ws, target));

    // The one query is the whole log: a window already in front is not even asked whether it is
    // minimised.
    EXPECT_THAT(ws.calls(), ElementsAre("GetForegroundWindow()"));
    EXPECT_TRUE(ws.window(target).iconic);
}

TEST_F(ForceForegroundTest, OtherThreadIsAttachedAroundTheOneSetForegroundCall)
{
    ws.setForeground(otherProgram);

    EXPECT_TRUE(ForceForeground(ws, target));

    // 2000 is the foreground window's thread and 1000 the target's own. The last argument attaches
    // with 1 and detaches with 0.
    EXPECT_THAT(ws.calls(),
                ElementsAre("GetForegroundWindow()", "GetForegroundWindow()",
                            "GetWindowThreadProcessId(3)", "GetWindowThreadProcessId(1)",
                            "AttachThreadInput(2000,1000,1)", "SetForegroundWindow(1)",
                            "AttachThreadInput(2000,1000,0)", "IsIconic(1)", "ShowWindow(1,5)"));
    EXPECT_EQ(ws.foreground(), target);
}

TEST_F(ForceForegroundTest, SameThreadNeedsNoAttachment)
{
    ws.setForeground(sameThread);

    EXPECT_TRUE(ForceForeground(ws, target));

    EXPECT_THAT(ws.calls(),
                ElementsAre("GetForegroundWindow()", "GetForegroundWindow()",
                            "GetWindowThreadProcessId(2)", "GetWindowThreadProcessId(1)",
                            "SetForegroundWindow(1)", "IsIconic(1)", "ShowWindow(1,5)"));
}

TEST_F(ForceForegroundTest, MinimisedTargetIsRestored)
{
    ws.setForeground(otherProgram);
    ws.window(target).iconic = true;

    EXPECT_TRUE(ForceForeground(ws, target));

    // 9 is SW_RESTORE, where a window that is not minimised gets 5, SW_SHOW.
    EXPECT_EQ(ws.calls().back(), "ShowWindow(1,9)");
    EXPECT_FALSE(ws.window(target).iconic);
}

TEST_F(ForceForegroundTest, RefusedForegroundReturnsFalseButStillShowsAndDetaches)
{
    ws.setForeground(otherProgram);
    ws.grantForeground = false;

    EXPECT_FALSE(ForceForeground(ws, target));

    const auto &calls = ws.calls();
    // Keeps the index below from wrapping round on a short log.
    ASSERT_GE(calls.size(), 3u);
    // Third from the end, because IsIconic and ShowWindow still follow the detach.
    EXPECT_EQ(calls[calls.size() - 3], "AttachThreadInput(2000,1000,0)");
    EXPECT_EQ(calls.back(), "ShowWindow(1,5)");
    EXPECT_EQ(ws.foreground(), otherProgram);
}

TEST_F(ForceForegroundTest, NoForegroundWindowCountsAsAnotherThread)
{
    // With no foreground set, the window is 0 and its thread is 0 too. That differs from 1000, so
    // the attach is still made.
    EXPECT_TRUE(ForceForeground(ws, target));

    EXPECT_THAT(ws.calls(),
                ElementsAre("GetForegroundWindow()", "GetForegroundWindow()",
                            "GetWindowThreadProcessId(0)", "GetWindowThreadProcessId(1)",
                            "AttachThreadInput(0,1000,1)", "SetForegroundWindow(1)",
                            "AttachThreadInput(0,1000,0)", "IsIconic(1)", "ShowWindow(1,5)"));
}

} // namespace
