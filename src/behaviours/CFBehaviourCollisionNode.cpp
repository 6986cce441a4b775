// Collision nodes: the flags and group a node's collision takes.
#include "behaviours/CFBehaviourCollisionNode.h"

#include <algorithm>

#include "behaviours/CFBehaviourRoom.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/CameraParameters.h"
#include "kernel/services/qkLog.h"
#include "physics/SimulationServices.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"
#include "world/Sector.h"
#include "world/TokenStream.h"

namespace
{
// The phase bit that Load and ApplyParameters both set once the collision node exists.
constexpr uint32_t CnPairedPhase = 0x100;
// Added to the source's state word when the copy is created together with the source's box.
constexpr uint32_t CnOwnBox = 0x440;

bool CnHasKind(CFWorldNode* n, uint8_t kind)
{
    bool found = false;
    // Visits every behaviour with no early stop and reports whether any of them has the kind.
    ForEachNodeBehaviour(n, [&](CFBehaviour* b) { found = found || b->kind == kind; });
    return found;
}

// A room's collision node when the node carries a room that has one.
uint32_t CnRoomNodeOn(CFWorldNode* n)
{
    uint32_t found = SimNoCollisionNode;
    ForEachNodeBehaviour(n,
                         [&](CFBehaviour* b)
                         {
                             // The first room behaviour on the node decides the result, even when
                             // that room has no collision node.
                             if (found == SimNoCollisionNode && b->kind == BK_ROOM &&
                                 b->IsA(CFBehaviourRoom::ClassNameHash()))
                                 found = static_cast<CFBehaviourRoom*>(b)->collisionNode;
                         });
    return found;
}

CFBehaviourCollisionNode* CnOn(CFWorldNode* n)
{
    CFBehaviourCollisionNode* found = nullptr;
    ForEachNodeBehaviour(n,
                         [&](CFBehaviour* b)
                         {
                             // Finds the first collision node behaviour on the node; the caller
                             // still checks whether it owns a collision node.
                             if (!found && b->kind == BK_COLLISION_NODE &&
                                 b->IsA(CFBehaviourCollisionNode::ClassNameHash()))
                                 found = static_cast<CFBehaviourCollisionNode*>(b);
                         });
    return found;
}

// The simulation world of the node's simulation behaviour; null without one.
SimulationWorld* CnWorldOf(CFWorldNode* n)
{
    // The node must be valid before its simulation behaviour is looked up.
    return n && n->IsValid() ? SimulationWorldOfBehaviour(CFWorldNode::FindSimulation(n, true)) : nullptr;
}
} // namespace

CFBehaviourCollisionNode::~CFBehaviourCollisionNode()
{
    if (collisionNode != SimNoCollisionNode)
    {
        // The node is taken out of the world before it is destroyed, and the split nodes are
        // released afterwards.
        Sim().CollisionNodeRemoveFromWorld(collisionNode);
        Sim().CollisionNodeDestroy(collisionNode);
        collisionNode = SimNoCollisionNode;
    }
    ReleaseSplitNodes();
}

void CFBehaviourCollisionNode::InitialiseStage(CFMode_World* w, int32_t stage)
{
    // The base class's stage work runs first, for every stage.
    CFBehaviour::InitialiseStage(w, stage);
    if (collisionNode == SimNoCollisionNode)
        return;
    if (stage == 0)
    {
        // At stage 0 the node joins a collision world only when the node has a simulation
        // behaviour.
        if (SimulationWorld* sw = CnWorldOf(node))
            Sim().CollisionNodeAddToWorld(sw, collisionNode);
        return;
    }
    if (stage != 1)
        return;
    const uint32_t parent = ParentCollisionNode();
    if (parent == SimNoCollisionNode)
        return;
    Sim().CollisionNodeSetParent(collisionNode, parent);
    Vec4 lo, hi;
    // After reparenting at stage 1, the node is refreshed only when it reports a box.
    if (Sim().CollisionNodeBox(collisionNode, &lo, &hi))
        Sim().CollisionNodeRefresh(collisionNode, 7);
}

uint32_t CFBehaviourCollisionNode::ParentCollisionNode() const
{
    if (!node || !node->IsValid())
        return SimNoCollisionNode;
    CFWorldNode* n = CFWorldNode::FromLink(node->Parent());
    // The walk stops after 256 parents, so an overlong or looping parent chain falls through to
    // the main sector.
    for (uint32_t depth = 0; n && n->IsValid() && depth < 256; ++depth)
    {
        // A simulation ancestor ends the search with no parent, even if there are collision owners
        // further up.
        if (CnHasKind(n, BK_SIMULATION))
            return SimNoCollisionNode; // bodies under a simulation hang on their own nodes
        // On each ancestor, its own collision node takes precedence over a room's collision node.
        if (CFBehaviourCollisionNode* c = CnOn(n))
            if (c->collisionNode != SimNoCollisionNode)
                return c->collisionNode;
        if (const uint32_t room = CnRoomNodeOn(n); room != SimNoCollisionNode)
            return room;
        n = CFWorldNode::FromLink(n->Parent());
    }
    // When no ancestor provides a parent, the world's main sector collision node is used, or none
    // if the world has no main sector.
    CFMode_World* w = node->World();
    return w && w->mainSector ? w->mainSector->collisionNode : SimNoCollisionNode;
}

void CFBehaviourCollisionNode::OnAddedToWorld(CFMode_World*)
{
    if (collisionNode == SimNoCollisionNode)
        return;
    if (SimulationWorld* sw = CnWorldOf(node))
        Sim().CollisionNodeAddToWorld(sw, collisionNode);
}

void CFBehaviourCollisionNode::OnRemovedFromWorld(CFMode_World*)
{
    if (collisionNode != SimNoCollisionNode)
        Sim().CollisionNodeRemoveFromWorld(collisionNode);
}

void CFBehaviourCollisionNode::BuildSplitNodes()
{
    // A split is built only when there is a collision node, a limit above 1, no split already, and
    // the node is in the world.
    if (collisionNode == SimNoCollisionNode || splitLimit <= 1 || !splitNodes.empty() ||
        !Sim().CollisionNodeInWorld(collisionNode))
        return;
    const int32_t children = Sim().CollisionNodeChildCount(collisionNode);
    // For example, with a limit of 4, a node with 4 or fewer children is not split.
    if (children <= splitLimit)
        return;
    // At most one group per child but the first: the supply every level of the split draws on.
    std::vector<uint32_t> supply(size_t(children - 1), SimNoCollisionNode);
    const int32_t used =
        Sim().CollisionNodeSplit(collisionNode, splitLimit, supply.data(), int32_t(supply.size()));
    Sim().CollisionNodeRefresh(collisionNode, 15);
    // The number used is clamped to the supply size, for example 3 of 9. Any nodes made in slots
    // 3..8 are destroyed, and the first 3 are kept.
    const size_t kept = used > 0 ? std::min(size_t(used), supply.size()) : 0;
    for (size_t i = kept; i < supply.size(); ++i)
        if (supply[i] != SimNoCollisionNode)
            Sim().CollisionNodeDestroy(supply[i]);
    supply.resize(kept);
    supply.shrink_to_fit();
    // The kept nodes become splitNodes, and the empty old vector goes out with the temporary.
    splitNodes.swap(supply);
}

void CFBehaviourCollisionNode::ReleaseSplitNodes()
{
    for (uint32_t s : splitNodes)
        if (s != SimNoCollisionNode)
        {
            Sim().CollisionNodeRemoveFromWorld(s);
            Sim().CollisionNodeDestroy(s);
        }
    // Swapping with an empty vector also gives back the vector's storage.
    std::vector<uint32_t>().swap(splitNodes);
}

uint32_t CFBehaviourCollisionNode::FlagsOf(const int32_t switches[6])
{
    static const uint32_t bits[6] = {0x1, 0x40, 0x4, 0x80, 0x100, 0x200};
    // Switch 2 also maps to 0x40, which is always set, so switch 2 adds nothing. For example,
    // switches {1,0,0,0,0,1} give 0x1|0x40|0x400|0x200 = 0x641.
    uint32_t out = 0x40 | 0x400;
    for (int i = 0; i < 6; ++i)
        if (switches[i])
            out |= bits[i];
    return out;
}

void CFBehaviourCollisionNode::Load(TokenStream* s)
{
    int32_t switches[6];
    for (int32_t& v : switches)
        v = s->ReadInt();
    // All seven ints are read before the stream state is checked once.
    const int32_t g = s->ReadInt();
    if (s->Failed() || s->loadState == 2)
    {
        qkLog("CFBehaviourCollisionNode::Load: ERROR - node %08x: collision record is cut short\n",
              node && node->IsValid() ? node->NameHash() : 0u);
        s->loadState = 2;
        return;
    }
    collisionFlags = FlagsOf(switches);
    group = g;
    // An existing collision node is kept, so new flags reach only a node that is made now.
    MakeCollisionNode();
    SetPhaseFlags(CnPairedPhase, CnPairedPhase, true);
}

void CFBehaviourCollisionNode::MakeCollisionNode()
{
    if (collisionNode == SimNoCollisionNode)
        collisionNode = Sim().CollisionNodeCreate(collisionFlags, nullptr, nullptr);
}

void CFBehaviourCollisionNode::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviour::ApplyParameters(entityClass, context);
    // Without a parameter source, only the base's parameters apply. Each lookup falls back to the
    // current value when the parameter is absent.
    CFEntityClass* ec = CameraParameterSource(this);
    if (!ec)
        return;
    // 0x400 is forced back on, whatever the data holds.
    collisionFlags = CameraParamUInt(ec, "CollisionFlags", collisionFlags) | 0x400;
    group = int32_t(CameraParamUInt(ec, "Group", uint32_t(group)));
    const uint32_t limit = CameraParamUInt(ec, "SplitLimit", uint32_t(splitLimit));
    // The comparison is unsigned, so a negative stored value such as -1 becomes 4294967295, is
    // refused and logged, and the old limit stays.
    if (limit > uint32_t(CollisionSplitLimitMax))
        qkLog(
            "CFBehaviourCollisionNode::ApplyParameters: ERROR - node %08x: split limit %u is out of range\n",
            node && node->IsValid() ? node->NameHash() : 0u, limit);
    else
        splitLimit = int32_t(limit);
    MakeCollisionNode();
    SetPhaseFlags(CnPairedPhase, CnPairedPhase, true);
}

void CFBehaviourCollisionNode::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                      const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // Targets of another class keep only what the base copied.
    if (!target || !target->IsA(ClassNameHash()))
        return;
    auto* t = static_cast<CFBehaviourCollisionNode*>(target);
    t->collisionFlags = collisionFlags;
    t->group = group;
    t->splitLimit = splitLimit;
    t->materialIndex = materialIndex;
    t->materialTable = materialTable;
    // A new node is made only when the source has one and the target has none yet; an existing
    // target node is kept.
    if (collisionNode == SimNoCollisionNode || t->collisionNode != SimNoCollisionNode)
        return;
    const uint32_t state = Sim().CollisionNodeStateWord(collisionNode);
    Vec4 lo, hi;
    if (Sim().CollisionNodeBox(collisionNode, &lo, &hi))
        t->collisionNode = Sim().CollisionNodeCreate(state | CnOwnBox, &lo, &hi);
    else
        t->collisionNode = Sim().CollisionNodeCreate(state, nullptr, nullptr);
}

int32_t CollisionNodeGroupOf(CFBehaviour* b)
{
    // Both the kind and IsA are checked before the cast.
    return b && b->kind == BK_COLLISION_NODE && b->IsA(CFBehaviourCollisionNode::ClassNameHash())
               ? static_cast<CFBehaviourCollisionNode*>(b)->group
               : -1;
}

bool RegisterCollisionNodeBehaviourClass()
{
    // Success means the factory returned an entry.
    return RegisterBehaviourClass("CFBehaviourCollisionNode", uint32_t(sizeof(CFBehaviourCollisionNode)),
                                  uint32_t(alignof(CFBehaviourCollisionNode)), 0,
                                  CreateBehaviourOf<CFBehaviourCollisionNode>) != nullptr;
}
