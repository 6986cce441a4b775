// The tile mesh: activating and deactivating its tiles with the node.
#include "behaviours/CFBehaviourTileMesh.h"

#include <cstdint>
#include <new>

#include "behaviours/ItemClassRecords.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/EntityClassRecord.h"
#include "world/TokenStream.h"

namespace
{
// Logs one line with the node's name hash (0 without node data). Load state 2 then makes TmBroken
// report failure to every later check.
void TmStop(CFBehaviourTileMesh* b, TokenStream* s, const char* reason)
{
    qkLog("CFBehaviourTileMesh::Load: ERROR - node %08x: %s\n", b->node && b->node->data ? b->node->NameHash() : 0u,
          reason);
    s->loadState = 2;
}

bool TmBroken(TokenStream* s)
{
    return s->Failed() || s->loadState == 2;
}

// A count that cannot fit in what is left of the data.
bool TmBeyond(TokenStream* s, int32_t count)
{
    // A count is rejected when it is negative or larger than the bytes left: 500 with 200 bytes
    // left stops the load, while 150 passes.
    return count < 0 || size_t(count) > s->BytesLeft();
}

// One tile's stored object values: no tile object class exists, so its values are passed over; without
// a template and outside skip mode nothing is stored.
bool TmSkipObjectValues(TokenStream* s, const ItemClassTemplate& templ)
{
    // With no template class and no skip mode, the record stores no values for the tile, so
    // nothing is read.
    if (!templ.cls && !templ.skipMode)
        return true;
    // Two hex words are read and dropped, then the count of value tokens, which are skipped one at
    // a time.
    s->ReadHex();
    s->ReadHex(); // layout
    const int32_t count = s->ReadInt();
    if (TmBroken(s) || TmBeyond(s, count))
        return false;
    for (int32_t i = 0; i < count && !TmBroken(s); ++i)
        s->Skip();
    return !TmBroken(s);
}
} // namespace

CFBehaviourTileMesh::CFBehaviourTileMesh(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_TILE_MESH) {}

CFBehaviourTileMesh::~CFBehaviourTileMesh()
{
    // Each tile's class is released rather than deleted, since it holds one counted reference
    // taken in AddTile. The objects are owned and deleted.
    for (int32_t i = 0; i < tileCount; ++i)
    {
        if (tiles[i].cls)
            tiles[i].cls->Release();
        delete tiles[i].object;
    }
    delete[] tiles;
    // Only the secondCount filled pairs are freed. Load counts a pair only after both its words
    // are stored, so a load stopped midway frees no unset slot.
    for (int32_t i = 0; i < secondCount; ++i)
        qkFree(secondPairs[i * 2 + 1]);
    qkFree(secondPairs);
}

void CFBehaviourTileMesh::Load(TokenStream* s)
{
    auto* world = static_cast<CFMode_World*>(s->Owner());
    ItemClassTemplate templ;
    // Every exit after ReadItemTemplate drops the template, so each failing branch pairs
    // DropItemTemplate with TmStop.
    if (!ReadItemTemplate(s, world, &templ))
    {
        DropItemTemplate(&templ);
        return TmStop(this, s, "template class damaged");
    }
    const int32_t count = s->ReadInt();
    if (TmBroken(s) || TmBeyond(s, count))
    {
        DropItemTemplate(&templ);
        return TmStop(this, s, "tile count beyond the data");
    }
    for (int32_t i = 0; i < count; ++i)
    {
        if (!TmSkipObjectValues(s, templ))
        {
            DropItemTemplate(&templ);
            return TmStop(this, s, "tile values damaged");
        }
        // Each tile's class is read as its own record. AddTile takes its own reference, so the
        // reference read here is released whether the add succeeds or fails.
        CFEntityClass* cls = ReadEntityClass(s, world, true, false, nullptr);
        if (TmBroken(s) || !AddTile(nullptr, cls))
        {
            if (cls)
                cls->Release();
            DropItemTemplate(&templ);
            return TmStop(this, s, "tile class damaged");
        }
        if (cls)
            cls->Release(); // the tile holds its own reference
    }
    DropItemTemplate(&templ);

    // Zero groups leave secondPairs null and secondCount 0.
    const int32_t groups = s->ReadInt();
    if (TmBroken(s) || TmBeyond(s, groups))
        return TmStop(this, s, "group count beyond the data");
    if (groups == 0)
        return;
    // Two words per group: three groups allocate six pointers.
    secondPairs = static_cast<void**>(qkAllocate(sizeof(void*) * 2 * size_t(groups)));
    if (!secondPairs)
        return TmStop(this, s, "no memory for the groups");
    for (int32_t g = 0; g < groups; ++g)
    {
        const int32_t members = s->ReadInt();
        if (TmBroken(s) || TmBeyond(s, members))
            return TmStop(this, s, "group size beyond the data");
        auto** list = members ? static_cast<TileMeshTile**>(qkAllocate(sizeof(TileMeshTile*) * size_t(members))) : nullptr;
        if (members && !list)
            return TmStop(this, s, "no memory for a group");
        // The member count is stored as a pointer-sized integer in the first word of the pair.
        secondPairs[g * 2] = reinterpret_cast<void*>(intptr_t(members));
        secondPairs[g * 2 + 1] = list;
        ++secondCount;
        for (int32_t m = 0; m < members; ++m)
        {
            const int32_t index = s->ReadInt();
            if (TmBroken(s) || index < 0 || index >= tileCount)
            {
                list[m] = nullptr;
                return TmStop(this, s, "group names a tile that is not there");
            }
            // Group entries point into the tiles array, so that array must not be regrown through
            // AddTile once the groups are read.
            list[m] = &tiles[index];
        }
    }
}

bool CFBehaviourTileMesh::AddTile(TileObject* object, CFEntityClass* cls)
{
    // The array grows by exactly one per call: with 2 tiles, a 3-slot array is made, the 2 entries
    // are copied and the new one is appended. On allocation failure the old array and count stay
    // as they were and no reference is taken.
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
    // The reset comes first, so a list whose first tile has no object hands null to every object.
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
    // Tile objects are activated before the tile classes, and classes with flag 0x1 set are
    // skipped. Deactivate keeps the same order.
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].cls && !(tiles[i].cls->flags & 0x1))
            tiles[i].cls->Activate(world, a, b);
}

void CFBehaviourTileMesh::Deactivate()
{
    CFBehaviour::Deactivate();
    // Objects get the sharedClass chosen at Activate, so it must stay unchanged while the mesh is
    // active.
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
