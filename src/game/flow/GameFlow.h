// The play flow's life: the global mode makes it (the event queue, the game event controller and its
// flow operations) and ends it.
#pragma once

class GameEventController;

// The global mode's game flow: the event queue and the game event controller, installed with its flow
// operations, then StartGame. Destroying it stops play, shuts the play-mode controller down, tears the
// state down and frees the controller and the queue.
void CreateGameFlow();
void DestroyGameFlow();
// The game start on the new controller: the play-mode controller as its play control and, through the
// game input service's link, initialised over the queue and the music chooser (handlers, play objects,
// session); the state reset over the queue with the first profile record; one player, play mode 6,
// category 3, level 0, game 3 unless a test run chose another (StartGameChoice.h).
void StartGame(GameEventController* controller);
