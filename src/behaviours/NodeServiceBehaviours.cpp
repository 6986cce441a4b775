// The observe-node and pool-info behaviours and the node hooks they and the node references answer.
#include "behaviours/CFBehaviourLight.h"
#include "behaviours/ShadowMapBehaviours.h"
#include "behaviours/NodeServiceBehaviours.h"
#include "behaviours/CFNodeReferencing.h"
#include "behaviours/CFBehaviourNodeRef.h"
#include "behaviours/NodePoolLinks.h"
#include "registry/stock/NodeReplicaPool.h"
#include "behaviours/CFBehaviourRoom.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "kernel/qmMatrix.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/RoomBoundsTree.h"
#include "world/Transform.h"
#include "world/WorldFile.h"

namespace
{

// Builds the node from a handle: the low byte and the next byte form the NodeLink, so handle
// 0x0203 gives {0x03, 0x02}. A handle that IsValid rejects gives null before any lookup.
CFWorldNode* NsNodeOf(uint32_t handle)
{
    if (!CFWorldNode::IsValid(handle))
        return nullptr;
    return CFWorldNode::FromLink(NodeLink{uint8_t(handle & 0xFF), uint8_t((handle >> 8) & 0xFF)});
}

// Null for a null behaviour or one that is not a node reference; otherwise whatever node the
// reference currently resolves to.
CFWorldNode* NsNodeRefTarget(CFBehaviour* ref)
{
    return ref && ref->IsA(CFBehaviourNodeRef::ClassNameHash())
               ? static_cast<CFBehaviourNodeRef*>(ref)->GetReferencedNode()
               : nullptr;
}

CFWorldNode* NsObservedTarget(CFBehaviour* observe)
{
    return observe && observe->IsA(BehaviourObserveNode::ClassNameHash())
               ? static_cast<BehaviourObserveNode*>(observe)->Observed()
               : nullptr;
}

// Behaviours that are not observe-node are passed over without effect, so the hook may be handed
// any behaviour.
void NsSetObserved(CFBehaviour* observe, CFWorldNode* node, uint32_t nameHash)
{
    if (observe && observe->IsA(BehaviourObserveNode::ClassNameHash()))
        static_cast<BehaviourObserveNode*>(observe)->SetObserved(node, nameHash);
}

// Sets only the name: with a null node the handle becomes kNullNodeHandle and the phase flags stay
// as they were, leaving stage-0 initialisation to find the node by name.
void NsSetObservedName(CFBehaviour* observe, uint32_t nameHash)
{
    NsSetObserved(observe, nullptr, nameHash);
}

// Calls the pool information's ready hook when one is set; any other behaviour, or a missing hook,
// does nothing.
void NsPoolReady(CFWorldNode* node, CFBehaviour* info)
{
    if (info && info->IsA(BehaviourPoolInfo::ClassNameHash()))
    {
        auto* pool = static_cast<BehaviourPoolInfo*>(info);
        if (pool->readyHook)
            pool->readyHook(node, pool);
    }
}

// Null when any argument is missing or the behaviour is not a room. The portal found on the way is
// discarded; only the room reached is returned.
CFBehaviour* NsRoomCrossing(CFBehaviour* room, const Vec4* from, const Vec4* to, bool acrossSectors, bool anyGroup)
{
    if (!room || !from || !to || !room->IsA(CFBehaviourRoom::ClassNameHash()))
        return nullptr;
    CFBehaviourPortal* portal = nullptr;
    return static_cast<CFBehaviourRoom*>(room)->FindRoomThroughPortals(*from, *to, &portal, acrossSectors, anyGroup);
}

// Rebuilds both parts, 0 and 1, of the room's bounds tree; a non-room or a room without a tree is
// left alone.
void NsRebuildRoomBounds(CFBehaviour* room)
{
    RoomBoundsTree* tree =
        room && room->IsA(CFBehaviourRoom::ClassNameHash()) ? static_cast<CFBehaviourRoom*>(room)->boundsTree : nullptr;
    if (!tree)
        return;
    tree->Rebuild(0);
    tree->Rebuild(1);
}

// The opaque list is taken to be a CFAction chain and attached with false as the third argument.
void NsAttachActionList(CFWorldNode* node, void* list)
{
    AttachNodeActionList(node, static_cast<CFAction*>(list), false);
}

} // namespace

// Looks the node up from the handle each time; when it is gone the stored handle is reset to
// kNullNodeHandle, so later calls fail straight away.
CFWorldNode* BehaviourObserveNode::Observed()
{
    CFWorldNode* n = NsNodeOf(observedHandle);
    if (!n)
        observedHandle = kNullNodeHandle;
    return n;
}

// The handle is kept only for a valid node, but the name is stored whatever happens. A non-null
// node always joins the update phase, even an invalid one, whose handle is then null.
void BehaviourObserveNode::SetObserved(CFWorldNode* observed, uint32_t nameHash)
{
    observedHandle = observed && observed->IsValid() ? observed->Handle() : kNullNodeHandle;
    observedName = nameHash;
    if (observed)
        SetPhaseFlags(NODE_UPDATE, NODE_UPDATE, node && node->data);
}

// Base initialisation runs first. The name lookup runs only at stage 0, with a stored name and a
// world, and only while no live node is observed. When the name finds nothing the handle stays
// null and Update returns early.
void BehaviourObserveNode::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    if (stage != 0 || !observedName || !world || Observed())
        return;
    if (CFWorldNode* found = world->FindNode(observedName, nullptr, node, 0))
    {
        observedHandle = found->Handle();
        SetPhaseFlags(NODE_UPDATE, NODE_UPDATE, node && node->data);
    }
}

// Both name and handle are copied, so the copy observes the same node and can still find it again
// by name.
void BehaviourObserveNode::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                  const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (target && target->IsA(ClassNameHash()))
    {
        auto* o = static_cast<BehaviourObserveNode*>(target);
        o->observedName = observedName;
        o->observedHandle = observedHandle;
    }
}

// Only the rotation of the own pending transform changes; its position stays. Nothing happens when
// either node or either pending transform is missing.
void BehaviourObserveNode::Update()
{
    CFWorldNode* observed = Observed();
    if (!observed || !node || !node->IsValid())
        return;
    // Both places come from the pending transforms, which the node commits at the end of its update.
    Transform* own = node->PendingTransform();
    Transform* other = observed->IsValid() ? observed->PendingTransform() : nullptr;
    if (!own || !other)
        return;
    Matrix44 m;
    qmMatLookAt(m, own->position, other->position, 0.0f);
    own->SetRotationFromMatrix(m);
}

// Frees all four pool objects the behaviour owns. DestroyNodePool runs first, so records and links
// that name the pool find none before the link and member record are deleted.
BehaviourPoolInfo::~BehaviourPoolInfo()
{
    DestroyNodePool(pool);
    delete link;
    delete member;
    FreePoolOwnerRecord(owner);
}

void BehaviourPoolInfo::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc)
{
    // The pool records stay with the source: a copy starts with none.
    CFBehaviour::CopyTo(target, context, targetNode, desc);
}

// Both registrations are attempted even when the first one fails; the result is true only when
// both succeed.
bool RegisterNodeServiceBehaviourClasses()
{
    const bool observe = RegisterBehaviourClass("tarsktech::engine::BehaviourObserveNode",
                                                uint32_t(sizeof(BehaviourObserveNode)),
                                                uint32_t(alignof(BehaviourObserveNode)), 0,
                                                CreateBehaviourOf<BehaviourObserveNode>) != nullptr;
    const bool pool = RegisterBehaviourClass("tarsktech::engine::BehaviourPoolInfo",
                                             uint32_t(sizeof(BehaviourPoolInfo)), uint32_t(alignof(BehaviourPoolInfo)),
                                             0, CreateBehaviourOf<BehaviourPoolInfo>) != nullptr;
    return observe && pool;
}

void BehavioursInstallNodeServiceHooks()
{
    // Zero-initialised, so any hook left unassigned stays null in the installed table.
    WorldNodeHooks hooks{};
    hooks.nodeRefTarget = NsNodeRefTarget;
    hooks.observedTarget = NsObservedTarget;
    hooks.setObserved = NsSetObserved;
    hooks.poolReady = NsPoolReady;
    hooks.attachActionList = NsAttachActionList;
    hooks.rebuildRoomBounds = NsRebuildRoomBounds;
    hooks.roomCrossing = NsRoomCrossing;
    InstallWorldNodeHooks(hooks);
    WorldNodeValueHooks values{};
    values.setObservedNode = NsSetObservedName;
    values.setLightValue = LightTakeSelectionMask;
    values.setReceiverValue = ShadowReceiverTakeProjector;
    SetWorldNodeValueHooks(values);
    // The pool hooks are installed last, after the node and value hooks.
    BehavioursInstallPoolHooks();
}
