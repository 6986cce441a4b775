// Play mode 6's walk over solo plans at fixed seeds: loading and questions in turn until the question
// count, then one leave request for the menus on a real game channel and nothing more.
#include <gtest/gtest.h>

#include <vector>

#include "../SeededGameTest.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/flow/DefaultRunFlow.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/flow/SoloLevelFlow.h"
#include "game/play/SoloLevelPlan.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
// Each ExitGameRequest raised on the game channel is recorded in leaves, so a test can see when a
// run asks to leave and with what value.
class DefaultRunFlowTest : public SeededGameTest
{
  protected:
    void SetUp() override
    {
        // The channels must exist before the listener is added to GameChannel; TearDown removes
        // the listener before the channels are destroyed.
        CreateFrameworkEventChannels();
        m_listener = CreateEventListener(0, 4);
        m_listener->Subscribe<ExitGameRequest>(OnLeave, this);
        GameChannel->AddListener(m_listener, 0);
    }
    void TearDown() override
    {
        GameChannel->RemoveListener(m_listener);
        DestroyEventListener(m_listener);
        DestroyFrameworkEventChannels();
    }
    // Static callback: self is the fixture passed to Subscribe, and the event is read as the
    // ExitGameRequest it was subscribed for.
    static void OnLeave(const FrameworkEvent* event, void* self)
    {
        static_cast<DefaultRunFlowTest*>(self)->leaves.push_back(
            static_cast<const ExitGameRequest*>(event)->value);
    }

    std::vector<int32_t> leaves;

  private:
    EventListener* m_listener = nullptr;
};
} // namespace

TEST_F(DefaultRunFlowTest, ThreeRunsEndInOneLeaveForTheMenus)
{
    struct Case
    {
        const char* runs;
        uint32_t seed, category;
    };
    // Each seed and category pair builds its own solo plan; the runs string only names the case in
    // the trace.
    const Case cases[] = {{"4, 3, 3", 1, 0}, {"3, 3, 4", 31, 1}, {"4, 4, 2", 15, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.runs);
        // The random library is seeded before the plan is built, so each case gets the same plan
        // on every run.
        qkSeedLibraryRandom(c.seed);
        BuildSoloLevelPlan(c.category, 0);
        leaves.clear();
        ProfileSaveRecord profile;
        int32_t position = 0;
        int32_t current = kSubModeLevelLoad; // the introduction is skipped
        std::vector<int32_t> requests;
        std::vector<size_t> leavesSeen;
        // The guard caps the walk at 20 steps in case the flow never answers -1.
        for (int32_t guard = 0; guard < 20 && current != -1; ++guard)
        {
            // Each answer is fed back as the finished sub-mode of the next call, and position
            // advances inside the call; the answers alternate between 2 and 1 until the question
            // count is reached and -1 ends the walk.
            current = AdvanceDefaultRun(&position, kDefaultRunQuestions, current, 3, &profile);
            requests.push_back(current);
            leavesSeen.push_back(leaves.size());
        }
        EXPECT_EQ(requests, (std::vector<int32_t>{2, 1, 2, 1, 2, -1}));
        EXPECT_EQ(leavesSeen, (std::vector<size_t>{0, 0, 0, 0, 0, 1})) << "only the third run's end leaves";
        EXPECT_EQ(leaves, std::vector<int32_t>{1});
        // After the three runs the position stands at 10.
        EXPECT_EQ(position, 10);
        EXPECT_FALSE(profile.IsGamePlayed(3)) << "no introduction, no mark";
    }
}

TEST_F(DefaultRunFlowTest, AnIntroductionMarksTheGameAndLaterSubModesRequestNothing)
{
    ProfileSaveRecord profile;
    int32_t position = 0;
    EXPECT_EQ(AdvanceDefaultRun(&position, kDefaultRunQuestions, kSubModeIntro, 5, &profile),
              kSubModeLevelLoad);
    EXPECT_TRUE(profile.IsGamePlayed(5));
    EXPECT_TRUE(profile.IsIntroSeen(5));
    // A null profile is accepted and the introduction still leads to the level load.
    EXPECT_EQ(AdvanceDefaultRun(&position, kDefaultRunQuestions, kSubModeIntro, 6, nullptr),
              kSubModeLevelLoad);
    // Finishing sub-modes 3, 4 and 7 answers -1 without moving the position or raising a leave
    // request.
    for (int32_t finished : {3, 4, 7})
        EXPECT_EQ(AdvanceDefaultRun(&position, kDefaultRunQuestions, finished, 5, &profile), -1) << finished;
    EXPECT_EQ(position, 0);
    EXPECT_TRUE(leaves.empty());
}
