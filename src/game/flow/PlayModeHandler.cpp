// The play-mode handler base.
#include "game/flow/PlayModeHandler.h"

#include "game/flow/GameSession.h"
#include "game/core/GameState.h"
#include "game/flow/LevelPhase.h"

namespace
{
LevelPhase* CurrentPhase()
{
    GameSession* session = GameSession::Instance();
    // The session answers the phase for -1, which every call here treats as the current one;
    // without a session there is no phase.
    return session ? session->GetSubMode(-1) : nullptr;
}
} // namespace

void PlayModeHandler::Stop()
{
    if (LevelPhase* phase = CurrentPhase())
        phase->Exit();
}

void PlayModeHandler::ResetRound()
{
    if (LevelPhase* phase = CurrentPhase())
        phase->Reset();
}

void PlayModeHandler::StopRound()
{
    if (LevelPhase* phase = CurrentPhase())
        phase->Stop();
}

void PlayModeHandler::HandleInput()
{
    if (LevelPhase* phase = CurrentPhase())
        phase->HandleInput();
}

void PlayModeHandler::Draw()
{
    if (LevelPhase* phase = CurrentPhase())
        phase->Draw();
}

int32_t PlayModeHandler::SwitchSubMode()
{
    GameState* state = GameState::Instance();
    if (state->GetRequestedSubMode() == -1)
        return -1;
    if (LevelPhase* phase = CurrentPhase())
    {
        // The old phase is stopped before it exits, and the state advances only after both, so the
        // current phase changes between the two blocks.
        phase->Stop();
        phase->Exit();
    }
    state->AdvanceSubMode();
    if (LevelPhase* phase = CurrentPhase())
    {
        phase->Enter();
        phase->Reset();
    }
    return state->GetCurrentSubMode();
}

void PlayModeHandler::Update(float dt)
{
    // Runs before the phase update, so a request made by the previous update is switched to now.
    SwitchSubMode();
    LevelPhase* phase = CurrentPhase();
    if (!phase || !phase->Update(dt))
        return;
    GameState* state = GameState::Instance();
    const int32_t current = state->GetCurrentSubMode();
    // Only phases 0, 1 and 2 move on, e.g. a finished 2 requests 3; a finished 3 requests nothing.
    if (current >= 0 && current <= 2)
        state->RequestSubMode(current + 1, false);
}
