// What the game's modes ask of the play flow: start and stop play, the frame's update, the level-ready
// event and input on. The flow installs its operations while it lives; without them the hold is kept
// here and starting play acquires the current game's sector, as the flow's level load does.
#pragma once

class GameEventController;
class GameEventQueue;

struct GameFlowOps
{
    void (*startPlay)();
    void (*stopPlay)();
    void (*frameUpdate)();
    void (*postLevelReady)();
    void (*setPlayInput)(bool on);
    void (*setHold)(bool held);
    bool (*isHeld)();
};

// Null: back to the stand-in.
void SetGameFlowOps(const GameFlowOps* ops);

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
// The flow's event queue while the flow lives.
GameEventQueue* GetGameFlowQueue();

void GameFlowStartPlay();
void GameFlowStopPlay();
void GameFlowFrameUpdate();
void GameFlowPostLevelReady();
void GameFlowSetPlayInput(bool on);
void GameFlowSetHold(bool held);
bool GameFlowIsHeld();
