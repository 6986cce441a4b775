// The controller manager: the controller set, the pad monitor and the game-side events about pads.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class CController;
class CFEntityClass;
class CFWorldNode;
class ControllerMap;
class ControllerSet;
class EventListener;
class PadMonitor;
struct UniversalControllerEntry;

class ControllerManager
{
  public:
    // restrictPad0: restrict pad 0's default controller, allowing digital channels when allowDigital.
    ControllerManager(bool restrictPad0, int32_t allowDigital);
    virtual ~ControllerManager();
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // Reads the maps and universal controllers of the controller properties node, then makes the pad
    // monitor.
    void Setup(CFWorldNode* propertiesNode);
    // The pad's default (0) or mapped (1) controller; null outside 0 to 3.
    CController* GetController(int32_t pad, int32_t which) const;

    ControllerSet* controllerSet = nullptr;
    PadMonitor* padMonitor = nullptr;
    EventListener* listener = nullptr;
};

// Resolves the controller properties' map references (index 0 the default map, then the maps) to map
// objects; installed by the layer that builds the controller behaviour. Null resolves nothing.
using ControllerMapResolver = ControllerMap* (*)(CFWorldNode* propertiesNode, int32_t reference);
void SetControllerMapResolver(ControllerMapResolver resolver);
constexpr int32_t kControllerMapReferences = 4;

// The universal controllers of the running controller manager, for the input side; null before Setup.
PoolVector<UniversalControllerEntry>* GetUniversalControllers();
