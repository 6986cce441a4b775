// The node-pool hooks' store.
#include "world/NodePoolHooks.h"

namespace
{
// The one store that GetNodePoolHooks hands out. Value-initialisation leaves every hook null until
// something is installed.
NodePoolHooks sPoolHooks{};

// Copies a hook only when it is non-null, so a partial set replaces just the hooks it names and
// keeps the others.
template <class F> void Take(F& slot, F value)
{
    if (value)
        slot = value;
}
} // namespace

void InstallNodePoolHooks(const NodePoolHooks& h)
{
    Take(sPoolHooks.createNodePool, h.createNodePool);
    Take(sPoolHooks.createReplicaLink, h.createReplicaLink);
    Take(sPoolHooks.initialisePool, h.initialisePool);
    Take(sPoolHooks.fetchFromPool, h.fetchFromPool);
    Take(sPoolHooks.setPooledState, h.setPooledState);
    Take(sPoolHooks.poolVisibility, h.poolVisibility);
    Take(sPoolHooks.poolParts, h.poolParts);
    Take(sPoolHooks.setLinkHidden, h.setLinkHidden);
    Take(sPoolHooks.effectForEver, h.effectForEver);
    Take(sPoolHooks.setPoolMember, h.setPoolMember);
    Take(sPoolHooks.recyclePool, h.recyclePool);
}

void ResetNodePoolHooks()
{
    // Assigning a fresh value-initialised struct clears every hook at once, including those kept
    // from earlier partial installs.
    sPoolHooks = NodePoolHooks{};
}

const NodePoolHooks& GetNodePoolHooks()
{
    return sPoolHooks;
}
