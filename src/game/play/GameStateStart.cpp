/*
 * Wraps the state's own reset and teardown: start resets, makes the players, then loads texts and
 * word caches; end releases the caches before teardown.
 */
#include "game/play/GameStateStart.h"

#include "game/core/GameState.h"
#include "game/data/GameTextLanguage.h"
#include "game/data/WordDatabases.h"
#include "game/play/GamePlayer.h"

void StartGameState(GameState& state, GameEventQueue* eventQueue)
{
    state.Reset(eventQueue);
    MakeGamePlayers(state);
    GameTextLanguage::Instance()->LoadTexts();
    LoadWordDatabases();
}

void EndGameState(GameState& state)
{
    UnloadWordDatabases();
    state.Teardown();
}
