// What a world keeps besides its sectors and goes with its content: the nodes spawned into it and the
// objects it owns.
#include <cstring>

#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

bool CFMode_World::AddSpawnedNode(CFWorldNode* node)
{
    if (!node || !node->IsValid())
        return false;
    if (spawnedNodeCount == spawnedNodeCapacity)
    {
        const int32_t capacity = spawnedNodeCapacity ? spawnedNodeCapacity * 2 : 16;
        auto* grown = static_cast<uint32_t*>(qkAllocate(sizeof(uint32_t) * size_t(capacity)));
        if (!grown)
        {
            qkLog("CFMode_World::AddSpawnedNode: ERROR - world %s: no memory for %d spawned nodes\n",
                  worldName, int(capacity));
            return false;
        }
        if (spawnedNodeCount)
            memcpy(grown, spawnedNodes, sizeof(uint32_t) * size_t(spawnedNodeCount));
        qkFree(spawnedNodes);
        spawnedNodes = grown;
        spawnedNodeCapacity = capacity;
    }
    spawnedNodes[spawnedNodeCount++] = node->Handle();
    return true;
}

void CFMode_World::DestroySpawnedNodes()
{
    // Handles, not pointers: a spawned node destroyed meanwhile is passed over.
    while (spawnedNodeCount > 0)
    {
        uint32_t handle = spawnedNodes[--spawnedNodeCount];
        if (!CFWorldNode::IsValid(handle))
            continue;
        CFWorldNode* node = CFWorldNode::FromLink({uint8_t(handle), uint8_t(handle >> 8)});
        if (!node)
            continue;
        ForgetPendingDelete(node);
        node->Unlink();
        node->Destroy();
    }
    qkFree(spawnedNodes);
    spawnedNodes = nullptr;
    spawnedNodeCapacity = 0;
}

bool CFMode_World::AdoptObject(void* object, void (*destroy)(void* object))
{
    if (!object || !destroy || !ownedObjects || ownedObjectCount >= renderCallbackCount)
        return false;
    ownedObjects[ownedObjectCount++] = {object, destroy};
    return true;
}

void CFMode_World::DestroyOwnedObjects()
{
    // One at a time from the end, so an object whose destruction adopts or destroys others stays safe.
    while (ownedObjectCount > 0)
    {
        const WorldOwnedObject owned = ownedObjects[--ownedObjectCount];
        owned.destroy(owned.object);
    }
}
