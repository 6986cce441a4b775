// The base of the online node behaviours (kind 31): a node bound to one display slot of the online state.
#pragma once

#include "behaviours/CFBehaviourRefPoint.h"
#include "online/qOnlineSession.h"

#include <cstdint>

class CFEntityClass;
struct NodeReference;

class COnlineMenuNode : public CFBehaviourRefPoint
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourRefPoint, "COnlineMenuNode")

  public:
    explicit COnlineMenuNode(CFWorldNode* node);

    // Binds the slot of the attached state record (1 to 22; anything else binds none).
    virtual void Initialise(int32_t slotIndex);
    virtual void Show();
    virtual void Hide();
    // The per-frame work of a bound element.
    virtual void ElementUpdate() {}
    virtual void ClearClones() {}
    // The active element's button refresh and input (the menu element does both).
    virtual void RefreshButtons() {}
    virtual void HandleInput() {}

    OnlineDisplaySlot* slot = nullptr;
    bool shown = false;
    bool active = false;
    int32_t slotIndex = 0;
    const char16_t* text = nullptr;
    int32_t direction = 0;
};

// The node's data: its node references in declaration order (at most max), and its 32-bit integers.
int32_t OnlineNodeReferences(CFEntityClass* data, NodeReference** out, int32_t max);
int32_t OnlineNodeIntegers(CFEntityClass* data, int32_t* out, int32_t max);
// True when the class is the named one or derives from it.
bool OnlineEntityClassIs(CFEntityClass* data, uint32_t classHash);
// Shows or hides a node by handle (nothing when it is gone).
void OnlineShowNode(uint32_t handle, bool visible);
