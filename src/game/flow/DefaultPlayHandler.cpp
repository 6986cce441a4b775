// The play handler of play mode 6.
#include "game/flow/DefaultPlayHandler.h"

#include "game/flow/DefaultRunFlow.h"
#include "game/flow/GameSession.h"
#include "game/core/GameState.h"
#include "game/flow/SoloLevelFlow.h"
#include "game/play/GamePlayer.h"
#include "game/flow/LevelPhase.h"
#include "game/play/MiniGame.h"
#include "game/play/SoloLevelPlan.h"

namespace
{
// The session's phase for sub-mode -1; null when there is no session.
LevelPhase* DphCurrentPhase()
{
    GameSession* session = GameSession::Instance();
    return session ? session->GetSubMode(-1) : nullptr;
}
} // namespace

DefaultPlayHandler::DefaultPlayHandler()
{
    m_playModeId = kPlayMode;
}

// Without an active player, m_level keeps its earlier value and still sets the difficulty. With a
// player, the target is the pass mark for the player's level. The run starts at position 0 and
// goes straight to level load, whose phase is entered here.
void DefaultPlayHandler::Start()
{
    GameState* state = GameState::Instance();
    m_player = state->GetActivePlayer();
    m_profile = state->GetProfileSaveRecord();
    if (m_player)
    {
        m_player->ResetScore();
        m_level = m_player->GetLevel();
        m_player->SetTarget(GetPassMark(uint32_t(m_level)));
        m_player->ResetCorrectAnswers();
    }
    m_gameId = state->GetCurrentGameId();
    m_position = 0;
    m_questionCount = kDefaultRunQuestions;
    state->SetCurrentGameId(m_gameId);
    state->SetDifficulty(m_level);
    state->SetQuestionLimit(kDefaultRunQuestions);
    state->SetQuestionCounter(0);
    state->SetRunLength(kDefaultRunQuestions);
    state->RequestSubMode(kSubModeLevelLoad, true);
    if (LevelPhase* phase = DphCurrentPhase())
        phase->Enter();
}

// After the base Stop, the session's mini-game for m_gameId is prepared again, but only if it
// exists and is a MiniGame.
void DefaultPlayHandler::Stop()
{
    PlayModeHandler::Stop();
    GameSession* session = GameSession::Instance();
    if (MiniGame* game = dynamic_cast<MiniGame*>(session ? session->FindMiniGame(m_gameId) : nullptr))
        game->Prepare();
}

// Pending switches happen first, and the run advances only when the phase reports done.
void DefaultPlayHandler::Update(float dt)
{
    SwitchSubMode();
    LevelPhase* phase = DphCurrentPhase();
    if (!phase || !phase->Update(dt))
        return;
    GameState* state = GameState::Instance();
    // The leave for the menus went once; the finished questions keep reporting done until the menus
    // take over.
    if (state->GetCurrentSubMode() == kSubModeMiniGame && m_position >= m_questionCount)
        return;
    // AdvanceDefaultRun moves m_position on and returns the next sub-mode; a negative value
    // requests nothing.
    const int32_t next =
        AdvanceDefaultRun(&m_position, m_questionCount, state->GetCurrentSubMode(), m_gameId, m_profile);
    if (next >= 0)
        state->RequestSubMode(next, false);
}
