// The sprite batches of a sector record: the batch node made of the world's sprite-batch class, its
// batches and sprites read into the record block the world-settings chunk sized, and the node's
// release when the sector stops.
#include <cstring>

#include "app/ClassFactory.h"
#include "kernel/qkNameHash.h"
#include "world/BehaviourLayerSeam.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/TokenStream.h"
#include "world/WorldFile.h"

namespace
{

// A node with one behaviour of the class, drawable when the class record says so; null (nothing left
// behind) when either cannot be made.
CFWorldNode* SbCreateNodeOfClass(uint32_t classHash)
{
    const ClassFactoryEntry* record = FindBehaviourClass(classHash);
    if (!record)
        return nullptr;
    CFWorldNode* node = CFWorldNode::Create(record->flags != 0);
    if (!node)
        return nullptr;
    CFBehaviour* made = CreateBehaviour(classHash, node, "Unknown", nullptr, nullptr);
    if (!made)
    {
        node->Release();
        return nullptr;
    }
    node->AddBehaviour(made);
    return node;
}

bool SbStop(CFMode_World* w, const char* reason)
{
    w->StopWorldFile("sector", reason);
    return false;
}

} // namespace

bool ReadSectorSpriteBatches(CFMode_World* w, TokenStream* s, Sector* sector, int32_t count)
{
    WorldFileState& f = w->fileState;
    if (count == 0)
        return true;
    // The batches and their sprites come out of the block the settings sized, never past it.
    if (count < 0 || !f.batches || count > f.recordCounts[2] - f.batchesUsed)
        return SbStop(w, "more sprite batches than the settings sized");
    if (sector->spriteBatches)
        return SbStop(w, "second sprite-batch node for one sector");
    const BehaviourLayerSeam& seam = GetBehaviourLayerSeam();
    const bool seamReady = seam.isSpriteBatches && seam.setSpriteBatchesOwner && seam.setSpriteBatches;
    CFWorldNode* node = seamReady ? SbCreateNodeOfClass(qkNameHash(w->spriteBatchClass)) : nullptr;
    CFBehaviour* found = node ? node->FirstBehaviourOfKind(BK_SPRITE_BATCHES) : nullptr;
    if (!found || !seam.isSpriteBatches(found))
    {
        if (node)
        {
            // The behaviour goes with the node: nothing else holds it.
            if (found)
            {
                node->Behaviours().RemoveBehaviour(found);
                delete found;
            }
            node->Release();
        }
        s->flags |= TOKEN_NODES_INCOMPLETE;
        return SbStop(w, "sprite-batch node could not be created");
    }
    CFBehaviour* batches = found;
    node->NameHash() = qkStrCrc32("SPR", sector->nameHash);
    node->StateFlags() |= NODE_STATE_DRIVEN;
    node->GetDrawRecord(true);
    sector->spriteBatches = batches;
    seam.setSpriteBatchesOwner(batches, &sector->spriteBatches);
    WorldSpriteBatch* first = f.batches + f.batchesUsed;
    // The node is the sector's from here, so a stopped read releases it with the sector.
    node->SetSector(sector);
    for (int32_t i = 0; i < count; ++i)
    {
        WorldSpriteBatch& b = f.batches[f.batchesUsed];
        b.spriteCount = s->ReadInt();
        b.textureHash = s->ReadHex();
        b.packageKey = b.textureHash ? s->ReadInt() : 0;
        b.blendMode = s->ReadInt();
        b.texture = nullptr;
        if (s->Failed())
            return SbStop(w, "sprite batch damaged");
        if (b.spriteCount < 0 || b.spriteCount > f.recordCounts[1] - f.spritesUsed)
        {
            b.spriteCount = 0;
            return SbStop(w, "more sprites than the settings sized");
        }
        b.sprites = f.sprites + f.spritesUsed;
        ++f.batchesUsed;
        seam.setSpriteBatches(batches, first, i + 1); // only batches begun are seen
        for (int32_t k = 0; k < b.spriteCount; ++k)
        {
            WorldSprite& sp = b.sprites[k];
            for (int c = 0; c < 3; ++c)
                sp.position[c] = s->ReadFloat();
            sp.position[3] = 1.0f;
            sp.width = s->ReadFloat();
            sp.height = s->ReadFloat();
            sp.sizeFactor = s->ReadFloat();
            sp.flipU = s->ReadByte();
            sp.flipV = s->ReadByte();
            for (uint8_t& c : sp.colour)
                c = s->ReadByte();
            sp.depthBias = s->ReadFloat();
            sp.hash = s->ReadHex();
            if (s->Failed())
                return SbStop(w, "sprite record damaged");
            ++f.spritesUsed;
        }
    }
    node->UpdateBounds();
    return true;
}

void ReleaseSectorSpriteBatches(Sector* sector)
{
    if (!sector || !sector->spriteBatches)
        return;
    CFBehaviour* b = sector->spriteBatches;
    sector->spriteBatches = nullptr;
    CFWorldNode* node = b->node;
    if (node && node->IsValid())
    {
        if (Sector* own = node->NodeSector())
            own->RemoveFromKindList(b);
        node->Behaviours().RemoveBehaviour(b);
        node->Release();
    }
    delete b;
}

void ReleaseWorldSpriteBatches(CFMode_World* world)
{
    for (WorldSectorCell* c = world ? world->sectorHead : nullptr; c; c = c->next)
        ReleaseSectorSpriteBatches(c->sector);
}
