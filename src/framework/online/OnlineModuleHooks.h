// The online layer's answers to the front-end and game modules: starting a session's game, ending the
// session when the game is left for a lost user, the page the front end returns to and the online
// manager's told-game-ended mark.
#pragma once

#include <cstdint>

class CUser;

// qOnlineStartGame: the session's game starts (the user is not the online layer's to choose).
void OnlineHookStartGame(CUser* user);
// The session is over: the online layer ends it.
void OnlineHookSessionOver();
// The online page the framework follows, 0 when none.
int32_t OnlineHookReturnPage();
// Clears bit 1 (told the online layer the game ended) of the online manager's flags, when one exists.
void OnlineHookClearLobbyFlag();
