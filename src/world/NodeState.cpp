// Node state: activation, flags, visibility and enabling, the effect family, world membership, bounds,
// render answers, the entity-class swap, the pool-info hooks and the node's category.
#include <cmath>
#include <unordered_set>
#include <vector>

#include "world/CFBehaviour.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/NodeLinks.h"
#include "world/NodePoolHooks.h"
#include "world/NodeWalk.h"
#include "world/Sector.h"

namespace
{

// The sector's packageHash as a context pointer. A null sector gives a null context.
void* NodeContextOf(Sector* sector)
{
    return reinterpret_cast<void*>(uintptr_t(sector ? sector->packageHash : 0));
}

void* NodeMainContextOf(CFMode_World* world)
{
    return NodeContextOf(world ? world->mainSector : nullptr);
}

// A copy of the chain, so a behaviour that leaves the node during a call does not upset the walk.
NodeBehaviourSnapshot NodeBehavioursOf(CFWorldNode* node)
{
    // Returned by value with copying deleted, which relies on the guaranteed copy elision of
    // C++17.
    return NodeBehaviourSnapshot(node);
}

// Re-inserts the node into its sector after a state bit changed. A node without a sector is left
// alone.
void NodeRefile(CFWorldNode* node)
{
    if (Sector* s = node->NodeSector())
        s->InsertNode(node, 0);
}

// The page goes in the low byte and the slot in the high byte. Page 3 with slot 5 gives 0x0503.
// These keys fill the visited sets of the effect walks.
uint16_t NodeLinkKey(CFWorldNode* n)
{
    return uint16_t(n->page | (n->slot << 8));
}

// The effect walk: the node's behaviours, its children when recursive, then the node its node-reference
// behaviour points to. Each node is visited once per operation, so a loop of references ends.
template <class Send>
void RunEffect(CFWorldNode* start, bool recursive, Send& send, std::unordered_set<uint16_t>& visited,
               int depth)
{
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    CFWorldNode* n = start;
    for (uint32_t guard = 0; n && n->IsValid() && guard < 0x10000; ++guard)
    {
        if (!visited.insert(NodeLinkKey(n)).second)
            return;
        send(n);
        // Children are sent before the reference is followed, and depth 4096 caps how far the
        // child recursion goes.
        if (recursive && depth < 4096)
            ForEachChildBackward(n, [&](CFWorldNode* c) { RunEffect(c, true, send, visited, depth + 1); });
        // The next node in the chain is the one the node's first kind-20 behaviour points to,
        // through the nodeRefTarget hook. Without the hook the chain ends.
        CFBehaviour* ref = n->FirstBehaviourOfKind(20);
        n = ref && hooks.nodeRefTarget ? hooks.nodeRefTarget(ref) : nullptr;
    }
}

// One visited set serves the whole call. A node reached both as a child and through a reference
// runs the operation once.
template <class Op> void BehaviourEffect(CFWorldNode* node, bool recursive, Op op)
{
    if (!node || !node->IsValid())
        return;
    std::unordered_set<uint16_t> visited;
    auto send = [&](CFWorldNode* n)
    {
        for (CFBehaviour* b : NodeBehavioursOf(n))
            op(b);
    };
    RunEffect(node, recursive, send, visited, 0);
}

} // namespace

// ---- activation ----

void CFWorldNode::Activate(CFMode_World* world, void* mainContext, void* sectorContext)
{
    // Order: the entity class, then the action-list hook, then NODE_LIFE_ACTIVE, then the
    // behaviours.
    if (!NodeLive(this))
        return;
    if (CFEntityClass* cls = EntityClass())
        cls->Activate(world, mainContext, sectorContext);
    if (GetWorldNodeHooks().activateActionList)
        GetWorldNodeHooks().activateActionList(this, world, mainContext, sectorContext);
    LifeFlags() |= NODE_LIFE_ACTIVE;
    for (CFBehaviour* b : NodeBehavioursOf(this))
        b->Activate(world, mainContext, sectorContext);
}

// Reverses Activate: the behaviours go first, then the entity class and the action list, and the
// active flag is cleared last.
void CFWorldNode::Deactivate()
{
    if (!IsValid())
        return;
    for (CFBehaviour* b : NodeBehavioursOf(this))
        b->Deactivate();
    if (CFEntityClass* cls = EntityClass())
        cls->Deactivate();
    if (GetWorldNodeHooks().deactivateActionList)
        GetWorldNodeHooks().deactivateActionList(this);
    LifeFlags() &= uint8_t(~NODE_LIFE_ACTIVE);
}

// Parents are activated before their child rings. Members that are already active are skipped but
// their children are still walked. Every member gets this node's sector context.
void CFWorldNode::ActivateRing(CFMode_World* world)
{
    if (!IsValid())
        return;
    void* sectorContext = NodeContextOf(NodeSector());
    ForEachInRing(this,
                  [&](CFWorldNode* m)
                  {
                      if (!(m->LifeFlags() & NODE_LIFE_ACTIVE))
                          m->Activate(world, NodeMainContextOf(world), sectorContext);
                      if (CFWorldNode* child = FromLink(m->FirstChild()))
                          child->ActivateRing(world);
                  });
}

// Child rings are deactivated before their parent, the reverse of ActivateRing.
void CFWorldNode::DeactivateRing()
{
    if (!IsValid())
        return;
    ForEachInRing(this,
                  [&](CFWorldNode* m)
                  {
                      if (CFWorldNode* child = FromLink(m->FirstChild()))
                          child->DeactivateRing();
                      if (m->LifeFlags() & NODE_LIFE_ACTIVE)
                          m->Deactivate();
                  });
}

// Behaviours of each ring member restart before the member's child ring does.
void CFWorldNode::RestartStage(int32_t stage)
{
    if (!NodeLive(this))
        return;
    ForEachInRing(this,
                  [&](CFWorldNode* m)
                  {
                      for (CFBehaviour* b : NodeBehavioursOf(m))
                          b->RestartStage(stage);
                      if (CFWorldNode* child = NodeAtLink(m->FirstChild()))
                          child->RestartStage(stage);
                  });
}

// ---- flags, visibility, enabling ----

void CFWorldNode::SetFlags(uint32_t value, uint32_t mask, bool recursive, bool notify)
{
    if (!IsValid())
        return;
    const uint32_t old = FeatureFlags();
    // Bits inside the mask come from value, and the rest keep their old state. For example, old
    // 1010, value 0101 and mask 0011 give 1001.
    const uint32_t updated = (value & mask) | (old & ~mask);
    if (updated != old)
    {
        Sector* s = NodeSector();
        // The category is marked dirty once with the old flags and again with the new, around the
        // re-insertion.
        if (s && notify)
        {
            s->MarkCategoryDirty(this);
            FeatureFlags() = updated;
            s->InsertNode(this, 0);
            s->MarkCategoryDirty(this);
        }
        else
            FeatureFlags() = updated;
    }
    if (recursive)
        ForEachChildBackward(this, [&](CFWorldNode* c) { c->SetFlags(value, mask, true, true); });
}

// Changed enable and visibility bits go through their setters, non-recursively, so behaviours hear
// of them. After that, the whole new word is stored and refiled.
void CFWorldNode::SetFlagsWord(uint32_t newWord, uint32_t oldWord)
{
    if (!IsValid() || newWord == oldWord)
        return;
    const uint32_t changed = newWord ^ oldWord;
    if (changed & NODE_STATE_ENABLED)
        SetEnabled((newWord & NODE_STATE_ENABLED) != 0, false);
    if (changed & NODE_STATE_VISIBLE)
        SetVisible((newWord & NODE_STATE_VISIBLE) != 0, false);
    Sector* s = NodeSector();
    if (s)
        s->MarkCategoryDirty(this);
    StateFlags() = newWord;
    if (s)
    {
        s->InsertNode(this, 0);
        s->MarkCategoryDirty(this);
    }
}

void CFWorldNode::SetVisible(bool visible, bool recursive)
{
    if (!IsValid())
        return;
    // Behaviours are told even when the visibility does not change. The node is refiled only on a
    // real change.
    for (CFBehaviour* b : NodeBehavioursOf(this))
        b->OnVisibilityChanged(visible ? 1 : 0);
    if (((StateFlags() & NODE_STATE_VISIBLE) != 0) != visible)
    {
        StateFlags() = visible ? (StateFlags() | NODE_STATE_VISIBLE) : (StateFlags() & ~NODE_STATE_VISIBLE);
        NodeRefile(this);
    }
    if (recursive)
        ForEachChildBackward(this, [&](CFWorldNode* c) { c->SetVisible(visible, true); });
    // A pool member is in use exactly while it is shown.
    if ((FeatureFlags() & NODE_HAS_POOL_INFO) && GetNodePoolHooks().poolVisibility)
        GetNodePoolHooks().poolVisibility(this, visible);
}

void CFWorldNode::SetEnabled(bool enabled, bool recursive)
{
    if (!IsValid())
        return;
    for (CFBehaviour* b : NodeBehavioursOf(this))
        b->OnEnabledChanged(enabled ? 1 : 0);
    if (((StateFlags() & NODE_STATE_ENABLED) != 0) != enabled)
    {
        StateFlags() = enabled ? (StateFlags() | NODE_STATE_ENABLED) : (StateFlags() & ~NODE_STATE_ENABLED);
        NodeRefile(this);
    }
    // Disabling makes the node and its behaviours dormant once. Enabling here does not clear
    // NODE_STATE_DORMANT.
    if (!enabled && !(StateFlags() & NODE_STATE_DORMANT))
    {
        for (CFBehaviour* b : NodeBehavioursOf(this))
            b->SetDormant(1);
        StateFlags() |= NODE_STATE_DORMANT;
    }
    if (recursive)
        ForEachChildBackward(this, [&](CFWorldNode* c) { c->SetEnabled(enabled, true); });
}

void CFWorldNode::SetEnabledAndVisible(bool enabled, bool visible, bool recursive, bool includeSimulation)
{
    if (!IsValid())
        return;
    SetEnabled(enabled, false);
    SetVisible(visible, false);
    // With includeSimulation, the simulation object is suspended exactly while the node is
    // disabled.
    if (includeSimulation && data->simulationObject[slot] && GetWorldNodeHooks().setSimulationSuspended)
        GetWorldNodeHooks().setSimulationSuspended(data->simulationObject[slot], !enabled);
    if (recursive)
        ForEachChildBackward(this, [&](CFWorldNode* c)
                             { c->SetEnabledAndVisible(enabled, visible, true, includeSimulation); });
}

// ---- effects ----

void CFWorldNode::ResetBehaviours(bool recursive)
{
    BehaviourEffect(this, recursive, [](CFBehaviour* b) { b->Reset(); });
}

void CFWorldNode::RestartEffects(bool recursive)
{
    BehaviourEffect(this, recursive, [](CFBehaviour* b) { b->Restart(); });
}

// Spawn uses this to start a placed or pooled node.
void CFWorldNode::SwitchOnEffects(bool recursive)
{
    BehaviourEffect(this, recursive, [](CFBehaviour* b) { b->SwitchOn(); });
}

void CFWorldNode::SwitchOffEffects(bool recursive)
{
    BehaviourEffect(this, recursive, [](CFBehaviour* b) { b->SwitchOff(); });
}

// Uses the same walk as the behaviour effects but sends only the node's simulation object. Without
// the hook, the walk still runs and sends nothing.
void CFWorldNode::NotifySimulationObjects(int32_t value, bool recursive)
{
    if (!IsValid())
        return;
    auto notify = GetWorldNodeHooks().notifySimulationObject;
    std::unordered_set<uint16_t> visited;
    auto send = [&](CFWorldNode* n)
    {
        if (CFBehaviour* object = n->data->simulationObject[n->slot]; object && notify)
            notify(object, value);
    };
    RunEffect(this, recursive, send, visited, 0);
}

// ---- world membership ----

void CFWorldNode::AddToWorld(CFMode_World* world)
{
    if (!IsValid() || !world)
        return;
    // The first node added becomes the name tree's root, with no tree parent.
    if (!world->nodeTreeRoot)
    {
        world->nodeTreeRoot = data->object[slot];
        data->treeParent[slot] = NodeLink::None();
    }
    else
        InsertIntoNameTree(world->nodeTreeRoot, this);
    for (CFBehaviour* b : NodeBehavioursOf(this))
        b->OnAddedToWorld(world);
}

void CFWorldNode::RemoveFromWorld(CFMode_World* world)
{
    if (!IsValid())
        return;
    // Draw lists and pools take their nodes back once they exist.
    RemoveFromNameTree(this, world);
    for (CFBehaviour* b : NodeBehavioursOf(this))
        b->OnRemovedFromWorld(world);
}

void CFWorldNode::MoveToWorld(CFMode_World* oldWorld, CFMode_World* newWorld)
{
    if (!IsValid())
        return;
    // Without a new world, the one of the node's sector is used. The resolved world is then passed
    // to every child.
    if (!newWorld)
        newWorld = NodeSector() ? NodeSector()->world : nullptr;
    RemoveFromWorld(oldWorld);
    if (CFBehaviour* object = data->simulationObject[slot];
        object && GetWorldNodeHooks().simulationWorldChanged)
        GetWorldNodeHooks().simulationWorldChanged(object, 0);
    AddToWorld(newWorld);
    ForEachChildBackward(this, [&](CFWorldNode* c) { c->MoveToWorld(oldWorld, newWorld); });
}

// ---- bounds and render answers ----

bool CFWorldNode::UpdateBounds()
{
    if (!IsValid())
        return false;
    bool any = false;
    NodeBox total = {};
    float radius = 0.0f;
    for (CFBehaviour* b : NodeBehavioursOf(this))
    {
        NodeBox box = {};
        float r = 0.0f;
        if (!b->GetBounds(&box, &r))
            continue;
        // A behaviour that gives no radius gets one from the box's farthest corner. A box from
        // (-1,-2,0) to (3,1,2) gives per-axis 3, 2 and 2, so sqrt(17), about 4.12.
        if (r == 0.0f)
        {
            const float x = std::fmax(std::fabs(box.min.x), std::fabs(box.max.x));
            const float y = std::fmax(std::fabs(box.min.y), std::fabs(box.max.y));
            const float z = std::fmax(std::fabs(box.min.z), std::fabs(box.max.z));
            r = std::sqrt(x * x + y * y + z * z);
        }
        if (!any)
        {
            total = box;
            radius = r;
            any = true;
            continue;
        }
        // The union keeps the w components of the first box.
        total.min = {std::fmin(total.min.x, box.min.x), std::fmin(total.min.y, box.min.y),
                     std::fmin(total.min.z, box.min.z), total.min.w};
        total.max = {std::fmax(total.max.x, box.max.x), std::fmax(total.max.y, box.max.y),
                     std::fmax(total.max.z, box.max.z), total.max.w};
        radius = std::fmax(radius, r);
    }
    // Without any bounds, the stored box and radius keep their old values, yet the draw size below
    // is still refreshed.
    if (any)
    {
        data->box[slot] = total;
        data->radius[slot] = radius;
    }
    if (DrawRecord* draw = data->drawRecord[slot])
        draw->size = GetLargestExtent() * 0.5f;
    return any;
}

bool CFWorldNode::IsVisible()
{
    if (!IsValid())
        return false;
    // A node counts as drawn when it has a draw record and is visible, in view and rendered by
    // some pass. Otherwise, any shown behaviour is enough.
    if (data->drawRecord[slot] && (StateFlags() & NODE_STATE_VISIBLE) && (FeatureFlags() & NODE_IN_VIEW) &&
        (FeatureFlags() & NODE_RENDER_ANY))
        return true;
    for (CFBehaviour* b : NodeBehavioursOf(this))
        if (b->IsShown())
            return true;
    return false;
}

bool CFWorldNode::ApplyRenderStates()
{
    if (!IsValid())
        return false;
    DrawRecord* draw = data->drawRecord[slot];
    if (!draw)
        return false;
    // With a render-state class and the hook, the states are applied and the answer is true.
    // Otherwise the answer comes from a state-flag bit.
    if (draw->renderStateClass && GetWorldNodeHooks().applyRenderStates)
    {
        GetWorldNodeHooks().applyRenderStates(draw->renderStateClass);
        return true;
    }
    return (StateFlags() & 0x4000000) != 0;
}

bool CFWorldNode::QueryBehaviours(void* object, void* value)
{
    if (!IsValid())
        return false;
    // The first behaviour that intercepts ends the walk.
    for (CFBehaviour* b : NodeBehavioursOf(this))
        if (b->Intercept(object, value))
            return true;
    return false;
}

void CFWorldNode::SetEntityClass(CFEntityClass* entityClass)
{
    if (!IsValid())
        return;
    // Behaviours are told of the class even when it is the one already held.
    for (CFBehaviour* b : NodeBehavioursOf(this))
        b->SetSecondaryEntityClass(entityClass);
    CFEntityClass* current = EntityClass();
    if (entityClass == current)
        return;
    if (current)
    {
        current->Deactivate();
        // The slot is cleared before Release, so the node never holds a released class.
        EntityClass() = nullptr;
        current->Release();
    }
    EntityClass() = entityClass;
    if (!entityClass)
        return;
    entityClass->AddRef();
    CFMode_World* world = World();
    entityClass->Activate(world, NodeMainContextOf(world), NodeContextOf(NodeSector()));
}

// ---- pool-info hooks: nothing happens while the node has no pool info ----

namespace
{
bool HasPoolInfo(CFWorldNode* node)
{
    return NodeLive(node) && (node->FeatureFlags() & NODE_HAS_POOL_INFO);
}
} // namespace

CFWorldNode* CFWorldNode::InitialisePoolInfo(CFMode_World* world, int32_t stage)
{
    // Only stage 9 runs the pool initialisation. The node itself is always returned.
    if (stage == 9 && HasPoolInfo(this) && GetNodePoolHooks().initialisePool)
        GetNodePoolHooks().initialisePool(this, world);
    return this;
}

CFWorldNode* CFWorldNode::FetchFromPool(int32_t which)
{
    // Without pool info or the hook, the node answers for itself.
    if (HasPoolInfo(this) && GetNodePoolHooks().fetchFromPool)
        return GetNodePoolHooks().fetchFromPool(this, which != 0);
    return this;
}

namespace
{
uint32_t PoolParts(CFWorldNode* node)
{
    const NodePoolHooks& h = GetNodePoolHooks();
    // Zero when the node has no pool info or no hook.
    return HasPoolInfo(node) && h.poolParts ? h.poolParts(node) : 0;
}

// Seen, or kept running by an effect that runs for ever.
bool PoolNodeWanted(CFWorldNode* node)
{
    const NodePoolHooks& h = GetNodePoolHooks();
    return (h.effectForEver && h.effectForEver(node)) || node->IsVisible();
}

void SetLinkHidden(CFWorldNode* node, uint32_t parts)
{
    const NodePoolHooks& h = GetNodePoolHooks();
    // A pooled link is hidden when the node is neither visible nor kept running by a never-ending
    // effect.
    if ((parts & NODE_POOL_LINK) && h.setLinkHidden)
        h.setLinkHidden(node, !PoolNodeWanted(node));
}
} // namespace

// Only a pool member record fetches with which set to 1. Any other node answers itself.
CFWorldNode* CFWorldNode::AcquirePooledNode()
{
    const uint32_t parts = PoolParts(this);
    if (!(parts & NODE_POOL_MEMBER_RECORD))
        return this;
    SetLinkHidden(this, parts);
    return FetchFromPool(1);
}

CFWorldNode* CFWorldNode::ReleaseToPool()
{
    if (!HasPoolInfo(this))
        return this;
    const uint32_t parts = PoolParts(this);
    const NodePoolHooks& h = GetNodePoolHooks();
    const bool effect = h.effectForEver && h.effectForEver(this);
    // An unseen node answers itself when it has no member record, or when it has a link part and
    // no never-ending effect.
    if (!IsVisible() && (!(parts & NODE_POOL_MEMBER_RECORD) || ((parts & NODE_POOL_LINK) && !effect)))
        return this;
    // A node still wanted but without a member record gives null, which Spawn treats as no node.
    if (!(parts & NODE_POOL_MEMBER_RECORD))
        return nullptr;
    SetLinkHidden(this, parts);
    return FetchFromPool(0);
}

CFWorldNode* CFWorldNode::SetPooledState(int32_t value)
{
    if (HasPoolInfo(this) && GetNodePoolHooks().setPooledState)
        GetNodePoolHooks().setPooledState(this, value);
    return this;
}

CFWorldNode* CFWorldNode::SetPoolMember(void* record)
{
    if (HasPoolInfo(this) && GetNodePoolHooks().setPoolMember)
        GetNodePoolHooks().setPoolMember(this, record);
    return this;
}

// True when the draw record's mask shares any bit with the world's. For example, 0110 and 0100
// share one bit.
bool CFWorldNode::IsInRenderMask(uint32_t worldRenderMask)
{
    DrawRecord* draw = IsValid() ? data->drawRecord[slot] : nullptr;
    return draw && (draw->renderMask & worldRenderMask) != 0;
}

