// The coach play handler.
#include "game/flow/CoachHandler.h"

#include "game/flow/GameSession.h"
#include "game/core/GameState.h"
#include "game/progress/RoundEndRecords.h"
#include "game/flow/SoloLevelFlow.h"
#include "game/progress/ProfileBlock.h"
#include "game/play/GamePlayer.h"
#include "game/flow/LevelPhase.h"

namespace
{
// The session's phase for sub-mode -1; null when there is no session.
LevelPhase* ChCurrentPhase()
{
    GameSession* session = GameSession::Instance();
    return session ? session->GetSubMode(-1) : nullptr;
}

void ChResetPlayer(bool correctAnswersToo)
{
    GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
    if (!player)
        return;
    player->ResetScore();
    if (correctAnswersToo)
        player->ResetCorrectAnswers();
}
} // namespace

CoachHandler::CoachHandler()
{
    m_playModeId = kPlayMode;
}

// The score is reset before the introduction is entered and again afterwards with the correct
// answers. Whatever Enter does to the score therefore does not carry into the run. The difficulty
// comes from the coach tier.
void CoachHandler::Start()
{
    GameState* state = GameState::Instance();
    state->SetQuestionLimit(kQuestions);
    state->SetRunLength(kQuestions);
    state->SetQuestionCounter(0);
    state->RequestSubMode(kSubModeIntro, true);
    ChResetPlayer(false);
    state->SetDifficulty(CoachDifficultyForTier(state->GetCoachTier()));
    if (LevelPhase* phase = ChCurrentPhase())
        phase->Enter();
    ChResetPlayer(true);
}

// Any pending sub-mode switch happens first. Only when the phase's Update returns true does the
// run advance: introduction to level load, level load to mini-game, mini-game to game end. Other
// sub-modes request nothing, and OnRoundEnd runs right after the game-end request.
void CoachHandler::Update(float dt)
{
    SwitchSubMode();
    LevelPhase* phase = ChCurrentPhase();
    if (!phase || !phase->Update(dt))
        return;
    GameState* state = GameState::Instance();
    switch (state->GetCurrentSubMode())
    {
    case kSubModeIntro:
        state->RequestSubMode(kSubModeLevelLoad, false);
        break;
    case kSubModeLevelLoad:
        state->RequestSubMode(kSubModeMiniGame, false);
        break;
    case kSubModeMiniGame:
        state->RequestSubMode(kSubModeGameEnd, false);
        OnRoundEnd();
        break;
    default:
        break;
    }
}

// With no active player nothing is recorded, but the profile save is still requested.
void CoachHandler::OnRoundEnd()
{
    GameState* state = GameState::Instance();
    const GamePlayerBase* player = state->GetActivePlayer();
    if (player)
        RecordCoachRunEnd(state->GetProfileSaveRecord(), state->GetCurrentGameId(), state->GetCoachTier(),
                          player->GetPoints());
    RequestProfileSave(); // the run's score and medal are kept at once
}
