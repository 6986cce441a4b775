// A sector's per-frame passes: update in batches, post-update, late, conditions, scene entry and exit,
// dormancy and the simulation passes. Main thread only.
#include "world/SectorPasses.h"

#include "registry/WorldSystem.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/NodeWalk.h"
#include "world/Sector.h"
#include "world/WorldFrame.h"
#include "world/WorldNodePools.h"

namespace
{
NodePassHook sPostUpdateHook = nullptr;
UpdateBatchRunner sBatchRunner = nullptr;
NodePassHook sLateUpdateHook = nullptr;

void SpDefaultPostUpdate(CFWorldNode* node)
{
    node->Behaviours().RunPostUpdate();
}

// The bracket every node pass shares: the pass-running flag, the cursor, the active world, and the
// deferred nodes flushed when the outermost pass ends.
class SpPassBracket
{
  public:
    explicit SpPassBracket(Sector* s) : sector(s)
    {
        savedCursor = s->cursor;
        wasRunning = (s->flags & SECTOR_PASS_RUNNING) != 0;
        s->flags |= SECTOR_PASS_RUNNING;
        ++s->passDepth;
        PushActiveWorld(s->world);
    }
    ~SpPassBracket()
    {
        if (record)
            sector->lastPass = pass;
        sector->cursor = savedCursor;
        if (sector->passDepth > 0)
            --sector->passDepth;
        if (!wasRunning)
        {
            sector->flags &= ~SECTOR_PASS_RUNNING;
            sector->FlushDeferredNodes();
        }
        PopActiveWorld();
    }
    void Record(uint32_t p)
    {
        pass = p;
        record = true;
    }

  private:
    Sector* sector;
    CFWorldNode* savedCursor;
    bool wasRunning;
    bool record = false;
    uint32_t pass = SECTOR_PASS_NONE;
};

void SpSetNodeDormant(CFWorldNode* node, bool on)
{
    const bool dormant = (node->StateFlags() & NODE_STATE_DORMANT) != 0;
    if (dormant == on)
        return;
    ForEachNodeBehaviour(node, [on](CFBehaviour* b) { b->SetDormant(on ? 1 : 0); });
    if (on)
        node->StateFlags() |= NODE_STATE_DORMANT;
    else
        node->StateFlags() &= ~NODE_STATE_DORMANT;
}

// The simulation passes: A and B stop at the first node that is not enabled.
template <class F> void SpSimulationPass(Sector* s, uint8_t kind, bool stopAtDisabled, F&& call)
{
    const NodeActivityContext context = NodeActivityContext::Of(s);
    const std::vector<CFBehaviour*>& list = s->KindList(kind);
    for (size_t i = 0; i < list.size();)
    {
        CFBehaviour* b = list[i];
        CFWorldNode* n = b ? b->node : nullptr;
        if (!n || !n->data || !(n->StateFlags() & NODE_STATE_ENABLED))
        {
            if (stopAtDisabled)
                return;
            ++i;
            continue;
        }
        if (IsNodeActive(n, context))
            call(b);
        // A call that shrank the list leaves the index on the entry that moved up.
        if (i < list.size() && list[i] == b)
            ++i;
    }
}
} // namespace

NodeActivityContext NodeActivityContext::Of(Sector* s)
{
    NodeActivityContext c;
    c.loaded = s->IsLoaded();
    c.environment = s->world && s->world->environmentSector == s;
    c.shown = (s->flags & (SECTOR_SHOWN | SECTOR_CREATED)) == (SECTOR_SHOWN | SECTOR_CREATED);
    c.room = s->world ? s->world->currentRoom : nullptr;
    return c;
}

bool IsNodeActive(CFWorldNode* node, const NodeActivityContext& c)
{
    return !CFWorldNode::IsUpdateSuppressed(node, c.shown, c.loaded, c.environment, c.room);
}

void SetNodePostUpdateHook(NodePassHook hook)
{
    sPostUpdateHook = hook;
}

void SetNodeLateUpdateHook(NodePassHook hook)
{
    sLateUpdateHook = hook;
}

namespace
{
// The clauses of the activity test beyond the enabled bit; a node with none of them set only needs to be
// enabled, which most nodes are.
constexpr uint32_t kSpActivityClauses = 0x20000 | 0x10000 | 0x8000 | 0x4000 | 0x2000 | 0x800;

} // namespace

namespace
{
// True while the update walk still matches the rings: no ring edit, no head moved, no slot taken or freed.
bool SpUpdateWalkCurrent(const Sector& s, uint32_t slotChanges)
{
    const Sector::UpdateWalkNodes& w = s.updateWalk;
    if (!w.valid || w.ringEdits != s.ringEdits || w.slotChanges != slotChanges)
        return false;
    for (int c = 0; c < kSectorCategoryCount; ++c)
        if (!(w.heads[c] == s.categoryHead[c]))
            return false;
    return true;
}

// Gathers the rings of categories 2 to 7 as NextInCategory follows them.
void SpGatherUpdateWalk(Sector& s, const NodePagePool& pool)
{
    Sector::UpdateWalkNodes& w = s.updateWalk;
    w.entries.clear();
    for (int c = 0; c < kSectorCategoryCount; ++c)
    {
        w.start[c] = uint32_t(w.entries.size());
        w.heads[c] = s.categoryHead[c];
        if (c < 2)
            continue;
        const NodeLink head = s.categoryHead[c];
        for (NodeLink at = head; !at.IsNone() && pool.IsSlotUsed(at.page, at.slot);)
        {
            NodePage* pg = pool.PageData(at.page);
            if (!pg || !pg->object[at.slot])
                break;
            w.entries.push_back({&pg->featureFlags[at.slot], &pg->stateFlags[at.slot],
                                 &pg->behaviours[at.slot], &pg->object[at.slot]});
            at = pg->categoryNext[at.slot];
            if (at == head)
                break;
        }
    }
    w.start[kSectorCategoryCount] = uint32_t(w.entries.size());
    w.ringEdits = s.ringEdits;
    w.slotChanges = pool.slotChanges;
    w.valid = true;
}

// Adds the first blocks of the nodes from entry i on that the quick test passes (updatable, enabled, no
// activity clause, not dormant) until the batch is full or a node needs more; answers where it stopped.
// Calls nothing, so the rings cannot change under it.
uint32_t SpBatchQuickNodes(const Sector::UpdateWalkNodes::Entry* e, uint32_t i, uint32_t end,
                           BehaviourBlock** batch, int32_t& count)
{
    const uint32_t stop = end - i > uint32_t(kUpdateBatch - count) ? i + uint32_t(kUpdateBatch - count) : end;
    BehaviourBlock** out = batch + count;
    for (; i < stop; ++i)
    {
        if (!(*e[i].featureFlags & NODE_UPDATE) ||
            (*e[i].stateFlags & (NODE_STATE_ENABLED | NODE_STATE_DORMANT | kSpActivityClauses)) !=
                NODE_STATE_ENABLED)
            break;
        *out++ = e[i].behaviours;
    }
    count = int32_t(out - batch);
    return i;
}
} // namespace

void Sector::Update()
{
    SpPassBracket bracket(this);
    const NodeActivityContext context = NodeActivityContext::Of(this);
    NodePagePool& pool = GetNodePagePool();
    BehaviourBlock* batch[kUpdateBatch];
    int32_t count = 0;
    if (!SpUpdateWalkCurrent(*this, pool.slotChanges))
        SpGatherUpdateWalk(*this, pool);
    // The array walk holds while the calls it makes change no ring and no slot (a nested pass that
    // gathered again changed one first); once one does, the walk goes on from the cursor by link, as the
    // rings now stand.
    const uint32_t walkEdits = ringEdits;
    const uint32_t walkSlots = pool.slotChanges;
    bool byArray = true;
    for (int32_t c = 2; c < kSectorCategoryCount; ++c)
    {
        if (!(categoryFlags[c] & NODE_UPDATE))
            continue;
        CFWorldNode* n = nullptr;
        if (byArray)
        {
            const UpdateWalkNodes::Entry* e = updateWalk.entries.data();
            const uint32_t end = updateWalk.start[c + 1];
            for (uint32_t i = updateWalk.start[c]; i < end;)
            {
                i = SpBatchQuickNodes(e, i, end, batch, count);
                if (count == kUpdateBatch)
                {
                    cursor = i < end ? *e[i].object : nullptr;
                    RunSectorUpdateBatch(batch, count);
                    count = 0;
                }
                else if (i < end)
                {
                    // Off the common path: the node object decides, and may call out.
                    // (Copied: a call below may gather the entries again.)
                    const UpdateWalkNodes::Entry at = e[i];
                    const uint32_t state = *at.stateFlags;
                    CFWorldNode* node = *at.object;
                    ++i;
                    cursor = i < end ? *e[i].object : nullptr;
                    const bool quick =
                        (state & (NODE_STATE_ENABLED | kSpActivityClauses)) == NODE_STATE_ENABLED;
                    const bool active =
                        (*at.featureFlags & NODE_UPDATE) && (quick || IsNodeActive(node, context));
                    if (!active)
                        SpSetNodeDormant(node, true);
                    else
                    {
                        if (state & NODE_STATE_DORMANT)
                            SpSetNodeDormant(node, false);
                        batch[count++] = at.behaviours;
                        if (count == kUpdateBatch)
                        {
                            RunSectorUpdateBatch(batch, count);
                            count = 0;
                        }
                    }
                }
                if (ringEdits != walkEdits || pool.slotChanges != walkSlots)
                {
                    byArray = false;
                    n = cursor;
                    break;
                }
            }
            if (byArray)
                continue;
        }
        else
            n = NextInCategory(c, nullptr);
        // The walk by link: the cursor names the node visited next, so that a removal during a batch
        // moves it on.
        NodeLink link = n ? n->Link() : NodeLink::None();
        while (n)
        {
            NodePage* d = pool.PageData(link.page);
            if (!d)
                break;
            const uint8_t slot = link.slot;
            const NodeLink nextLink = d->categoryNext[slot];
            NodePage* nextPage =
                nextLink.IsNone() || nextLink == categoryHead[c] ? nullptr : pool.PageData(nextLink.page);
            CFWorldNode* next = nextPage ? nextPage->object[nextLink.slot] : nullptr;
            cursor = next;
            const uint32_t state = d->stateFlags[slot];
            const bool active = (d->featureFlags[slot] & NODE_UPDATE) &&
                                ((state & (NODE_STATE_ENABLED | kSpActivityClauses)) == NODE_STATE_ENABLED ||
                                 IsNodeActive(n, context));
            if (!active)
                SpSetNodeDormant(n, true);
            else
            {
                if (state & NODE_STATE_DORMANT)
                    SpSetNodeDormant(n, false);
                batch[count++] = &d->behaviours[slot];
                if (count == kUpdateBatch)
                {
                    RunSectorUpdateBatch(batch, count);
                    count = 0;
                }
            }
            if (cursor == next)
            {
                n = next;
                link = nextLink;
            }
            else
            {
                n = cursor;
                link = n ? n->Link() : NodeLink::None();
            }
        }
    }
    if (count)
        RunSectorUpdateBatch(batch, count);
    bracket.Record(SECTOR_PASS_UPDATE);
}

void RunSectorUpdateBatch(BehaviourBlock* const* blocks, int32_t count)
{
    if (sBatchRunner)
        sBatchRunner(blocks, count);
    else
        BehaviourBlock::RunUpdateBatch(blocks, count);
}

void SetUpdateBatchRunner(UpdateBatchRunner runner)
{
    sBatchRunner = runner;
}

void Sector::PostUpdate()
{
    SpPassBracket bracket(this);
    const NodeActivityContext context = NodeActivityContext::Of(this);
    const NodePassHook hook = sPostUpdateHook ? sPostUpdateHook : SpDefaultPostUpdate;
    for (int32_t c = 2; c < kSectorCategoryCount; ++c)
    {
        if (!(categoryFlags[c] & NODE_POST_UPDATE))
            continue;
        for (CFWorldNode* n = NextInCategoryWalk(c, nullptr); n; n = NextInCategoryWalk(c, n))
            if (n->data && (n->FeatureFlags() & NODE_POST_UPDATE) && IsNodeActive(n, context))
                hook(n);
    }
    bracket.Record(SECTOR_PASS_POST_UPDATE);
}

void Sector::RunLatePass()
{
    SpPassBracket bracket(this);
    for (int32_t c = 2; c < kSectorCategoryCount && sLateUpdateHook; ++c)
    {
        for (CFWorldNode* n = NextInCategoryWalk(c, nullptr); n; n = NextInCategoryWalk(c, n))
        {
            if (!n->data)
                continue;
            const uint32_t state = n->StateFlags();
            if (!(state & NODE_STATE_ENABLED) || (state & NODE_STATE_DRIVEN) || !n->CommittedTransform())
                continue;
            if (n->data->attachment[n->slot] && (n->FeatureFlags() & NODE_HAS_ATTACHMENT))
                continue;
            sLateUpdateHook(n);
            // A node that moved away takes the rest of the walk with it.
            if (cursor && cursor->data && cursor->NodeSector() != this)
                break;
        }
    }
    bracket.Record(SECTOR_PASS_LATE);
}

void Sector::RunConditions(uint32_t key)
{
    SpPassBracket bracket(this);
    if (const ConditionRunner run = GetConditionRunner())
    {
        const std::vector<CFBehaviour*>& list = KindList(BK_CONDITION);
        for (size_t i = 0; i < list.size();)
        {
            CFBehaviour* b = list[i];
            if (b)
                run(b, key);
            if (i < list.size() && list[i] == b)
                ++i;
        }
    }
    bracket.Record(SECTOR_PASS_CONDITIONS);
}

namespace
{
void SpSceneWalk(Sector* s, bool enter)
{
    for (int32_t c = 0; c < kSectorCategoryCount; ++c)
    {
        if (!(s->categoryFlags[c] & NODE_ENTER_SCENE))
            continue;
        for (CFWorldNode* n = s->NextInCategoryWalk(c, nullptr); n; n = s->NextInCategoryWalk(c, n))
            if (n->data && (n->FeatureFlags() & NODE_ENTER_SCENE))
            {
                if (enter)
                    n->Behaviours().RunEnterScene();
                else
                    n->Behaviours().RunLeaveScene();
            }
    }
}

// Only the root sector passes the call on, and only while world flag 0x1 is clear.
void SpPassSceneOn(Sector* s, bool enter)
{
    CFMode_World* w = s->world;
    if (!w || (w->worldFlags & WORLD_SECTOR_PACKAGES) || !(s->flags & SECTOR_ROOT))
        return;
    for (WorldSectorCell* c = w->sectorHead; c; c = c->next)
        if (c->sector && c->sector != s)
        {
            if (enter)
                c->sector->EnterScene();
            else
                c->sector->LeaveScene();
        }
}
} // namespace

void Sector::EnterScene()
{
    {
        SpPassBracket bracket(this);
        RefreshBucketFlags();
        SpSceneWalk(this, true);
    }
    SpPassSceneOn(this, true);
}

void Sector::LeaveScene()
{
    {
        SpPassBracket bracket(this);
        SpSceneWalk(this, false);
    }
    SpPassSceneOn(this, false);
}

void Sector::SetDormant(int32_t on)
{
    if (on)
        for (int32_t c = 2; c < kSectorCategoryCount; ++c)
            for (CFWorldNode* n = NextInCategory(c, nullptr); n; n = NextInCategory(c, n))
                if (n->data)
                    SpSetNodeDormant(n, true);
    // Waking wakes no node: each wakes in the next update pass.
    flags = on ? (flags | SECTOR_DORMANT) : (flags & ~SECTOR_DORMANT);
}

void Sector::SimulationObjectPassA()
{
    SpSimulationPass(this, BK_SIMULATION_OBJECT, true, [](CFBehaviour* b) { RunSimulationStep(b, 0); });
}

void Sector::SimulationBehaviourPass()
{
    SpSimulationPass(this, BK_SIMULATION, false, [](CFBehaviour* b) { RunSimulationStep(b, 2); });
}

void Sector::SimulationObjectPassB()
{
    SpSimulationPass(this, BK_SIMULATION_OBJECT, true, [](CFBehaviour* b) { RunSimulationStep(b, 1); });
}

namespace
{
SimulationStepHook sSimulationStep = nullptr;
}

void SetSimulationStepHook(SimulationStepHook hook)
{
    sSimulationStep = hook;
}

void RunSimulationStep(CFBehaviour* b, int32_t which)
{
    if (sSimulationStep)
        sSimulationStep(b, which);
}
