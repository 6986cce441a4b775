// A sector's node lists: the eight category rings, the kind lists, deferred insertion, render arrays,
// the pass frame, and look-ups of nodes and sectors.
#include "world/Sector.h"

#include <algorithm>

#include "world/CFBehaviour.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/ParamServices.h"
#include "registry/WorldSystem.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/NodeLinks.h"
#include "world/NodeWalk.h"

namespace
{

// Per-kind ordering for the kind lists. A null entry leaves that kind unordered, so enabled
// behaviours go to the front and others to the back. With an order function, the enabled and
// disabled segments are each kept sorted by it.
BehaviourOrderFn sKindOrder[kSectorKindCount] = {};
// Priority read by SortConditionList. While it is null every behaviour has priority 0, so only the
// enabled-first split orders the list.
int32_t (*sConditionPriority)(CFBehaviour*) = nullptr;

// False for a null behaviour, a behaviour without a node, or a node without data. Otherwise it
// reads the node's enabled state bit.
bool SectorNodeEnabled(CFBehaviour* b)
{
    CFWorldNode* n = b ? b->node : nullptr;
    return n && n->data && (n->StateFlags() & NODE_STATE_ENABLED);
}

// Returns a reference into the node's page arrays by slot, so writing through it relinks the ring.
// The caller must have checked that data is non-null.
NodeLink& CategoryNextOf(CFWorldNode* n)
{
    return n->data->categoryNext[n->slot];
}

NodeLink& CategoryPrevOf(CFWorldNode* n)
{
    return n->data->categoryPrev[n->slot];
}

} // namespace

// An out-of-range kind is ignored, and GetBehaviourKindOrder answers null for it.
void SetBehaviourKindOrder(uint8_t kind, BehaviourOrderFn fn)
{
    if (kind < kSectorKindCount)
        sKindOrder[kind] = fn;
}

BehaviourOrderFn GetBehaviourKindOrder(uint8_t kind)
{
    return kind < kSectorKindCount ? sKindOrder[kind] : nullptr;
}

void SetConditionPriorityReader(int32_t (*reader)(CFBehaviour*))
{
    sConditionPriority = reader;
}

// ---- categories ----

void Sector::MarkCategoryDirty(CFWorldNode* node)
{
    if (!node || !node->data)
        return;
    // Sets one bit per category. RefreshBucketFlags rebuilds only the categories marked here and
    // then clears the mask. The world's sectorFlagsDirty is raised too.
    categoryDirty |= uint8_t(1u << node->GetCategory());
    if (world)
        world->sectorFlagsDirty = 1;
}

// Answers -1 for a node that is not linked into a ring. Otherwise it walks the ring until it finds
// a member that some category has as its head, and returns that category.
int32_t Sector::CategoryOf(CFWorldNode* node)
{
    if (!node || !node->data || CategoryNextOf(node).IsNone())
        return -1;
    // The ring's head is one of its members: walk round until one is found.
    CFWorldNode* n = node;
    // The guard caps the walk at 0x10000 steps, and the walk also stops on a null link or on
    // coming back to the start.
    for (uint32_t guard = 0; n && guard < 0x10000; ++guard)
    {
        for (int c = 0; c < kSectorCategoryCount; ++c)
            if (categoryHead[c] == n->Link())
                return c;
        n = NodeAtLink(CategoryNextOf(n));
        if (n == node)
            break;
    }
    return -1;
}

void Sector::AddToCategory(CFWorldNode* node, int32_t category)
{
    if (!node || !node->data || category < 0 || category >= kSectorCategoryCount)
        return;
    const uint32_t features = node->FeatureFlags();
    // Counting every ring edit lets the update pass tell that its gathered walk is stale.
    ++ringEdits;
    CFWorldNode* head = NodeAtLink(categoryHead[category]);
    if (!head)
    {
        CategoryNextOf(node) = CategoryPrevOf(node) = node->Link();
        categoryHead[category] = node->Link();
        // The first member replaces the category's flags; later members are OR'd in.
        categoryFlags[category] = features;
    }
    else
    {
        CFWorldNode* last = NodeAtLink(CategoryPrevOf(head));
        CategoryNextOf(node) = head->Link();
        CategoryPrevOf(node) = CategoryPrevOf(head);
        if (last)
            CategoryNextOf(last) = node->Link();
        CategoryPrevOf(head) = node->Link();
        categoryFlags[category] |= features;
    }
    categoryUnion |= features;
}

// categoryFlags keeps the removed node's bits until a dirty category is rebuilt by
// RefreshBucketFlags.
void Sector::RemoveFromCategory(CFWorldNode* node)
{
    if (!node || !node->data || CategoryNextOf(node).IsNone())
        return;
    ++ringEdits;
    const NodeLink self = node->Link();
    const bool alone = CategoryNextOf(node) == self;
    // Taken before unlinking, because CategoryOf needs the node still in its ring.
    const int32_t category = CategoryOf(node);
    if (alone)
    {
        if (category >= 0)
        {
            categoryHead[category] = NodeLink::None();
            categoryFlags[category] = 0;
        }
    }
    else
    {
        // Removing the head makes its successor the new head, so the ring keeps a head.
        if (category >= 0 && categoryHead[category] == self)
            categoryHead[category] = CategoryNextOf(node);
        CFWorldNode* next = NodeAtLink(CategoryNextOf(node));
        CFWorldNode* prev = NodeAtLink(CategoryPrevOf(node));
        if (next)
            CategoryPrevOf(next) = CategoryPrevOf(node);
        if (prev)
            CategoryNextOf(prev) = CategoryNextOf(node);
    }
    // The cursor names the node a walk visits next. Removing that node moves the cursor to its
    // successor, or to null when the successor is the head, since the walk has then gone round.
    if (cursor && (cursor == node || cursor->Link() == self))
    {
        CFWorldNode* moved = alone ? nullptr : NodeAtLink(CategoryNextOf(node));
        // A cursor that reaches the head has gone round.
        if (moved && category >= 0 && categoryHead[category] == moved->Link())
            moved = nullptr;
        cursor = moved;
    }
    // A None link is the "not in a ring" mark that CategoryOf and RemoveFromCategory test.
    CategoryNextOf(node) = CategoryPrevOf(node) = NodeLink::None();
}

// Clean non-empty categories keep their flags. Dirty ones are rebuilt by OR-ing their members'
// feature flags, empty ones become zero, and the union is rebuilt from all of them.
void Sector::RefreshBucketFlags()
{
    if (!categoryDirty)
        return;
    categoryUnion = 0;
    for (int c = 0; c < kSectorCategoryCount; ++c)
    {
        CFWorldNode* head = NodeAtLink(categoryHead[c]);
        if (!head)
            categoryFlags[c] = 0;
        else if (categoryDirty & (1u << c))
        {
            uint32_t u = 0;
            for (CFWorldNode* n = head; n; n = NextInCategory(c, n))
                u |= n->FeatureFlags();
            categoryFlags[c] = u;
        }
        categoryUnion |= categoryFlags[c];
    }
    categoryDirty = 0;
}

// A null node gives the head. A link back to the head ends the walk, so each member is seen once:
// for the ring A, B, C the walk goes null→A, A→B, B→C, C→null.
CFWorldNode* Sector::NextInCategory(int32_t category, CFWorldNode* node)
{
    if (category < 0 || category >= kSectorCategoryCount)
        return nullptr;
    if (!node)
        return NodeAtLink(categoryHead[category]);
    const NodeLink next = CategoryNextOf(node);
    if (next.IsNone() || next == categoryHead[category])
        return nullptr;
    return NodeAtLink(next);
}

// With a node given, the answer is the saved *cur rather than node's link. The successor is stored
// before the caller handles the answer, so removing the answer does not break the walk.
CFWorldNode* Sector::NextInCategoryWithCursor(int32_t category, CFWorldNode* node, CFWorldNode** cur)
{
    if (!cur || category < 0 || category >= kSectorCategoryCount)
        return nullptr;
    CFWorldNode* answer = node ? *cur : NodeAtLink(categoryHead[category]);
    *cur = answer ? NextInCategory(category, answer) : nullptr;
    return answer;
}

// Searches the categories in order, starting just after `after` in its own category. A zero
// classHash with exact matches only nodes without a class; a zero classHash without exact matches
// any node. A non-zero classHash matches that class, or any subclass when exact is zero.
CFWorldNode* Sector::FindNextNode(uint32_t classHash, int32_t exact, CFWorldNode* after)
{
    int32_t first = 0;
    if (after)
    {
        first = CategoryOf(after);
        if (first < 0)
            return nullptr;
    }
    auto passes = [&](CFWorldNode* n)
    {
        CFEntityClass* cls = n->EntityClass();
        if (classHash)
            return cls && (cls->classHash == classHash || (!exact && cls->IsA(classHash)));
        if (exact)
            return cls == nullptr;
        return true;
    };
    for (int32_t c = first; c < kSectorCategoryCount; ++c)
    {
        CFWorldNode* n = (after && c == first) ? NextInCategory(c, after) : NextInCategory(c, nullptr);
        for (; n; n = NextInCategory(c, n))
            if (passes(n))
                return n;
    }
    return nullptr;
}

// ---- kind lists ----

void Sector::AddToKindList(CFBehaviour* b)
{
    if (!b || b->kind >= kSectorKindCount)
        return;
    const uint8_t k = b->kind;
    std::vector<CFBehaviour*>& list = kindLists[k].items;
    // The count rises before the test, so a first member, or an empty list, is simply pushed.
    if (++kindCounts[k] == 1 || list.empty())
    {
        list.push_back(b);
        return;
    }
    const bool enabled = SectorNodeEnabled(b);
    BehaviourOrderFn order = sKindOrder[k];
    size_t at;
    // Example with an order function: for the list [E1, E2, D1], an enabled b with order(b,E1) > 0
    // and order(b,E2) ≤ 0 stops at 1. A disabled b walks back from the end, only over disabled
    // entries it orders before.
    if (!order)
        at = enabled ? 0 : list.size();
    else if (enabled)
    {
        at = 0;
        while (at < list.size() && SectorNodeEnabled(list[at]) && order(b, list[at]) > 0)
            ++at;
    }
    else
    {
        at = list.size();
        while (at > 0 && !SectorNodeEnabled(list[at - 1]) && order(b, list[at - 1]) < 0)
            --at;
    }
    list.insert(list.begin() + std::ptrdiff_t(at), b);
}

void Sector::RemoveFromKindList(CFBehaviour* b)
{
    if (!b || b->kind >= kSectorKindCount)
        return;
    std::vector<CFBehaviour*>& list = kindLists[b->kind].items;
    auto it = std::find(list.begin(), list.end(), b);
    if (it == list.end())
        return;
    list.erase(it);
    // The count never drops below zero, even when it and the list disagree.
    if (kindCounts[b->kind])
        --kindCounts[b->kind];
}

// The stable sort puts enabled behaviours first, then higher priority first. Ties keep their
// current order.
void Sector::SortConditionList()
{
    std::vector<CFBehaviour*>& list = kindLists[8].items;
    auto priority = [](CFBehaviour* b) { return sConditionPriority ? sConditionPriority(b) : 0; };
    std::stable_sort(list.begin(), list.end(),
                     [&](CFBehaviour* a, CFBehaviour* b)
                     {
                         const bool ea = SectorNodeEnabled(a), eb = SectorNodeEnabled(b);
                         if (ea != eb)
                             return ea;
                         return priority(a) > priority(b);
                     });
}

// ---- node insertion ----

void Sector::InsertNode(CFWorldNode* node, int32_t immediate)
{
    if (!node || !NodeLive(node))
        return;
    // While a pass runs, a non-immediate insert is queued as a handle. It is replayed with
    // immediate set when the outermost pass ends.
    if ((flags & SECTOR_PASS_RUNNING) && !immediate)
    {
        deferredNodes.push_back(node->Handle());
        return;
    }
    const int32_t category = node->GetCategory();
    const NodeLink self = node->Link();
    const NodeLink head = categoryHead[category];
    // Already last in its own ring (alone, or just filed there): taking it out and adding it again
    // would put it back where it is; only the ring's flags learn what the node carries now.
    CFWorldNode* headNode = head == self ? node : NodeAtLink(head);
    // head == self covers a node alone in its ring, whose prev link is itself.
    if (headNode && CategoryPrevOf(headNode) == self && !CategoryNextOf(node).IsNone())
    {
        const uint32_t features = node->FeatureFlags();
        categoryFlags[category] |= features;
        categoryUnion |= features;
    }
    else
    {
        RemoveFromCategory(node);
        AddToCategory(node, category);
    }
    // Each behaviour is re-filed, so that its place follows the node's current enabled state.
    ForEachNodeBehaviour(node,
                         [&](CFBehaviour* b)
                         {
                             // Unordered lists take an enabled one first, another last: one already
                             // there would come back to the same place.
                             if (b->kind < kSectorKindCount && !sKindOrder[b->kind])
                             {
                                 const std::vector<CFBehaviour*>& list = kindLists[b->kind].items;
                                 if (!list.empty() && (SectorNodeEnabled(b) ? list.front() : list.back()) == b)
                                     return;
                             }
                             RemoveFromKindList(b);
                             AddToKindList(b);
                         });
}

// Undoes all three filings: the ring, the kind lists, and the render arrays when the sector has
// them.
void Sector::RemoveNode(CFWorldNode* node)
{
    if (!node || !node->data)
        return;
    RemoveFromCategory(node);
    ForEachNodeBehaviour(node, [&](CFBehaviour* b) { RemoveFromKindList(b); });
    if (renderArrays)
        RemoveFromRenderArrays(node);
}

void Sector::FlushDeferredNodes()
{
    // Insertion may defer again only while a pass runs; the list is taken first so none is lost.
    std::vector<uint32_t> waiting;
    waiting.swap(deferredNodes);
    for (uint32_t handle : waiting)
    {
        uint32_t h = handle;
        // Stale handles are dropped, and so are nodes that now belong to another sector.
        if (!CFWorldNode::IsValid(h))
            continue;
        // The handle's low byte and next byte form the link.
        CFWorldNode* node = NodeAtLink({uint8_t(h & 0xFF), uint8_t(h >> 8)});
        if (node && node->NodeSector() == this)
            InsertNode(node, 1);
    }
}

// ---- render arrays ----

void Sector::AddToRenderArrays(CFWorldNode* node)
{
    if (!renderArrays || !node || !node->data)
        return;
    // Each render array whose bit the node carries gets the node in its highest empty slot. With
    // no empty slot, the node is not added to that array.
    static const uint32_t bits[3] = {NODE_RENDER0, NODE_RENDER1, NODE_RENDER2};
    for (int i = 0; i < 3; ++i)
    {
        if (!(node->FeatureFlags() & bits[i]))
            continue;
        SectorRenderArray& a = renderArrays[i];
        for (uint32_t j = a.capacity; j > 0; --j)
            if (!a.nodes[j - 1])
            {
                a.nodes[j - 1] = node;
                break;
            }
    }
}

void Sector::RemoveFromRenderArrays(CFWorldNode* node)
{
    if (!renderArrays || !node)
        return;
    static const uint32_t bits[3] = {NODE_RENDER0, NODE_RENDER1, NODE_RENDER2};
    for (int i = 0; i < 3; ++i)
    {
        // Without data the flags cannot be read, so every array is searched.
        if (node->data && !(node->FeatureFlags() & bits[i]))
            continue;
        SectorRenderArray& a = renderArrays[i];
        for (uint32_t j = a.capacity; j > 0; --j)
            if (a.nodes[j - 1] == node)
            {
                a.nodes[j - 1] = nullptr;
                break;
            }
    }
}

// ---- passes ----

bool Sector::BeginPass(uint32_t pass)
{
    // Only the call that starts the first pass returns true. That value must be passed to the
    // matching EndPass, so that only the outermost end clears the flag and flushes the deferred
    // nodes.
    const bool outermost = !(flags & SECTOR_PASS_RUNNING);
    flags |= SECTOR_PASS_RUNNING;
    lastPass = pass;
    ++passDepth;
    if (world)
        world->currentPhase = pass;
    return outermost;
}

void Sector::EndPass(bool outermost)
{
    if (passDepth > 0)
        --passDepth;
    if (!outermost)
        return;
    flags &= ~SECTOR_PASS_RUNNING;
    FlushDeferredNodes();
}

// Runs the rebuildRoomBounds hook on each room behaviour, and does nothing when the hook is unset.
void Sector::RunPhase55()
{
    void (*rebuild)(CFBehaviour*) = GetWorldNodeHooks().rebuildRoomBounds;
    if (!rebuild)
        return;
    for (CFBehaviour* room : KindList(BK_ROOM))
        rebuild(room);
}

// ---- look-ups ----

CFWorldNode* Sector::FindNodeByName(const char* nodeName)
{
    if (!nodeName || !world)
        return nullptr;
    // The look-up is world-wide; a node found in another sector is answered as null.
    CFWorldNode* n = world->FindNode(qkNameHash(nodeName), nullptr, nullptr, 0);
    return n && n->data && n->NodeSector() == this ? n : nullptr;
}

CFBehaviour* Sector::FindBehaviourByNodeHash(uint32_t hash, uint8_t kind, CFWorldNode** outNode)
{
    CFWorldNode* n = world ? world->FindNode(hash, nullptr, nullptr, 0) : nullptr;
    if (n && (!n->data || n->NodeSector() != this))
        n = nullptr;
    // outNode is written even when the node has no behaviour of that kind.
    if (outNode)
        *outNode = n;
    return n ? n->FirstBehaviourOfKind(kind) : nullptr;
}

CFBehaviour* Sector::FindBehaviourByNodeName(const char* nodeName, uint8_t kind, CFWorldNode** outNode)
{
    if (!nodeName)
    {
        if (outNode)
            *outNode = nullptr;
        return nullptr;
    }
    return FindBehaviourByNodeHash(qkNameHash(nodeName), kind, outNode);
}

// ---- the world's sector list ----

bool WorldAppendSector(CFMode_World* world, Sector* sector)
{
    if (!world || !sector)
        return false;
    // One cell per sector, appended so that sectors keep their order of arrival.
    auto* cell = static_cast<WorldSectorCell*>(qkAllocate(
        sizeof(WorldSectorCell), qkAllocDesc(QK_AD_WORLD_NODE), QK_KIND_RAW, 0, "Sector", __LINE__));
    if (!cell)
    {
        qkLog("WorldAppendSector: ERROR - no memory for sector %s\n", sector->name);
        return false;
    }
    cell->sector = sector;
    cell->next = nullptr;
    // An empty list has no tail, so the new cell also becomes the head.
    if (world->sectorTail)
        world->sectorTail->next = cell;
    else
        world->sectorHead = cell;
    world->sectorTail = cell;
    ++world->sectorCount;
    world->sectorFlagsDirty = 1;
    return true;
}

bool WorldRemoveSector(CFMode_World* world, Sector* sector)
{
    if (!world || !sector)
        return false;
    WorldSectorCell* previous = nullptr;
    // Only the first cell holding the sector is unlinked and freed.
    for (WorldSectorCell* c = world->sectorHead; c; previous = c, c = c->next)
    {
        if (c->sector != sector)
            continue;
        (previous ? previous->next : world->sectorHead) = c->next;
        // Removing the tail moves the tail back to the previous cell, or to null.
        if (world->sectorTail == c)
            world->sectorTail = previous;
        // A stage walk parked on this cell moves on, so it never reads the freed cell.
        if (world->stageCursor == c)
            world->stageCursor = c->next;
        qkFree(c);
        --world->sectorCount;
        world->sectorFlagsDirty = 1;
        return true;
    }
    return false;
}

Sector* FindWorldSector(CFMode_World* world, uint32_t nameHash)
{
    if (!world)
        return nullptr;
    // The first sector in list order with that hash wins.
    for (WorldSectorCell* c = world->sectorHead; c; c = c->next)
        if (c->sector && c->sector->nameHash == nameHash)
            return c->sector;
    return nullptr;
}

void ForEachWorldNode(CFMode_World* world, uint8_t kind, void (*visit)(CFWorldNode*, void*), void* argument)
{
    if (!world || !visit)
        return;
    for (WorldSectorCell* c = world->sectorHead; c; c = c->next)
    {
        Sector* s = c->sector;
        if (!s)
            continue;
        // Visits each behaviour's node, so a node with several behaviours of the kind is visited
        // once per behaviour.
        if (kind < kSectorKindCount)
        {
            // A copy: a visit may change the list.
            const std::vector<CFBehaviour*> list = s->KindList(kind);
            for (CFBehaviour* b : list)
                if (b && b->node)
                    visit(b->node, argument);
            continue;
        }
        // The sector's own cursor, which removals during a visit move on.
        CFWorldNode* saved = s->cursor;
        // Otherwise every node of every category is visited. The walk uses the sector's cursor,
        // which is put back afterwards.
        for (int k = 0; k < kSectorCategoryCount; ++k)
            for (CFWorldNode* n = s->NextInCategoryWalk(k, nullptr); n; n = s->NextInCategoryWalk(k, n))
                visit(n, argument);
        s->cursor = saved;
    }
}

Sector* FindActiveSector(uint32_t nameHash)
{
    // The cast gives null when the active world is not a CFMode_World, and FindWorldSector then
    // answers null.
    return FindWorldSector(dynamic_cast<CFMode_World*>(GetActiveWorld()), nameHash);
}

void WorldInstallSectorServices()
{
    ParamServices s = {};
    // A lambda without captures converts to the plain function pointer the services table holds.
    s.findActiveSector = [](uint32_t hash) -> void* { return FindActiveSector(hash); };
    InstallParamServices(s);
}
