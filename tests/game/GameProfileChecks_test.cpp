// Stars, achievement checks and leaderboard submissions from the game's profile, heard by recording
// listeners on the real enrolment channel with the framework's four local users.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "../framework/user/UserFixture.h"
#include "game/progress/GameAchievements.h"
#include "game/progress/GameLeaderboards.h"
#include "game/progress/LeaderboardScoreEvent.h"
#include "game/core/LevelStars.h"
#include "game/progress/ProfileBlock.h"
#include "online/qOnlineAchievements.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineLeaderboards.h"
#include "support/LogCapture.h"

namespace
{
// One heard leaderboard post: user and board from the event, detail and value from the list's only
// entry.
struct PcScore
{
    int32_t user, board, detail;
    double value;
};

// The listener collects every AchievementEarned into awards and every LeaderboardScoreEvent into
// scores; it is added to the enrolment channel in SetUp and removed before being destroyed in
// TearDown.
class GameProfileChecks : public UserFixture
{
  protected:
    void SetUp() override
    {
        UserFixture::SetUp();
        // Profiles are reset at both ends so no test sees another's levels, medals or results.
        ResetAllProfiles();
        heard = CreateEventListener(kPoolUsers, 10);
        heard->Subscribe<AchievementEarned>(
            [](const FrameworkEvent* e, void* owner)
            {
                const auto* a = static_cast<const AchievementEarned*>(e);
                // owner is the this pointer given at Subscribe, so the cast recovers the fixture.
                static_cast<GameProfileChecks*>(owner)->awards.push_back({a->achievementId, a->user});
            },
            this);
        heard->Subscribe<LeaderboardScoreEvent>(
            [](const FrameworkEvent* e, void* owner)
            {
                const auto* s = static_cast<const LeaderboardScoreEvent*>(e);
                const auto* list = static_cast<const LeaderboardScoreList*>(s->scoreList);
                // An ASSERT here ends only this callback; each post is expected to carry exactly
                // one entry, read below as entries[0].
                ASSERT_NE(list, nullptr);
                ASSERT_EQ(list->count, 1);
                static_cast<GameProfileChecks*>(owner)->scores.push_back(
                    {s->user, s->boardId, list->entries[0].detail, list->entries[0].value});
            },
            this);
        EnrolmentChannel->AddListener(heard, 0);
    }
    void TearDown() override
    {
        EnrolmentChannel->RemoveListener(heard);
        DestroyEventListener(heard);
        ResetAllProfiles();
        UserFixture::TearDown();
    }

    // The ids awarded, once each, after checking that every local user heard each award.
    std::vector<int32_t> AwardedIds()
    {
        // Ids in the order first heard, so expected vectors list them in award order.
        std::vector<int32_t> ids;
        for (const auto& a : awards)
            if (std::find(ids.begin(), ids.end(), a.first) == ids.end())
                ids.push_back(a.first);
        for (int32_t id : ids)
        {
            std::set<CUser*> users;
            for (const auto& a : awards)
                if (a.first == id)
                    users.insert(a.second);
            // Distinct users per id must number four, one per local user of the fixture.
            EXPECT_EQ(users.size(), 4u) << "award " << id << " reached every local user once";
        }
        return ids;
    }

    EventListener* heard = nullptr;
    std::vector<std::pair<int32_t, CUser*>> awards;
    std::vector<PcScore> scores;
};

ProfileSaveRecord* Profile()
{
    return GetGameProfile();
}

// Sets levels 0 to passed-1 of a category to the same score; for example PassLevels(0, 3, 1000)
// makes three levels at three stars, nine stars.
void PassLevels(int32_t category, int32_t passed, int32_t score)
{
    Profile()->SetLevelsPassed(category, passed);
    for (int32_t level = 0; level < passed; ++level)
        Profile()->RecordLevelScore(category, level, score);
}
} // namespace

TEST(LevelStars, StarsAgainstThePassMark)
{
    struct Case
    {
        int32_t score, passMark, stars;
    };
    // Against 600, two stars start at 800; against 900 they start at 950; three stars start at
    // 1000 for both marks, and anything below the mark, negatives included, gives none.
    const Case cases[] = {{599, 600, 0},  {600, 600, 1},  {799, 600, 1}, {800, 600, 2},  {999, 600, 2},
                          {1000, 600, 3}, {899, 900, 0},  {900, 900, 1}, {949, 900, 1},  {950, 900, 2},
                          {999, 900, 2},  {1000, 900, 3}, {-5, 600, 0},  {32767, 600, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(GetStarsForScore(c.score, c.passMark), c.stars) << c.score << " against " << c.passMark;
}

TEST_F(GameProfileChecks, IQThresholdsAwardEveryOnePassed)
{
    struct Case
    {
        int32_t best;
        std::vector<int32_t> ids;
    };
    // Each threshold reached awards its id and every lower one: 100 gives 8, 120 adds 9, 159 has
    // 10, 160 adds 11; 99 or no result gives nothing.
    const std::vector<Case> cases = {
        {160, {8, 9, 10, 11}}, {159, {8, 9, 10}}, {120, {8, 9}}, {100, {8}}, {99, {}}, {-1, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.best);
        ResetAllProfiles();
        awards.clear();
        // A negative best stands for a profile with no test result recorded.
        if (c.best >= 0)
            Profile()->RecordTestResult(c.best, u"T", CalendarDate(1, 1, 2012));
        CheckIQAchievements();
        EXPECT_EQ(AwardedIds(), c.ids);
    }
}

TEST_F(GameProfileChecks, StarAndMedalChecks)
{
    struct Case
    {
        const char* name;
        void (*fill)();
        void (*check)();
        std::vector<int32_t> ids;
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, CheckAchievements, {}},
        {"one three-star level", [] { PassLevels(1, 1, 1000); }, CheckStarAchievements, {0}},
        {"a stored three-star score past the levels passed counts nothing",
         [] { Profile()->RecordLevelScore(1, 3, 1000); },
         CheckStarAchievements,
         {}},
        {"all Visual at 3 stars, no Logic level passed",
         []
         {
             // Category 4 has no level passed, so only id 0 is awarded although category 2 has all
             // 20 levels at three stars.
             PassLevels(0, 1, 1000);
             PassLevels(1, 1, 1000);
             PassLevels(2, 20, 1000);
             PassLevels(3, 1, 1000);
         },
         CheckStarAchievements,
         {0}},
        {"every category has a 3-star level",
         []
         {
             // A three-star level in each of the five categories adds id 1.
             for (int32_t c = 0; c < 5; ++c)
                 PassLevels(c, 1, 1000);
         },
         CheckStarAchievements,
         {0, 1}},
        {"level 20 passed everywhere at one star",
         []
         {
             // 900 is below the 1000 that gave three stars above, so ids 0 and 1 stay out while
             // passing level 20 in every category awards 2.
             for (int32_t c = 0; c < 5; ++c)
                 PassLevels(c, 20, 900);
         },
         CheckStarAchievements,
         {2}},
        {"all 300 stars",
         []
         {
             // Five categories of 20 levels at three stars each make 300 stars; CheckAchievements
             // runs every check, adding id 3.
             for (int32_t c = 0; c < 5; ++c)
                 PassLevels(c, 20, 1000);
         },
         CheckAchievements,
         {0, 1, 2, 3}},
        {"one gold", [] { Profile()->AwardMedal(7, 3); }, CheckMedalAchievements, {4}},
        {"26 bronze games are not all",
         []
         {
             // Ids 4 to 29 are only 26 games, so no medal id is awarded.
             for (int32_t id = 4; id <= 29; ++id)
                 Profile()->AwardMedal(id, 1);
         },
         CheckMedalAchievements,
         {}},
        {"27 bronze and silver",
         []
         {
             // Ids 3 to 29 are 27 games; bronze and silver on all of them award 5 and 6.
             for (int32_t id = 3; id <= 29; ++id)
             {
                 Profile()->AwardMedal(id, 1);
                 Profile()->AwardMedal(id, 2);
             }
         },
         CheckMedalAchievements,
         {5, 6}},
        {"all gold",
         []
         {
             // All three tiers on all 27 games adds 4 (any gold, as the one-gold case shows) and
             // 7.
             for (int32_t id = 3; id <= 29; ++id)
                 for (int32_t tier = 1; tier <= 3; ++tier)
                     Profile()->AwardMedal(id, tier);
         },
         CheckMedalAchievements,
         {4, 5, 6, 7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResetAllProfiles();
        awards.clear();
        c.fill();
        c.check();
        EXPECT_EQ(AwardedIds(), c.ids);
    }
}

TEST_F(GameProfileChecks, LeaderboardValuesByPlayMode)
{
    PassLevels(0, 3, 1000);      // 9 stars
    Profile()->AwardMedal(5, 1); // 2 medals
    Profile()->AwardMedal(6, 3);
    Profile()->RecordTestResult(131, u"T", CalendarDate(1, 1, 2012));
    struct Case
    {
        int32_t mode, board, detail;
        double value;
    };
    // Mode 0 posts the nine stars to board 3, mode 2 the two medals to board 5, mode 4 the result
    // 131 to board 4; modes 6 and 1 post nothing, marked by board 0.
    const Case cases[] = {{0, 3, 6, 9.0}, {2, 5, 7, 2.0}, {4, 4, 5, 131.0}, {6, 0, 0, 0.0}, {1, 0, 0, 0.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        scores.clear();
        SubmitLeaderboardForPlayMode(c.mode);
        if (c.board == 0)
        {
            EXPECT_TRUE(scores.empty());
            continue;
        }
        // Posts come in local user order, so entry i belongs to user i.
        ASSERT_EQ(scores.size(), 4u) << "one post per local user";
        for (int32_t user = 0; user < 4; ++user)
        {
            EXPECT_EQ(scores[size_t(user)].user, user);
            EXPECT_EQ(scores[size_t(user)].board, c.board);
            EXPECT_EQ(scores[size_t(user)].detail, c.detail);
            EXPECT_EQ(scores[size_t(user)].value, c.value);
        }
    }
    scores.clear();
    SubmitAllLeaderboards();
    // Boards 3, 5 and 4 in that order, four users each.
    ASSERT_EQ(scores.size(), 12u);
    EXPECT_EQ(scores[0].board, 3);
    EXPECT_EQ(scores[4].board, 5);
    EXPECT_EQ(scores[8].board, 4);
}

// Without an attached online state the scores and the upload fail quietly.
TEST_F(GameProfileChecks, ScoresWithoutAnOnlineStateFailQuietly)
{
    LogCapture log;
    PassLevels(0, 1, 1000);
    EventListener* global = CreateEventListener(kPoolUsers, 4);
    // The game's own handler receives the posts; with no online state attached it must log
    // nothing.
    global->Subscribe<LeaderboardScoreEvent>(OnGameLeaderboardScore, nullptr);
    EnrolmentChannel->AddListener(global, 0);
    SubmitAllLeaderboards();
    EnrolmentChannel->RemoveListener(global);
    DestroyEventListener(global);
    EXPECT_EQ(LogCapture::Text(), "");
    // Boards 3, 4 and 5 map to indices 0, 1 and 2; any other board gives -1.
    EXPECT_EQ(GameBoardIndex(3), 0);
    EXPECT_EQ(GameBoardIndex(4), 1);
    EXPECT_EQ(GameBoardIndex(5), 2);
    EXPECT_EQ(GameBoardIndex(6), -1);
}

TEST_F(GameProfileChecks, DisabledStatsLeaveTheListEmpty)
{
    qOnlineDestroyAchievements();
    const uint32_t flags = OnlineFeatureFlags;
    // With bit 0x2 set, registration still returns 1 but leaves no record at index 0; the saved
    // flags are put back so later tests see them unchanged.
    OnlineFeatureFlags |= 0x2;
    EXPECT_EQ(RegisterAchievements(), 1);
    EXPECT_EQ(qOnlineGetAchievementRecord(0), nullptr);
    OnlineFeatureFlags = flags;
}

// Profile checks run only once the game flow exists.
TEST_F(GameProfileChecks, ProfileChecksWaitForTheGameFlow)
{
    Profile()->RecordTestResult(125, u"T", CalendarDate(1, 1, 2012));
    // Without the game flow hook this call awards and posts nothing.
    RunProfileChecks();
    EXPECT_TRUE(awards.empty());
    EXPECT_TRUE(scores.empty());
    SetGameFlowExistsHook([] { return true; });
    RunProfileChecks();
    // Cleared so later tests run without a game flow.
    SetGameFlowExistsHook(nullptr);
    // A result of 125 reaches the 100 and 120 thresholds, and all three boards are posted for four
    // users, twelve scores.
    EXPECT_EQ(AwardedIds(), (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(scores.size(), 12u);
}
