// The hook table of the world system.
#include "registry/WorldSystemHooks.h"

#include "registry/HookSlot.h"

namespace
{
// Every hook starts null, so each hook step is skipped until InstallWorldSystemHooks supplies it.
WorldSystemHooks sHooks = {};
} // namespace

// Each field goes to TakeHook by name. A field added to WorldSystemHooks needs its own line here,
// or installing never changes it.
void InstallWorldSystemHooks(const WorldSystemHooks& h)
{
    TakeHook(sHooks.collisionPoolsInit, h.collisionPoolsInit);
    TakeHook(sHooks.worldNodePoolInit, h.worldNodePoolInit);
    TakeHook(sHooks.worldNodePoolShutdown, h.worldNodePoolShutdown);
    TakeHook(sHooks.setupDefaultRenderState, h.setupDefaultRenderState);
    TakeHook(sHooks.releaseWorldLock, h.releaseWorldLock);
    TakeHook(sHooks.fillBehaviourKindHashes, h.fillBehaviourKindHashes);
    TakeHook(sHooks.createEntityClass, h.createEntityClass);
    TakeHook(sHooks.setEntityClassFlags, h.setEntityClassFlags);
    TakeHook(sHooks.setEntityClassHash, h.setEntityClassHash);
    TakeHook(sHooks.addRefEntityClass, h.addRefEntityClass);
    TakeHook(sHooks.releaseEntityClass, h.releaseEntityClass);
    TakeHook(sHooks.releaseStereoscopy, h.releaseStereoscopy);
    TakeHook(sHooks.runActionListImmediately, h.runActionListImmediately);
}

void ResetWorldSystemHooks()
{
    // Value-initialising the struct nulls every hook at once.
    sHooks = WorldSystemHooks{};
}

const WorldSystemHooks& GetWorldSystemHooks()
{
    return sHooks;
}
