// The enrolment display with the identity record's enrolment word 0 (off, no listener) and 1 (active,
// listening, running the list of each event).
#include <gtest/gtest.h>

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/overlays/EnrolmentDisplay.h"

using tarsktech::framework::overlays::EnrolmentDisplay_GamerImage;

namespace
{
int32_t g_edWord = 0;
int32_t EdWord()
{
    return g_edWord;
}

class EnrolmentDisplays : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CreateFrameworkEventChannels();
        SetEnrolmentSupportSource(EdWord);
    }
    void TearDown() override
    {
        SetEnrolmentSupportSource(nullptr);
        DestroyFrameworkEventChannels();
    }
};
} // namespace

TEST_F(EnrolmentDisplays, WordZeroLeavesItsPhasesAndListensToNothing)
{
    g_edWord = 0;
    EnrolmentDisplay_GamerImage display(nullptr);
    display.phaseFlags = 0x1F;
    for (int32_t stage = 0; stage <= 9; ++stage)
        display.InitialiseStage(nullptr, stage);
    EXPECT_EQ(display.phaseFlags, 0x2);
    EXPECT_EQ(display.listener, nullptr);
    EXPECT_EQ(display.flags, 0);
    EXPECT_EQ(EnrolmentChannel->GetListenerCount(), 0u);
    EnrolmentNotice notice;
    EnrolmentChannel->Post(&notice, 1);
    for (int32_t runs : display.listRuns)
        EXPECT_EQ(runs, 0);
}

TEST_F(EnrolmentDisplays, WordOneListensAndRunsTheListOfEachEvent)
{
    g_edWord = 1;
    {
        EnrolmentDisplay_GamerImage display(nullptr);
        EXPECT_TRUE(display.IsA(EnrolmentDisplay::ClassNameHash()));
        display.phaseFlags = 0x1F;
        display.InitialiseStage(nullptr, 9);
        EXPECT_EQ(display.phaseFlags, 0x3); // keeps 0x1
        EXPECT_EQ(display.flags & 0x1, 0x1);
        ASSERT_NE(display.listener, nullptr);
        EnrolmentNotice state;
        state.value = 2;
        EnrolmentChannel->Post(&state, 1);
        EnrolmentStateNotice player;
        player.words[0] = 1;
        EnrolmentChannel->Post(&player, 1);
        player.words[0] = 0;
        EnrolmentChannel->Post(&player, 1);
        EXPECT_EQ(display.listRuns[0], 0);
        EXPECT_EQ(display.listRuns[1], 1);
        EXPECT_EQ(display.listRuns[2], 1);
        EXPECT_EQ(display.listRuns[3], 1);
    }
    EXPECT_EQ(EnrolmentChannel->GetListenerCount(), 0u); // the destructor withdrew it
}
