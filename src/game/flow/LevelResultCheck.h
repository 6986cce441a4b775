// The solo level's result check, on the active player: its target, points and bonus, and whether the
// level may advance.
#pragma once

#include "game/flow/ResultCheck.h"

// Without an active player every value is 0 and nothing advances.
class LevelResultCheck final : public ResultCheck
{
  public:
    // Bonus + points >= target, signed; never on level 19.
    bool CanAdvance() const override;
    int32_t GetTarget() const override;
    int32_t GetPoints() const override;
    int32_t GetBonus() const override;
    // The player's level is 19.
    bool IsLastLevel() const override;
};

// The one solo check.
const LevelResultCheck& GetLevelResultCheck();
