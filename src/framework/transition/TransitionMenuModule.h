// The host of the "Transition Menus": the transition module of the Transition mode. It runs the
// transitions of the mode's world through its transition queue and owns the menu system the
// transitions' pages live on, with a channel of its own.
#pragma once

#include <cstdint>

#include "framework/mode/FrameworkManager.h"
#include "framework/transition/TransitionQueue.h"

class EventChannel;
class EventListener;
class FrameworkEvent;
class MenuSystem;

namespace tarsktech::framework::transition
{
class CTransition;
}

class TransitionMenuModule : public FrameworkManager
{
  public:
    explicit TransitionMenuModule(CFMode* owner);
    // The menu system, the listener, the own channel and the transition list go.
    ~TransitionMenuModule() override;

    // Nothing without sectors; else the main sector's transitions, their set-up, the listener, the
    // own channel and the menu system.
    void Initialise(Sector* mainSector, const FrameworkSectors& sectors) override;
    // The active transition, then the menu system with the local users.
    void Update() override;
    void DestroyMenuSystem();

    TransitionQueue queue;
    MenuSystem* menuSystem = nullptr;
    EventChannel* channel = nullptr;
    EventListener* listener = nullptr;

  private:
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

// The module while it exists, else null.
TransitionMenuModule* GetTransitionMenuModule();

// The transitions of a sector (nodes of "Framework_Transition" or a derived class), in node order.
int32_t CollectTransitions(Sector* sector, tarsktech::framework::transition::CTransition** out,
                           int32_t capacity);

// Installs the module on the Transition mode's hooks.
void InstallTransitionMenuModule();
