// The reference-point behaviour and its registration.
#include "behaviours/CFBehaviourRefPoint.h"

#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

// The behaviour is created with kind BK_REF_POINT; the base class does all of its other set-up.
CFBehaviourRefPoint::CFBehaviourRefPoint(CFWorldNode* node) : CFBehaviour(node, BK_REF_POINT) {}

void CFBehaviourRefPoint::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // Only stage 0 of an exact CFBehaviourRefPoint on a valid node goes further. A derived class
    // has a different class hash, so it keeps the base set-up.
    if (stage != 0 || classHash != ClassNameHash() || !node || !node->IsValid())
        return;
    BehaviourBlock& chain = node->Behaviours();
    // The point must be its node's only behaviour: first in the chain, with nothing after it.
    if (chain.GetAt(0) != this || chain.GetAt(1))
        return;
    if (node->StateFlags() & NODE_STATE_TIMER_RUNNING)
        return;
    constexpr uint32_t kRpAllPhases = 0x3F;
    // Clears all six low phase bits, so the world runs none of this behaviour's phases.
    SetPhaseFlags(0, kRpAllPhases, true);
    node->SetEnabled(node->data->attachment[node->slot] != nullptr, false);
    node->SetVisible(false, false);
}

ClassFactoryEntry* RegisterRefPointBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourRefPoint", uint32_t(sizeof(CFBehaviourRefPoint)),
                                  uint32_t(alignof(CFBehaviourRefPoint)), 1,
                                  CreateBehaviourOf<CFBehaviourRefPoint>);
}
