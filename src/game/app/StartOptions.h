// The command line's start in one game: "startgame=<id>" goes straight into game <id> (2 the IQ test,
// 3..29 the mini-games) without the front end, and "seed=<n>" seeds the game's random draws, so that a run
// shows the same questions each time.
#pragma once

#include <cstdint>

// Both generators' seeds made from n: nearby numbers still start far apart.
void SeedGameRandom(uint32_t n);
// Reads "startgame" and "seed" from the command line; call before the debug settings are applied. A
// start game outside the ids is refused with a log line and the run starts as usual.
void ApplyStartOptions();
