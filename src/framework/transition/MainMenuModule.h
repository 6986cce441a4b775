// The host of the "Main Menus": a framework manager the Menu mode creates on each start. It owns the
// menu system, pauses the game while the menus are open, keeps the option items in step and carries
// the deferred overlay changes of the menus.
#pragma once

#include <cstdint>

#include "framework/mode/FrameworkManager.h"
#include "framework/overlays/MenuDeferredQueue.h"

class EventListener;
class FrameworkEvent;
class MenuSystem;

class MainMenuModule : public FrameworkManager
{
  public:
    explicit MainMenuModule(CFMode* owner);
    // Withdraws the listener, destroys the menu system, empties the deferred queue.
    ~MainMenuModule() override;

    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;
    // The deferred queue, then the menu system with the local users.
    void Update() override;

    // 1 pauses (only in the game state with no online session), else unpauses; a repeat changes nothing.
    void SetGamePaused(int32_t request);
    void RefreshOptionItems();
    void RefreshValueItems();
    void DestroyMenuSystem();

    MenuSystem* menuSystem = nullptr;
    EventListener* listener = nullptr;
    uint8_t pauseState = 0;
    MenuDeferredQueue deferredRequests;

  private:
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

// The module while it exists, else null.
MainMenuModule* GetMainMenuModule();
// Creates the module for the Menu mode (replacing and destroying the previous one) and initialises it.
void StartMainMenuModule(CFMode_World* menuMode, Sector* mainSector);
void DestroyMainMenuModule();
// Installs the module on the Menu mode's hooks.
void InstallMainMenuModule();
