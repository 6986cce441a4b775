// Action contexts: node and world found on first use.
#include "behaviours/ActionContext.h"

#include "app/CFMode.h"
#include "world/CFBehaviour.h"
#include "registry/WorldSystem.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

// The node is taken from the behaviour on the first call and kept; it stays null while neither is
// set.
CFWorldNode* ActionContext::GetNode()
{
    if (!node && behaviour)
        node = behaviour->node;
    return node;
}

CFMode_World* ActionContext::GetWorld()
{
    if (world)
        return world;
    CFWorldNode* n = GetNode();
    if (!n)
        return nullptr;
    // The worldOf hook wins when installed; otherwise the active world is used when it is a
    // CFMode_World. A null result is not kept, so the next call tries again.
    if (const WorldNodeHooks& hooks = GetWorldNodeHooks(); hooks.worldOf)
        world = hooks.worldOf(n);
    else
        world = dynamic_cast<CFMode_World*>(GetActiveWorld());
    return world;
}
