// The game a run starts in, chosen before the start-up reaches the game (the startgame= option, or a
// test's in-process run): the game's start takes it in place of its own first game.
#pragma once

#include <cstdint>

struct StartGameChoice
{
    int32_t gameId;
    int32_t playMode;
};

// Ids 3..29 start in play mode 6, id 2 (the IQ test) in play mode 4; any other id is refused (false,
// logged) and leaves the choice as it was.
bool ChooseStartGame(int32_t gameId);
// Back to the game's own start.
void ClearStartGameChoice();
// The chosen game and its play mode; false when none is chosen.
bool GetStartGameChoice(StartGameChoice* choice);
