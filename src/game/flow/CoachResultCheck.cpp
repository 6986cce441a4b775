// The coach run's result check.
#include "game/flow/CoachResultCheck.h"

#include "game/core/GameState.h"
#include "game/play/GamePlayer.h"

namespace
{
// The single instance returned by GetCoachResultCheck.
const CoachResultCheck g_coachCheck;
}

bool CoachResultCheck::CanAdvance() const
{
    if (IsLastLevel())
        return false;
    // With bonus 0, 999 points gives 999 < 1000 and stays, while 1000 points advances.
    return uint32_t(GetBonus()) + uint32_t(GetPoints()) >= uint32_t(GetTarget());
}

int32_t CoachResultCheck::GetPoints() const
{
    const GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
    return player ? player->GetPoints() : 0;
}

bool CoachResultCheck::IsLastLevel() const
{
    return GameState::Instance()->GetCoachTier() == kLastCoachTier;
}

const CoachResultCheck& GetCoachResultCheck()
{
    return g_coachCheck;
}
