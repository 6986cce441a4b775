// The profile's records of a finished solo level or coach run.
#include "game/progress/RoundEndRecords.h"

#include <algorithm>

#include "game/progress/ProfileSaveRecord.h"
#include "game/play/GamePlayer.h"
#include "game/play/SoloLevelPlan.h"

namespace
{
// Coach runs win only when points exceed this, so 999 points earn nothing and 1000 points can earn
// a medal.
constexpr int32_t kRerCoachWinAbove = 999;
}

void RecordSoloLevelEnd(ProfileSaveRecord* profile, const GamePlayerBase& player, int32_t category,
                        int32_t level)
{
    if (!profile)
        return;
    // The recorded total is bonus plus points, for example 150 + 900 = 1050. It is recorded
    // whether or not the target was reached, and RecordLevelScore decides if it replaces the
    // stored score.
    profile->RecordLevelScore(category, level, player.GetBonus() + player.GetPoints());
    // Levels passed and the new-level mark change only for a player who reached the target.
    if (!player.HasReachedTarget())
        return;
    // Passing level index 4 makes 5 levels passed. The result is capped at the category's level
    // count, so passing the last level cannot go past that count.
    const int32_t next = std::min(level + 1, SoloLevelsInCategory(uint32_t(category)));
    // The count only rises. Replaying an earlier level leaves it as it is, and the new-level mark
    // is cleared only when the count rises.
    if (profile->GetLevelsPassed(category) < next)
    {
        profile->SetLevelsPassed(category, next);
        profile->ClearNewLevel(category);
    }
}

void RecordCoachRunEnd(ProfileSaveRecord* profile, int32_t gameId, int32_t tier, int32_t points)
{
    if (!profile)
        return;
    // The medal is read before the score is recorded, so the comparison below uses the medal held
    // when the run began.
    const int32_t held = profile->GetMedal(gameId);
    profile->RecordCoachScore(gameId, tier, points);
    // Tiers compare as numbers. A held tier 2 blocks awards for tiers 1 and 2, and only a tier 3
    // win upgrades it.
    if (points > kRerCoachWinAbove && held < tier)
        profile->AwardMedal(gameId, tier);
}

int32_t CoachDifficultyForTier(int32_t tier)
{
    // Tier 1 and any unknown tier both give 0.
    return tier == 2 ? 2 : tier == 3 ? 3 : 0;
}
