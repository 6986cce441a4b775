// The node-reference behaviour and its registration.
#include "behaviours/CFBehaviourNodeRef.h"

#include "behaviours/CFNodeReferencing.h"
#include "world/CFWorldNode.h"

namespace
{
// The update and post-update phases, which this behaviour keeps switched off.
constexpr uint32_t kNrUpdatePhases = NODE_UPDATE | NODE_POST_UPDATE;
}

CFBehaviourNodeRef::CFBehaviourNodeRef(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_NODE_REF)
{
    SetPhaseFlags(0, kNrUpdatePhases);
}

void CFBehaviourNodeRef::Load(TokenStream*)
{
    SetPhaseFlags(0, kNrUpdatePhases);
}

// The held node is handed back through the referencer only when that is a CFNodeReferencing; then
// both links are cut, including the reference's pointer back to this behaviour.
void CFBehaviourNodeRef::OnRemovedFromWorld(CFMode_World*)
{
    CFWorldNode* held = reference ? CFNodeReferencing::HeldNode(*reference) : nullptr;
    if (held && referencer && referencer->IsA(CFNodeReferencing::ClassNameHash()))
        static_cast<CFNodeReferencing*>(referencer)->ReleaseReference(held);
    referenceHandle = kNullNodeHandle;
    referencer = nullptr;
    if (reference)
        reference->source = nullptr;
    reference = nullptr;
}

// A reference wins over the handle; a handle that is no longer valid is reset, so later calls stop
// at once.
CFWorldNode* CFBehaviourNodeRef::GetReferencedNode()
{
    if (reference)
        return CFNodeReferencing::HeldNode(*reference);
    uint32_t handle = referenceHandle;
    if (!CFWorldNode::IsValid(handle))
    {
        referenceHandle = kNullNodeHandle;
        return nullptr;
    }
    // The handle's low byte and next byte form the node link.
    return CFWorldNode::FromLink(NodeLink{uint8_t(handle & 0xFF), uint8_t((handle >> 8) & 0xFF)});
}

void CFBehaviourNodeRef::SetReferencedNode(CFWorldNode* target, CFBehaviour* referencing)
{
    // A missing or invalid target stores the null handle; the referencer is kept only when there
    // is a target.
    referenceHandle = target && target->IsValid() ? target->Handle() : kNullNodeHandle;
    referencer = target ? referencing : nullptr;
}

ClassFactoryEntry* RegisterNodeRefBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourNodeRef", uint32_t(sizeof(CFBehaviourNodeRef)),
                                  uint32_t(alignof(CFBehaviourNodeRef)), 1, CreateBehaviourOf<CFBehaviourNodeRef>);
}
