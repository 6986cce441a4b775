// What the end of a solo level or a coach run writes into the profile: the score, the levels passed
// and the medals.
#pragma once

#include <cstdint>

class GamePlayerBase;
struct ProfileSaveRecord;

// The player's total (bonus + points) becomes the level's score when higher. A player at the target
// passes the level: levels passed becomes level + 1 (at most 20) when that is more, and the category's
// new-level mark is cleared.
void RecordSoloLevelEnd(ProfileSaveRecord* profile, const GamePlayerBase& player, int32_t category,
                        int32_t level);

// The points become the game's coach score at that tier when higher; 1000 points or more award the
// tier's medal unless the game already holds that medal or a better one.
void RecordCoachRunEnd(ProfileSaveRecord* profile, int32_t gameId, int32_t tier, int32_t points);

// The question difficulty of a coach tier: 2 for silver, 3 for gold, 0 otherwise.
int32_t CoachDifficultyForTier(int32_t tier);
