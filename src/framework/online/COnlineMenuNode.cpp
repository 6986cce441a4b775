// The online node base and the node-data readers the online nodes share.
#include "framework/online/COnlineMenuNode.h"

#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

COnlineMenuNode::COnlineMenuNode(CFWorldNode* nodeIn) : CFBehaviourRefPoint(nodeIn) {}

void COnlineMenuNode::Initialise(int32_t index)
{
    // The slot is reset each time, so re-initialising with an index out of range leaves the node
    // unbound.
    slotIndex = index;
    slot = nullptr;
    OnlineState* st = qOnlineGetOnlineState();
    // Index 0 and indices from ONLINE_DISPLAY_SLOTS upward bind no slot.
    if (st && index >= 1 && index < ONLINE_DISPLAY_SLOTS)
    {
        slot = &st->displaySlots[index];
        // Marks the slot as having an element; nothing in the node clears this mark.
        slot->bound = 1;
    }
}

void COnlineMenuNode::Show()
{
    shown = true;
}

void COnlineMenuNode::Hide()
{
    shown = false;
    // Hiding also makes the element inactive.
    active = false;
}

int32_t OnlineNodeReferences(CFEntityClass* data, NodeReference** out, int32_t max)
{
    int32_t found = 0;
    if (!data)
        return 0;
    ReflectedParam p{};
    // Walks the parameters in index order and each parameter's elements, keeping only the node
    // references, until max are found; answers how many were found.
    for (uint32_t i = 0; found < max && data->GetParamByIndex(i, &p); ++i)
        for (uint32_t e = 0; found < max && e < p.count; ++e)
            if (NodeReference* r = p.GetNodeReference(e))
                out[found++] = r;
    return found;
}

int32_t OnlineNodeIntegers(CFEntityClass* data, int32_t* out, int32_t max)
{
    int32_t found = 0;
    if (!data)
        return 0;
    ReflectedParam p{};
    for (uint32_t i = 0; found < max && data->GetParamByIndex(i, &p); ++i)
        for (uint32_t e = 0; found < max && e < p.count; ++e)
            if (const void* v = p.ElementOf(ParamKindHash::Int32, e))
                out[found++] = *static_cast<const int32_t*>(v);
    return found;
}

bool OnlineEntityClassIs(CFEntityClass* data, uint32_t classHash)
{
    if (!data)
        return false;
    // A direct match or the class's own IsA is enough; otherwise the type-table parent chain is
    // searched.
    if (data->classHash == classHash || data->IsA(classHash))
        return true;
    // Classes of the type tables: up the parent chain.
    const TypeTableRecord* r = FindTypeRecord(data->classHash);
    // The chain walk stops after 64 steps or at a parent hash of 0.
    for (int32_t steps = 0; r && steps < 64; ++steps)
    {
        if (r->parentHash == classHash)
            return true;
        r = r->parentHash ? FindTypeRecord(r->parentHash) : nullptr;
    }
    return false;
}

void OnlineShowNode(uint32_t handle, bool visible)
{
    uint32_t h = handle;
    if (h == kNullNodeHandle || !CFWorldNode::IsValid(h))
        return;
    // Unpacks the handle as low byte and next byte, as the menu element does.
    CFWorldNode* n = CFWorldNode::FromLink(NodeLink{uint8_t(h & 0xFF), uint8_t((h >> 8) & 0xFF)});
    if (n)
        n->SetVisible(visible, true);
}
