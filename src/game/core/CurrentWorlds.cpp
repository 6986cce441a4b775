// The game's current and results worlds.
#include "game/core/CurrentWorlds.h"

#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

namespace
{
// Plain pointers with no ownership or locking; they hold whatever was last passed to the setters.
CFMode_World* g_currentWorld = nullptr;
CFMode_World* g_resultsWorld = nullptr;

// A node that is found but reports not valid counts as absent. This lets FindGameNode fall through
// to the results world.
CFWorldNode* FindIn(CFMode_World* world, const char* name)
{
    if (!world || !name)
        return nullptr;
    CFWorldNode* node = world->FindNodeByName(name, 0);
    return node && node->IsValid() ? node : nullptr;
}
} // namespace

void SetCurrentWorld(CFMode_World* world)
{
    g_currentWorld = world;
}

CFMode_World* GetCurrentWorld()
{
    return g_currentWorld;
}

void SetResultsWorld(CFMode_World* world)
{
    g_resultsWorld = world;
}

CFMode_World* GetResultsWorld()
{
    return g_resultsWorld;
}

// The current world is tried first, so a name found in both worlds resolves to the current world's
// node.
CFWorldNode* FindGameNode(const char* name)
{
    if (CFWorldNode* node = FindIn(g_currentWorld, name))
        return node;
    return FindIn(g_resultsWorld, name);
}

CFWorldNode* FindCurrentWorldNode(const char* name)
{
    return FindIn(g_currentWorld, name);
}

// A null node, or a node with no world, gives null without touching any sector.
Sector* GetMainSectorOf(CFWorldNode* node)
{
    CFMode_World* world = node ? node->World() : nullptr;
    return world ? world->mainSector : nullptr;
}
