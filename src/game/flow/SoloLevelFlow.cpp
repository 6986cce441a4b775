// The solo handler's walk through its level plan.
#include "game/flow/SoloLevelFlow.h"

#include "game/core/GameState.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/play/GamePlayer.h"
#include "game/play/SoloLevelPlan.h"

namespace
{
// The plan's run at the walk's position, into the state.
void SlfSetRun(const SoloLevelProgress& progress, GameState* state)
{
    state->SetCurrentGameId(progress.plannedGame);
    // The grade depends on category, level and position, so each run in a level can have its own
    // difficulty.
    state->SetDifficulty(GetPlannedGrade(uint32_t(state->GetCategory()), progress.level, progress.position));
    state->SetRunLength(GetPlannedRunLength(progress.position));
}

void SlfMarkIntroduced(ProfileSaveRecord* profile, int32_t gameId)
{
    if (!profile)
        return;
    profile->MarkGamePlayed(gameId);
    profile->MarkIntroSeen(gameId);
}
} // namespace

void BeginSoloLevel(SoloLevelProgress* progress, GameState* state, GamePlayerBase* player,
                    ProfileSaveRecord* profile)
{
    // Without a player nothing is reset, and progress keeps its old values.
    if (!player)
        return;
    const uint32_t category = uint32_t(state->GetCategory());
    player->ResetScore();
    progress->level = player->GetLevel();
    player->SetTarget(GetPassMark(uint32_t(progress->level)));
    player->ResetCorrectAnswers();
    progress->position = 0;
    // The plan must be built before GetPlannedGame(0) and the run lengths are read from it.
    BuildSoloLevelPlan(category, progress->level);
    progress->plannedGame = GetPlannedGame(0);
    progress->plannedCount = QuestionsPerSoloLevel();
    state->SetQuestionLimit(progress->plannedCount);
    state->SetQuestionCounter(progress->position);
    SlfSetRun(*progress, state);
    if (profile)
        profile->ClearIntrosSeen();
}

int32_t AdvanceSoloLevel(SoloLevelProgress* progress, int32_t finished, GameState* state,
                         ProfileSaveRecord* profile)
{
    switch (finished)
    {
    case kSubModeIntro:
        SlfMarkIntroduced(profile, progress->plannedGame);
        return kSubModeLevelLoad;
    case kSubModeLevelLoad:
        return kSubModeMiniGame;
    case kSubModeMiniGame:
        break;
    default:
        return -1; // the results and the script actions decide
    }
    // The run length is read at the old position, that is, for the run just played. Example: at
    // position 4 with a run of 3 and 10 planned questions, position becomes 7, below 10, so the
    // game at 7 is set up; a run reaching 10 answers game end.
    progress->position += GetPlannedRunLength(progress->position);
    if (progress->position >= progress->plannedCount)
        return kSubModeGameEnd;
    progress->plannedGame = GetPlannedGame(progress->position);
    SlfSetRun(*progress, state);
    // A seen intro skips straight to the level load of the next game.
    if (profile && profile->IsIntroSeen(progress->plannedGame))
        return kSubModeLevelLoad;
    // Marked as soon as the game is chosen, so a later run of the same game in this level goes
    // straight to the level load.
    SlfMarkIntroduced(profile, progress->plannedGame);
    return kSubModeIntro;
}
