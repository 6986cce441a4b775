// The game state made ready for play and let go again: what the flow's start and end do around the
// state's own reset and teardown.
#pragma once

class GameEventQueue;
class GameState;

// Reset over the queue, four new players (the first reads input 0), the language's GAME and TRC texts
// from the engine language at this moment, and the question generators' word and number caches.
void StartGameState(GameState& state, GameEventQueue* eventQueue);
// Releases the word caches, then the state's teardown (the profile record forgotten, the players deleted).
void EndGameState(GameState& state);
