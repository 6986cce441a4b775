// The IQ-test play handler.
#include "game/IqTestPlayHandler.h"

#include "game/GameNames.h"
#include "game/GameSession.h"
#include "game/GameState.h"
#include "game/SoloLevelFlow.h"
#include "game/play/LevelPhase.h"

namespace
{
// The session's current sub-mode phase, looked up afresh on each call; null when there is no
// session.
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
    // The level-load sub-mode is requested before the current phase is entered, so Enter runs on
    // whatever phase the session reports after the request.
    state->RequestSubMode(kSubModeLevelLoad, true);
    if (LevelPhase* phase = IqCurrentPhase())
        phase->Enter();
}

void IqTestPlayHandler::Update(float dt)
{
    SwitchSubMode();
    if (LevelPhase* phase = IqCurrentPhase())
        phase->Update(dt);
}
