// The coach run's result check: a target of 1000 points, no bonus, and no tier past gold.
#pragma once

#include "game/flow/ResultCheck.h"

constexpr int32_t kCoachTargetPoints = 1000;
constexpr int32_t kLastCoachTier = 3;

class CoachResultCheck final : public ResultCheck
{
  public:
    // Bonus + points >= 1000 compared as unsigned 32-bit values; never at tier 3.
    bool CanAdvance() const override;
    int32_t GetTarget() const override { return kCoachTargetPoints; }
    // The active player's points; 0 without one.
    int32_t GetPoints() const override;
    int32_t GetBonus() const override { return 0; }
    // The coach tier is 3.
    bool IsLastLevel() const override;
};

// The one coach check.
const CoachResultCheck& GetCoachResultCheck();
