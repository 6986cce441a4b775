// The hook table of the world system.
#include "registry/WorldSystemHooks.h"

namespace
{
WorldSystemHooks sHooks = {};

template <class F> void Take(F& target, F source)
{
    if (source)
        target = source;
}
} // namespace

void InstallWorldSystemHooks(const WorldSystemHooks& h)
{
    Take(sHooks.collisionPoolsInit, h.collisionPoolsInit);
    Take(sHooks.worldNodePoolInit, h.worldNodePoolInit);
    Take(sHooks.worldNodePoolShutdown, h.worldNodePoolShutdown);
    Take(sHooks.setupDefaultRenderState, h.setupDefaultRenderState);
    Take(sHooks.releaseWorldLock, h.releaseWorldLock);
    Take(sHooks.fillBehaviourKindHashes, h.fillBehaviourKindHashes);
    Take(sHooks.createEntityClass, h.createEntityClass);
    Take(sHooks.setEntityClassFlags, h.setEntityClassFlags);
    Take(sHooks.setEntityClassHash, h.setEntityClassHash);
    Take(sHooks.addRefEntityClass, h.addRefEntityClass);
    Take(sHooks.releaseEntityClass, h.releaseEntityClass);
    Take(sHooks.releaseStereoscopy, h.releaseStereoscopy);
    Take(sHooks.runActionListImmediately, h.runActionListImmediately);
}

void ResetWorldSystemHooks()
{
    sHooks = WorldSystemHooks{};
}

const WorldSystemHooks& GetWorldSystemHooks()
{
    return sHooks;
}
