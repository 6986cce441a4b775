// The solo play handler.
#include "game/flow/SoloHandler.h"

#include "game/flow/GameSession.h"
#include "game/core/GameState.h"
#include "game/progress/RoundEndRecords.h"
#include "game/progress/ProfileBlock.h"
#include "game/play/GamePlayer.h"
#include "game/flow/LevelPhase.h"
#include "game/play/SoloLevelPlan.h"

namespace
{
LevelPhase* ShCurrentPhase()
{
    GameSession* session = GameSession::Instance();
    return session ? session->GetSubMode(-1) : nullptr;
}
} // namespace

SoloHandler::SoloHandler()
{
    // Kept in the base's id so GetPlayModeId reports solo.
    m_playModeId = kPlayMode;
}

void SoloHandler::Start()
{
    GameState* state = GameState::Instance();
    m_player = state->GetActivePlayer();
    m_profile = state->GetProfileSaveRecord();
    BeginSoloLevel(&m_progress, state, m_player, m_profile);
    // Requests the intro and enters the current phase directly, without the Reset that
    // SwitchSubMode pairs with Enter.
    state->RequestSubMode(kSubModeIntro, true);
    if (LevelPhase* phase = ShCurrentPhase())
        phase->Enter();
}

void SoloHandler::Stop()
{
    PlayModeHandler::Stop();
    GameState* state = GameState::Instance();
    // Without an active player, only the phase's Exit happens.
    if (GamePlayerBase* player = state->GetActivePlayer())
        PrepareSoloLevelGames(uint32_t(state->GetCategory()), player->GetLevel());
}

void SoloHandler::Update(float dt)
{
    // Replaces the base's fixed 0, 1, 2, 3 order: the next sub-mode comes from the level plan
    // instead.
    SwitchSubMode();
    LevelPhase* phase = ShCurrentPhase();
    if (!phase || !phase->Update(dt))
        return;
    GameState* state = GameState::Instance();
    const int32_t next = AdvanceSoloLevel(&m_progress, state->GetCurrentSubMode(), state, m_profile);
    // The round's result is recorded in the same update that requests phase 3, before the request
    // is made.
    if (next == kSubModeGameEnd)
        OnRoundEnd();
    // A -1 from AdvanceSoloLevel, e.g. after phase 3 finishes, leaves the sub-mode unchanged.
    if (next >= 0)
        state->RequestSubMode(next, false);
}

void SoloHandler::OnRoundEnd()
{
    if (m_player)
        RecordSoloLevelEnd(m_profile, *m_player, GameState::Instance()->GetCategory(), m_progress.level);
    // The save is requested even without a player, when nothing was recorded.
    RequestProfileSave(); // the level's result and stars are kept at once
}
