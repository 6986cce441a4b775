// The game module: created by the Game mode, it follows the screen transition to announce the game's
// states, freezes and thaws the game worlds, leaves the game back to the front end and owns the pause
// menu controller.
#pragma once

#include <cstdint>

#include "framework/mode/FrameworkManager.h"

class CFMode;
class EventListener;
class FrameworkEvent;
class PauseMenuController;

enum : int32_t
{
    GAME_COVERED = 0,
    GAME_UNCOVERED = 1,
    GAME_SHOWN = 2,
    GAME_LEAVING = 3,
};

enum : uint8_t
{
    GAME_LEAVING_FOR_FRONT_END = 0x1,
    GAME_LEFT_FOR_LOST_USER = 0x4,
    GAME_LOST_USER_PENDING = 0x8,
    GAME_EXIT_PENDING = 0x10,
};

class GameModule : public FrameworkManager
{
  public:
    explicit GameModule(CFMode* owner);
    // Destroys the pause menu controller and withdraws both listeners.
    ~GameModule() override;

    // Reads the back-to-front-end transition and joins the channels.
    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;
    // The pause menu controller's update.
    void Update() override;

    // exitValue 1 tells the game it leaves for the menus.
    void Leave(int32_t exitValue);
    void SetState(int32_t newState);

    int32_t state = GAME_COVERED;
    uint8_t flags = 0;
    EventListener* ownListener = nullptr;   // GameChannel
    EventListener* otherListener = nullptr; // user, framework and transition channels
    CFMode* gameLevel = nullptr;
    PauseMenuController* pauseMenu = nullptr;
    bool runsWithoutUsers = false; // no user was listed when the module was made
    int32_t frontEndTransition = 5;

  private:
    // At once in the game state or without a running transition; else held until it uncovers.
    void LeaveOrHold(uint8_t pendingBit, bool lostUser);
    void LeaveForLostUser();
    void SetWorldsFrozen(bool frozen);
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

// The module while it exists, else null.
GameModule* GetGameModule();
// Creates the module for the Game mode (pool 4), replacing any previous one, initialises it and hands
// the mode's sectors to the main menus when its settings ask for it.
void StartGameModule(CFMode_World* gameMode, Sector* mainSector);
void DestroyGameModule();
