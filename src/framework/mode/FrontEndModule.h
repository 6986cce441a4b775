// The front-end module: created by the FrontEnd mode, it starts the game when the front end asks for it
// (the transition chosen by the kind of game), runs the exit to the system through its system
// messages, follows the screen transition and opens the front end's return page once it is shown.
#pragma once

#include <cstdint>

#include "framework/mode/FrameworkManager.h"

class CUser;
class EventListener;
class FrameworkEvent;

enum : int32_t
{
    FRONTEND_COVERED = 0,
    FRONTEND_UNCOVERED = 1,
    FRONTEND_SHOWN = 2,
    FRONTEND_LEAVING = 3,
};

enum : uint8_t
{
    FRONTEND_EXIT_WAITS = 0x2, // an exit to the system waits for its confirmation
    FRONTEND_REPORTED = 0x4,   // a report was requested
};

constexpr int32_t kFrontEndMessageLimit = 10;
constexpr int32_t kFrontEndHomePage = 2;

class FrontEndModule : public FrameworkManager
{
  public:
    explicit FrontEndModule(CFMode* owner);
    // Withdraws both listeners (ManagerDestroyed follows from the base).
    ~FrontEndModule() override;

    // Reads the three transitions of the FrontEnd mode's settings and joins the channels.
    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;

    void StartGame(CUser* user);
    void OpenReturnPage();

    int32_t state = FRONTEND_COVERED;
    uint8_t flags = 0;
    int32_t messages[kFrontEndMessageLimit] = {};
    int32_t messageCount = 0;
    int32_t messageCursor = 0;
    int32_t exitReason = 0;
    EventListener* ownListener = nullptr;   // FrontEndChannel
    EventListener* otherListener = nullptr; // online, user, framework, dialog, transition channels
    int32_t pendingPage = 0;
    int32_t singlePlayerTransition = 7;
    int32_t multiPlayerTransition = 7;
    int32_t onlineTransition = 8;

  private:
    void SetState(int32_t newState);
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

// The module while it exists, else null.
FrontEndModule* GetFrontEndModule();
// Creates the module for the FrontEnd mode when none exists and the main menus do (pool 3), initialises
// it and hands the mode's sectors to the main menus when its settings ask for it. True when made now.
bool StartFrontEndModule(CFMode_World* frontEndMode, Sector* mainSector);
void DestroyFrontEndModule();
