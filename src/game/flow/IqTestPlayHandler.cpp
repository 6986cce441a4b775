// The IQ-test play handler.
#include "game/flow/IqTestPlayHandler.h"

#include "game/core/GameNames.h"
#include "game/flow/GameSession.h"
#include "game/core/GameState.h"
#include "game/flow/SoloLevelFlow.h"
#include "game/flow/LevelPhase.h"

namespace
{
// Looked up on each call through the game state's current sub-mode, so after a switch it returns
// the new phase.
LevelPhase* IqCurrentPhase()
{
    GameSession* session = GameSession::Instance();
    return session ? session->GetSubMode(-1) : nullptr;
}
} // namespace

IqTestPlayHandler::IqTestPlayHandler()
{
    m_playModeId = kPlayMode;
}

void IqTestPlayHandler::Start()
{
    GameState* state = GameState::Instance();
    state->SetCurrentGameId(kGameIdIqTest);
    // The request comes before the look-up, so the phase entered is the one the game state reports
    // as current after it.
    state->RequestSubMode(kSubModeLevelLoad, true);
    if (LevelPhase* phase = IqCurrentPhase())
        phase->Enter();
}

void IqTestPlayHandler::Update(float dt)
{
    // The switch comes first, so the update reaches the phase that is current afterwards; the
    // phase's finished result is ignored.
    SwitchSubMode();
    if (LevelPhase* phase = IqCurrentPhase())
        phase->Update(dt);
}
