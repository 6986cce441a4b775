// A controller behaviour whose input map is bound to every pad at once: the framework's controller maps.
#pragma once

#include "behaviours/CFBehaviourController.h"

class ControllerMap;
class CFWorldNode;

class AllPadsInOne : public CFBehaviourController
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourController, "AllPadsInOne")

  public:
    explicit AllPadsInOne(CFWorldNode* node) : CFBehaviourController(node) {}

    uint32_t AdjustPadCode(uint32_t) override { return kAllPadsCode; }
    int32_t AdjustPerPad(int32_t) override { return 0; }
};

// Registers the class and gives the boot states their any-button test.
ClassFactoryEntry* RegisterAllPadsInOneClass();

// The boot screens' any-button test: a fresh press on any of the first 16 channels of any pad.
constexpr int32_t kAnyButtonChannels = 16;
bool ControllerAnyButton(CFBehaviour* controller);

// The controller map a "Framework_Controller_Properties" node names: reference 0 is "SystemController"
// (the default map), 1 to 4 the maps. Null when the reference names no node with a controller behaviour.
ControllerMap* ResolveBehaviourControllerMap(CFWorldNode* propertiesNode, int32_t reference);
