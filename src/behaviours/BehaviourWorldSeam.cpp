// The concrete behaviour classes behind the node layer's seam.
#include "behaviours/BehaviourWorldSeam.h"

#include "behaviours/CFBehaviourSpriteBatches.h"
#include "behaviours/CFStateMachine.h"
#include "world/BehaviourLayerSeam.h"

namespace
{
// Forwards the stream, state count and owning node to the state-machine reader, so the node layer
// can build state machines through the seam without seeing the state-machine class.
CFBehaviour* SeamReadStateMachine(TokenStream* stream, int32_t stateCount, CFWorldNode* node)
{
    return ReadStateMachine(stream, stateCount, node);
}

void SeamStateMachineAttached(CFBehaviour* b)
{
    // Only a state machine carries the unattached mark. Any other behaviour class passes through
    // unchanged.
    if (b->IsA(CFStateMachine::ClassNameHash()))
        static_cast<CFStateMachine*>(b)->smFlags &= ~SM_UNATTACHED;
}

bool SeamIsSpriteBatches(CFBehaviour* b)
{
    return b->IsA(CFBehaviourSpriteBatches::ClassNameHash());
}

// The cast is unchecked, so callers must first confirm the class with SeamIsSpriteBatches.
void SeamSetSpriteBatchesOwner(CFBehaviour* b, CFBehaviour** ownerSlot)
{
    static_cast<CFBehaviourSpriteBatches*>(b)->ownerSlot = ownerSlot;
}

void SeamSetSpriteBatches(CFBehaviour* b, WorldSpriteBatch* batches, int32_t count)
{
    static_cast<CFBehaviourSpriteBatches*>(b)->SetBatches(batches, count);
}
} // namespace

void BehavioursInstallWorldSeam()
{
    // The table starts zero-filled, so any hook not assigned here stays null. The node layer
    // receives the whole table in one install.
    BehaviourLayerSeam seam = {};
    seam.readStateMachine = SeamReadStateMachine;
    seam.stateMachineAttached = SeamStateMachineAttached;
    seam.isSpriteBatches = SeamIsSpriteBatches;
    seam.setSpriteBatchesOwner = SeamSetSpriteBatchesOwner;
    seam.setSpriteBatches = SeamSetSpriteBatches;
    InstallBehaviourLayerSeam(seam);
}
