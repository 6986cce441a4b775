// The solo handler's walk through its level plan, apart from the level phases: setting a level up, and
// choosing the next sub-mode when one finishes.
#pragma once

#include <cstdint>

class GamePlayerBase;
class GameState;
struct ProfileSaveRecord;

// Where the walk is in the plan.
struct SoloLevelProgress
{
    int32_t position = 0; // the question the current run starts at
    int32_t plannedGame = 0;
    int32_t plannedCount = 0;
    int32_t level = 0;
};

// The player's score and correct answers reset and its target set to the level's pass mark; the plan
// built (library draws) and its first run set in the state: game, grade, question limit, counter 0, run
// length. Every game of the level shows its introduction again.
void BeginSoloLevel(SoloLevelProgress* progress, GameState* state, GamePlayerBase* player,
                    ProfileSaveRecord* profile);

// The sub-mode to request after sub-mode `finished` reported done; -1: none. After an introduction (0)
// the game is marked played and its introduction seen; after a run of questions (2) the walk moves on
// by that run, answering 3 at the level's end, else setting the next run in the state and answering 1
// when its game's introduction was seen, or 0 (marking it).
int32_t AdvanceSoloLevel(SoloLevelProgress* progress, int32_t finished, GameState* state,
                         ProfileSaveRecord* profile);

// Sub-modes of the session.
constexpr int32_t kSubModeIntro = 0;
constexpr int32_t kSubModeLevelLoad = 1;
constexpr int32_t kSubModeMiniGame = 2;
constexpr int32_t kSubModeGameEnd = 3;
