// What the game's modes ask of the play flow: start and stop play, the frame's update, the level-ready
// event and input on. The flow installs its operations; until then the hold is kept here and starting
// play acquires the current game's sector, as the flow's level load does.
#pragma once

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

// The global mode's game start: the game state reset over the flow's event queue, one player, play
// mode 6, category 3, level 0, game 3. Destroying it tears the state down and frees the queue.
void CreateGameFlow();
void DestroyGameFlow();
// The flow's event queue while the flow lives.
GameEventQueue* GetGameFlowQueue();

void GameFlowStartPlay();
void GameFlowStopPlay();
void GameFlowFrameUpdate();
void GameFlowPostLevelReady();
void GameFlowSetPlayInput(bool on);
void GameFlowSetHold(bool held);
bool GameFlowIsHeld();
