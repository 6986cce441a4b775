// What the game's modes ask of the play flow: start and stop play, the frame's update, the level-ready
// event and input on. The flow installs its operations while it lives; without them the hold is kept
// here and starting play acquires the current game's sector, as the flow's level load does.
#pragma once

class GameComponent;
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
    // The session's IQ test while it is the game of that id; null otherwise.
    GameComponent* (*iqTest)();
};

// Null: back to the stand-in.
void SetGameFlowOps(const GameFlowOps* ops);
// The flow's event queue while the flow lives (the stand-in raises the level-ready event on it); null
// without a flow. Setting it clears the stand-in's hold.
void SetGameFlowQueue(GameEventQueue* queue);
GameEventQueue* GetGameFlowQueue();

void GameFlowStartPlay();
void GameFlowStopPlay();
void GameFlowFrameUpdate();
void GameFlowPostLevelReady();
void GameFlowSetPlayInput(bool on);
void GameFlowSetHold(bool held);
bool GameFlowIsHeld();
// Null without the flow.
GameComponent* GameFlowIqTest();
