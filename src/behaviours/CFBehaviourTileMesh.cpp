// The tile mesh: activating and deactivating its tiles with the node.
#include "behaviours/CFBehaviourTileMesh.h"

#include <new>

#include "kernel/qkMemory.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"

CFBehaviourTileMesh::CFBehaviourTileMesh(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_TILE_MESH) {}

CFBehaviourTileMesh::~CFBehaviourTileMesh()
{
    for (int32_t i = 0; i < tileCount; ++i)
    {
        if (tiles[i].cls)
            tiles[i].cls->Release();
        delete tiles[i].object;
    }
    delete[] tiles;
    for (int32_t i = 0; i < secondCount; ++i)
        qkFree(secondPairs[i * 2 + 1]);
    qkFree(secondPairs);
}

bool CFBehaviourTileMesh::AddTile(TileObject* object, CFEntityClass* cls)
{
    auto* grown = new (std::nothrow) TileMeshTile[size_t(tileCount) + 1];
    if (!grown)
        return false;
    for (int32_t i = 0; i < tileCount; ++i)
        grown[i] = tiles[i];
    grown[tileCount] = {object, cls};
    if (cls)
        cls->AddRef();
    delete[] tiles;
    tiles = grown;
    ++tileCount;
    return true;
}

void CFBehaviourTileMesh::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviour::Activate(world, a, b);
    if (tileCount <= 0)
        return;
    sharedClass = nullptr;
    if (world && tiles[0].object)
    {
        // The registry's reference is given back at once: the class lives on in the registry.
        sharedClass = world->entityClasses.GetShared(tiles[0].object->ClassKey());
        if (sharedClass)
            sharedClass->Release();
    }
    activeWorld = world;
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].object)
            tiles[i].object->Activate(sharedClass, world, a, b);
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].cls && !(tiles[i].cls->flags & 0x1))
            tiles[i].cls->Activate(world, a, b);
}

void CFBehaviourTileMesh::Deactivate()
{
    CFBehaviour::Deactivate();
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].object)
            tiles[i].object->Deactivate(sharedClass);
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].cls && !(tiles[i].cls->flags & 0x1))
            tiles[i].cls->Deactivate();
    activeWorld = nullptr;
}

ClassFactoryEntry* RegisterTileMeshBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourTileMesh", uint32_t(sizeof(CFBehaviourTileMesh)),
                                  uint32_t(alignof(CFBehaviourTileMesh)), 0,
                                  CreateBehaviourOf<CFBehaviourTileMesh>);
}
