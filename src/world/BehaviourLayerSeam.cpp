// The installed behaviour-layer seam.
#include "world/BehaviourLayerSeam.h"

namespace
{
// Zero-initialised, so each entry point stays null until an install supplies it.
BehaviourLayerSeam sSeam = {};

// A null field in a later install leaves the earlier pointer in place, so an installed field is
// never cleared back to null.
template <class F> void TakeSeamField(F& field, F given)
{
    if (given)
        field = given;
}
} // namespace

void InstallBehaviourLayerSeam(const BehaviourLayerSeam& seam)
{
    TakeSeamField(sSeam.readStateMachine, seam.readStateMachine);
    TakeSeamField(sSeam.stateMachineAttached, seam.stateMachineAttached);
    TakeSeamField(sSeam.isSpriteBatches, seam.isSpriteBatches);
    TakeSeamField(sSeam.setSpriteBatchesOwner, seam.setSpriteBatchesOwner);
    TakeSeamField(sSeam.setSpriteBatches, seam.setSpriteBatches);
}

const BehaviourLayerSeam& GetBehaviourLayerSeam()
{
    return sSeam;
}
