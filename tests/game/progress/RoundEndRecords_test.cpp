// The profile records of a finished solo level and coach run: scores kept when higher, levels passed
// raised only by a pass, the new-level mark, and medals only for a better tier.
#include <gtest/gtest.h>

#include "game/progress/ProfileSaveRecord.h"
#include "game/progress/RoundEndRecords.h"
#include "game/play/GamePlayer.h"

TEST(RoundEndRecords, SoloLevelEndRecordsTheScoreAndUnlocksOnlyOnAPass)
{
    struct Case
    {
        const char* name;
        int32_t level, target, points, bonus, passedBefore, scoreBefore;
        int32_t score, passedAfter;
        bool newLevelCleared;
    };
    // A pass needs points plus bonus to reach the target, so 500 + 100 meets 600 and 599 does not.
    // Levels passed rises only on a pass of the next level, where level equals passedBefore, and
    // only then is the new-level mark cleared. The score is stored only if higher than the one
    // held.
    const Case cases[] = {
        {"pass", 0, 600, 650, 0, 0, 0, 650, 1, true},
        {"fail: nothing unlocked", 0, 600, 599, 0, 0, 0, 599, 0, false},
        {"bonus counts", 0, 600, 500, 100, 0, 0, 600, 1, true},
        {"an older level passed again", 3, 600, 700, 0, 7, 0, 700, 7, false},
        {"the last level passes to 20", 19, 900, 950, 0, 19, 0, 950, 20, true},
        {"the last level again stays at 20", 19, 900, 950, 0, 20, 0, 950, 20, false},
        {"a lower score keeps the best", 2, 600, 700, 0, 3, 900, 900, 3, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int32_t category : {0, 1})
        {
            ProfileSaveRecord profile;
            profile.SetLevelsPassed(category, c.passedBefore);
            profile.RecordLevelScore(category, c.level, c.scoreBefore);
            profile.bytes[kProfileNewLevel + size_t(category)] = 1; // Language and Numeracy keep their order
            GamePlayer player;
            player.SetTarget(c.target);
            player.AddPoints(c.points);
            player.AddBonus(c.bonus);
            RecordSoloLevelEnd(&profile, player, category, c.level);
            EXPECT_EQ(profile.GetLevelScore(category, c.level), c.score) << category;
            EXPECT_EQ(profile.GetLevelsPassed(category), c.passedAfter) << category;
            EXPECT_EQ(profile.bytes[kProfileNewLevel + size_t(category)], c.newLevelCleared ? 0 : 1)
                << category;
            // Both categories start at passedBefore only in the category under test, so the other
            // must stay at 0.
            EXPECT_EQ(profile.GetLevelsPassed(1 - category), 0) << "the other category is untouched";
        }
    }
    GamePlayer player;
    RecordSoloLevelEnd(nullptr, player, 0, 0); // no profile: nothing
}

TEST(RoundEndRecords, CoachRunEndAwardsATiersMedalOnlyAboveWhatIsHeld)
{
    constexpr int32_t kGame = 7;
    struct Case
    {
        const char* name;
        int32_t held, tier, points, scoreBefore;
        int32_t medal, score;
        bool bronze, silver, gold;
    };
    // A medal needs at least 1000 points, so 999 wins nothing. A tier's bit is set only when it is
    // above the highest tier held, and the other tiers' bits stay as they were. The coach score is
    // kept whenever it beats the stored one, medal or not.
    const Case cases[] = {
        {"bronze won", 0, 1, 1000, 0, 1, 1000, true, false, false},
        {"silver over bronze", 1, 2, 1000, 0, 2, 1000, true, true, false},
        {"silver held: nothing new", 2, 2, 1000, 0, 2, 1000, false, true, false},
        {"999 wins nothing", 0, 2, 999, 0, 0, 999, false, false, false},
        {"gold held: no bronze", 3, 1, 1500, 0, 3, 1500, false, false, true},
        {"gold over silver", 2, 3, 1000, 0, 3, 1000, false, true, true},
        {"a lower score keeps the best", 1, 2, 1000, 1200, 2, 1200, true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProfileSaveRecord profile;
        // Held 0 means no medal, so nothing is awarded before the run.
        if (c.held)
            profile.AwardMedal(kGame, c.held);
        profile.RecordCoachScore(kGame, c.tier, c.scoreBefore);
        RecordCoachRunEnd(&profile, kGame, c.tier, c.points);
        EXPECT_EQ(profile.GetMedal(kGame), c.medal);
        EXPECT_EQ(profile.GetCoachScore(kGame, c.tier), c.score);
        EXPECT_EQ(profile.HasBronze(kGame), c.bronze);
        EXPECT_EQ(profile.HasSilver(kGame), c.silver);
        EXPECT_EQ(profile.HasGold(kGame), c.gold);
        EXPECT_EQ(profile.GetMedal(kGame + 1), 0) << "other games untouched";
    }
    RecordCoachRunEnd(nullptr, kGame, 1, 1000); // no profile: nothing
}

TEST(RoundEndRecords, CoachTiersSetTheQuestionDifficulty)
{
    // Tiers 0, 1 and 4 give difficulty 0, tier 2 gives 2 and tier 3 gives 3.
    const int32_t expected[] = {0, 0, 2, 3, 0};
    for (int32_t tier = 0; tier < 5; ++tier)
        EXPECT_EQ(CoachDifficultyForTier(tier), expected[tier]) << tier;
}
