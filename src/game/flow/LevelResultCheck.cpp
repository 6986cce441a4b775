// The solo level's result check.
#include "game/flow/LevelResultCheck.h"

#include "game/core/GameState.h"
#include "game/play/GamePlayer.h"

namespace
{
// Holds no state, so the one shared instance reads whichever player is active at each call.
const LevelResultCheck g_levelCheck;

const GamePlayerBase* LrcActivePlayer()
{
    return GameState::Instance()->GetActivePlayer();
}
} // namespace

bool LevelResultCheck::CanAdvance() const
{
    if (!LrcActivePlayer() || IsLastLevel())
        return false;
    // Example: bonus 5 plus points 40 against target 45 advances; with 39 points it does not.
    return GetBonus() + GetPoints() >= GetTarget();
}

int32_t LevelResultCheck::GetTarget() const
{
    const GamePlayerBase* player = LrcActivePlayer();
    return player ? player->GetTarget() : 0;
}

int32_t LevelResultCheck::GetPoints() const
{
    const GamePlayerBase* player = LrcActivePlayer();
    return player ? player->GetPoints() : 0;
}

int32_t LevelResultCheck::GetBonus() const
{
    const GamePlayerBase* player = LrcActivePlayer();
    return player ? player->GetBonus() : 0;
}

bool LevelResultCheck::IsLastLevel() const
{
    const GamePlayerBase* player = LrcActivePlayer();
    // Without an active player this is false, but CanAdvance has already returned false for that
    // case.
    return player && player->GetLevel() == kLastSoloLevel;
}

const LevelResultCheck& GetLevelResultCheck()
{
    return g_levelCheck;
}
