// Node references, node collection and the import of another world's sectors.
#include "world/NodeReferences.h"

#include <cstring>
#include <vector>

#include "app/CFMode.h"
#include "app/ModeStack.h"
#include "kernel/qkNameHash.h"
#include "world/AttachmentStore.h"
#include "registry/ParamValues.h"
#include "world/CFMode_World.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/NodeLinks.h"
#include "world/Sector.h"
#include "world/WorldPreparation.h"

namespace
{

// Visitor state handed as `user` to the Visit functions that CollectNodes drives.
struct NrCollecting
{
    NodeCollection* out;
    // The collection's own limit capped at kCollectNodesLimit. For example, a limit of 5000 gives
    // 1000, and a limit of 20 stays 20.
    int32_t limit;
    uint32_t classHash; // 0: every node visited is kept
};

int32_t NrCollect(Sector*, CFWorldNode* node, void* user)
{
    auto* c = static_cast<NrCollecting*>(user);
    // Answering 0 stops the walk as soon as the array is full, so no later node is written past
    // the limit.
    if (c->out->count >= c->limit)
        return 0;
    if (!node)
        return 1; // a sector's own class: not a node
    if (c->classHash && !node->MatchesClass(c->classHash, 0))
        return 1;
    // Stays in bounds only while out->nodes has room for min(out->limit, 1000) entries, which the
    // check above keeps count below.
    c->out->nodes[c->out->count++] = node;
    return 1;
}

// The first block's four pairs first, then the blocks chained after it.
CFBehaviour* NrFirstOfKind(CFWorldNode* node, uint8_t kind)
{
    // A kind that matches in a pair whose behaviour pointer is null is passed over, and the search
    // goes on.
    BehaviourBlock& first = node->Behaviours();
    for (int32_t i = 0; i < 4; ++i)
        if (first.kinds[i] == kind && first.behaviours[i])
            return first.behaviours[i];
    return BehaviourBlock::GetByKind(first.next, kind);
}

void NrCopyName(char* out, const char* name)
{
    // Zero-fills all 40 bytes, then copies at most 39, so the name always ends in 0. A longer name
    // is cut to 39 characters, and a null name leaves an empty string.
    std::memset(out, 0, 40);
    if (name)
        std::strncpy(out, name, 39);
}

// A node that follows a node of the loaded world lets go of it: that world is released next, and the
// record would keep pointing at a freed node.
void NrLetGoOfLoaded(CFWorldNode* node, void* loadedWorld)
{
    if (!node || !node->IsValid())
        return;
    AttachmentRecord* r = node->data->attachment[node->slot];
    // Only an attachment whose target is valid and lives in the loaded world is detached;
    // attachments within the host stay.
    if (r && r->target && r->target->IsValid() && r->target->World() == loadedWorld)
        node->Detach();
}

} // namespace

CFWorldNode* NodeReferenceResolveByName(NodeReference* reference, CFWorldNode* context, CFMode_World* world)
{
    // A dead context is dropped, so it serves neither as the search context nor as the source of
    // the world.
    if (context && !NodeLive(context))
        context = nullptr;
    // The world is chosen in this order: the one given, then the context's sector's world, then
    // the current world mode.
    if (!world && context && context->NodeSector())
        world = context->NodeSector()->world;
    if (!world)
        world = dynamic_cast<CFMode_World*>(CurrentWorldMode);
    if (!world)
        return nullptr;
    return world->FindNode(reference->nameHash, nullptr, context, reference->searchMode);
}

CFBehaviour* NodeReferenceFindBeyondFirstBlock(CFWorldNode* node, uint8_t kind)
{
    // Only the blocks chained after the first are searched here, because the inline caller has
    // already scanned the first block.
    if (CFBehaviour* own = BehaviourBlock::GetByKind(node->Behaviours().next, kind))
        return own;
    // Only the first BK_NODE_REF behaviour is followed. On its target, both the first block and
    // the chained blocks are searched.
    CFBehaviour* link = NrFirstOfKind(node, BK_NODE_REF);
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    // A missing nodeRefTarget hook makes the link count as pointing nowhere.
    CFWorldNode* linked = link && hooks.nodeRefTarget ? hooks.nodeRefTarget(link) : nullptr;
    return linked && NodeLive(linked) ? NrFirstOfKind(linked, kind) : nullptr;
}

void NodeReferenceSet(NodeReference* reference, CFWorldNode* node)
{
    if (!reference)
        return;
    // A node that is no longer live is stored like null, giving hash 0 and no handle.
    const bool live = node && NodeLive(node);
    reference->nameHash = live ? node->NameHash() : 0;
    reference->searchMode = 0;
    reference->handle = live ? node->Handle() : kNoNodeHandle;
}

int32_t CollectNodes(NodeCollection* out, CFMode_World* world, Sector* sector, CFWorldNode* node,
                     uint32_t classHash, uint8_t kind)
{
    if (!out || !out->nodes)
        return 0;
    // The count is not reset, so new nodes are appended after whatever the collection already
    // holds.
    NrCollecting c{out, out->limit < kCollectNodesLimit ? out->limit : kCollectNodesLimit, classHash};
    // A class hash takes precedence over the kind. With class 0 and kind kBehaviourKindFree
    // nothing is walked, and the existing count is answered.
    if (classHash)
    {
        // The widest scope given wins: the world, then the sector, then the node.
        if (world)
            VisitWorldByClass(NrCollect, &c, world, classHash, 0, nullptr);
        else if (sector)
            VisitSectorNodesByClass(NrCollect, &c, sector, classHash, 0, nullptr);
        else if (node)
            VisitDescendantsByClass(NrCollect, &c, node, classHash, 0, nullptr);
    }
    else if (kind != kBehaviourKindFree)
    {
        if (world)
            VisitWorldWithKind(NrCollect, &c, world, kind, nullptr);
        else if (sector)
            VisitSectorNodesWithKind(NrCollect, &c, sector, kind, nullptr);
        else if (node)
            VisitDescendantsWithKind(NrCollect, &c, node, kind, nullptr);
    }
    return out->count;
}

Sector* FindReferencedSector(NodeReference* reference, CFMode_World* world)
{
    if (!reference)
        return nullptr;
    // A cached sector is answered without checking the world, and the lookup is skipped from then
    // on.
    if (reference->cached)
        return static_cast<Sector*>(reference->cached);
    if (!world)
        return nullptr;
    // The first sector in list order with the name hash is cached, even when later sectors share
    // that hash.
    for (WorldSectorCell* cell = world->sectorHead; cell; cell = cell->next)
        if (cell->sector && cell->sector->nameHash == reference->nameHash)
        {
            reference->cached = cell->sector;
            return cell->sector;
        }
    return nullptr;
}

// ---- SectorListener ----

SectorListener::SectorListener()
    : offset{0, 0, 0, 1}, secondOffset{0, 0, 0, 1}, state(STATE_IDLE), attachedCount(0), attached{},
      world(nullptr), host(nullptr), value(0), worldName{}, sectorName{}
{
}

void SectorListener::Initialise(const char* sector, const char* worldPath, int32_t ownerValue, const Vec4* first,
                                const Vec4* second)
{
    NrCopyName(sectorName, sector);
    NrCopyName(worldName, worldPath);
    value = ownerValue;
    offset = first ? *first : Vec4{0, 0, 0, 1};
    secondOffset = second ? *second : Vec4{0, 0, 0, 1};
}

void SectorListener::LoadWorld(ModeStack* stack)
{
    // Runs at most once: there must be a stack, no world yet and a non-empty world name.
    if (!stack || world || !worldName[0])
        return;
    CFMode* mode = stack->CreateModeByHash(nullptr, qkNameHash("CFMode_World"), 1, 0);
    auto* made = dynamic_cast<CFMode_World*>(mode);
    if (!made)
    {
        // A created mode that is not a world is queued for removal, and the listener stays idle.
        if (mode)
            stack->QueueRemove(mode, 0);
        return;
    }
    made->SetWorldName(worldName, nullptr, 0);
    made->worldFlags |= WORLD_NOT_UPDATED;
    // This extra reference is what Close releases, so the world outlives its place on the stack.
    made->AddRef();
    made->flags |= MODE_FLAG_NEVER_POPPED;
    world = made;
    state = STATE_REQUESTED;
}

int32_t SectorListener::Attach()
{
    // Calling again after success answers 1 without moving the nodes a second time.
    if (state == STATE_ATTACHED || state == STATE_RESOLVED)
        return 1;
    // Answers 0 until the loaded world reaches load state 4, so the caller can poll.
    if (!world || world->loadState != 4)
        return 0;
    world->SetStageMask(0, 0x2);
    if (world->owner)
        world->owner->MarkDirty();
    // With a sector name, only that sector is attached. If it is not found, the state stays
    // requested and 0 is answered.
    if (sectorName[0])
    {
        if (Sector* s = world->FindSectorByName(sectorName))
        {
            attached[0] = s;
            attachedCount = 1;
            state = STATE_ATTACHED;
            // Nodes are moved by the offsets only here, once for each attached sector.
            s->MoveNodes(&offset, &secondOffset);
        }
        return state == STATE_ATTACHED ? 1 : 0;
    }
    for (WorldSectorCell* cell = world->sectorHead; cell; cell = cell->next)
    {
        Sector* s = cell->sector;
        // The loaded world's root sector is never imported.
        if (!s || (s->flags & SECTOR_ROOT))
            continue;
        // Sectors beyond the eighth are neither attached nor moved.
        if (attachedCount >= kMaxSectors)
            break;
        attached[attachedCount++] = s;
        s->MoveNodes(&offset, &secondOffset);
    }
    // With no importable sectors, the state stays requested and the caller keeps getting 0.
    if (attachedCount > 0)
        state = STATE_ATTACHED;
    return state == STATE_ATTACHED ? 1 : 0;
}

int32_t SectorListener::ResolveCrossReferences(CFMode_World* into)
{
    if (state != STATE_ATTACHED || !world)
        return 0;
    int32_t moved = 0;
    for (int32_t i = 0; i < attachedCount && i < kMaxSectors; ++i)
    {
        Sector* s = attached[i];
        if (!s)
            continue;
        // A null `into`, or `into` being the sector's own world, leaves the sector where it is,
        // and it is not counted as moved.
        if (into && s->world != into)
        {
            s->MoveToWorld(into, nullptr, nullptr);
            ++moved;
        }
    }
    state = STATE_RESOLVED;
    // With no target world, the loaded world itself becomes the host.
    host = into ? into : world;
    // The arrived sectors' objects bind to the world first, then those of the sectors already there.
    auto arrived = [this](const Sector* s)
    {
        // A linear check against the attached list, so no sector is bound twice in the second
        // pass.
        for (int32_t i = 0; i < attachedCount && i < kMaxSectors; ++i)
            if (attached[i] == s)
                return true;
        return false;
    };
    // Each arrived sector binds to the world it is in now, which is `into` once it has moved.
    for (int32_t i = 0; i < attachedCount && i < kMaxSectors; ++i)
        if (attached[i])
            attached[i]->BindObjects(attached[i]->world);
    for (WorldSectorCell* cell = host->sectorHead; cell; cell = cell->next)
        if (cell->sector && !arrived(cell->sector))
            cell->sector->BindObjects(host);
    // Behaviours that name nodes of the other world find them only now.
    for (int32_t i = 0; i < attachedCount && i < kMaxSectors; ++i)
        if (attached[i])
            ResolveSectorNodeReferences(attached[i], attached[i]->world);
    return moved;
}

namespace
{
// The record's node crossed between the host and the loaded world and still has both sectors.
bool SlGoesHome(CFMode_World* loaded, const CFMode_World::CrossSectorRecord& r)
{
    // The node's current sector, taken only while the node is still valid.
    Sector* now = r.node && r.node->IsValid() ? r.node->NodeSector() : nullptr;
    const bool involved = (r.sector && r.sector->HomeWorld() == loaded) || (now && now->HomeWorld() == loaded);
    // The record counts only when both the recorded sector and the current sector exist and one of
    // them belongs to the loaded world.
    return involved && now && r.sector;
}

bool SlAncestorGoesHome(CFMode_World* host, CFMode_World* loaded, CFWorldNode* node)
{
    // Walks up the parents. The guard caps the walk at 0x10000 steps.
    CFWorldNode* n = CFWorldNode::FromLink(node->Parent());
    for (uint32_t guard = 0; n && guard < 0x10000; ++guard)
    {
        for (int32_t i = 0; i < host->crossSectorCount; ++i)
            if (host->crossSectorRecords[i].node == n && SlGoesHome(loaded, host->crossSectorRecords[i]))
                return true;
        n = CFWorldNode::FromLink(n->Parent());
    }
    return false;
}

// The loaded world's queued deletions join the nodes it destroys with its content: it may run no
// frame that would take them before it is released. Appended tail first, so the head still goes first.
void SlHandOverPendingDeletes(CFMode_World* loaded)
{
    std::vector<CFWorldNode*> queued;
    for (CFWorldNode* n = loaded->pendingDestruction; n && queued.size() < 0x10000;
         n = CFWorldNode::FromLink(n->NextPendingDelete()))
        queued.push_back(n);
    size_t kept = queued.size();
    // Hands nodes over from the tail and stops at the first refusal. For queue A, B, C, if C and B
    // are taken and A is refused, kept is 1, A's next link is cleared, and A stays at the head.
    while (kept > 0 && loaded->AddSpawnedNode(queued[kept - 1]))
        queued[--kept]->NextPendingDelete() = NodeLink::None();
    // Any the list could not take stay queued.
    if (kept == 0)
        loaded->pendingDestruction = nullptr;
    else
        queued[kept - 1]->NextPendingDelete() = NodeLink::None();
}
} // namespace

void SectorListener::UnloadSectors()
{
    if (state != STATE_RESOLVED || !world)
        return;
    // Nodes that crossed between the loaded world's sectors and the host's go back to the sector they
    // came from first, so none leaves with the loaded world or stays behind in the host.
    if (host && host != world)
        for (int32_t i = 0; i < host->crossSectorCount;)
        {
            // Copied by value, because Reparent can change the record array during the loop.
            const CFMode_World::CrossSectorRecord r = host->crossSectorRecords[i];
            const int32_t before = host->crossSectorCount;
            // A node whose ancestor goes home too is carried by it and keeps its parent.
            if (SlGoesHome(world, r) && !SlAncestorGoesHome(host, world, r.node))
                r.node->Reparent(nullptr, r.sector);
            // If reparenting removed records, the scan restarts at 0 because entries may have
            // shifted. Otherwise it moves to the next record.
            i = host->crossSectorCount < before ? 0 : i + 1;
        }
    for (int32_t i = 0; i < attachedCount && i < kMaxSectors; ++i)
    {
        Sector* s = attached[i];
        // Sectors that joined the host go back to the loaded world before it is released.
        if (s && s->world != world)
            s->MoveToWorld(world, nullptr, nullptr);
    }
    if (host && host != world)
        ForEachWorldNode(host, kSectorKindCount, NrLetGoOfLoaded, world);
    SlHandOverPendingDeletes(world);
}

void SectorListener::Close()
{
    // UnloadSectors leaves the state resolved, so the release below still runs.
    if (state == STATE_RESOLVED)
        UnloadSectors();
    // Any state past idle holds the reference taken in LoadWorld, and this Release pairs with it.
    if (state != STATE_IDLE && world)
    {
        if (world->owner)
            world->owner->QueueRemove(world, 0);
        world->Release();
    }
    // All fields are cleared even when no world was loaded, so a closed listener can be
    // initialised and loaded again.
    world = nullptr;
    host = nullptr;
    for (Sector*& s : attached)
        s = nullptr;
    attachedCount = 0;
    state = STATE_IDLE;
}
