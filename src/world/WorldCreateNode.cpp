// Nodes made by code: CFMode_World::CreateNode and the placement record it applies.
#include <cmath>
#include <cstdint>

#include "world/CFBehaviour.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodePlacement.h"
#include "world/NodeWalk.h"
#include "world/Sector.h"
#include "world/Transform.h"

namespace
{

// The highest stage index a node is brought through when it is made; a world past it still stops
// the catch-up here.
constexpr int32_t kCnLastStage = 9;
constexpr int32_t kCnActivationStage = 8;

// The sector's package hash carried in a pointer-sized value, zero for a null sector; passed to
// Activate as its two context arguments.
void* CnContextOf(Sector* sector)
{
    return reinterpret_cast<void*>(uintptr_t(sector ? sector->packageHash : 0));
}

// The node's stage work from its stage byte up to the stage before the world's current one.
void CnCatchUpStages(CFMode_World* w, CFWorldNode* node, Sector* sector)
{
    // A reference, so each finished stage is stored at once. Example: world at stage 5 and node
    // byte 2 runs stages 2, 3 and 4 and leaves the byte at 5; a world at stage 12 runs up to 9 and
    // leaves it at 10. A byte already past the limit runs nothing.
    uint8_t& next = node->data->stage[node->slot];
    const int32_t last = w->currentStage - 1 < kCnLastStage ? w->currentStage - 1 : kCnLastStage;
    for (int32_t s = next; s <= last; ++s)
    {
        // Activation comes before stage 8's own initialisation, and is skipped for a node that is
        // already active.
        if (s == kCnActivationStage && !(node->LifeFlags() & NODE_LIFE_ACTIVE))
            node->Activate(w, CnContextOf(w->mainSector), CnContextOf(sector));
        node->InitialiseStage(w, s);
        next = uint8_t(s + 1);
    }
}

} // namespace

void CFWorldNode::ApplyPlacementRecord(const NodePlacementRecord& r, void* context)
{
    SetFlags(r.featureFlags, r.featureFlags, false, true);
    uint32_t& state = StateFlags();
    // Enabled and visible keep their old values in the state word, and only bits the record newly
    // turns on go through SetEnabled and SetVisible. The record can set these two bits but never
    // clears them.
    const uint32_t before = state;
    const uint32_t wanted = before | r.stateFlags;
    state = wanted & ~(NODE_STATE_ENABLED | NODE_STATE_VISIBLE);
    state |= before & (NODE_STATE_ENABLED | NODE_STATE_VISIBLE);
    if (wanted & ~before & NODE_STATE_ENABLED)
        SetEnabled(true, false);
    if (wanted & ~before & NODE_STATE_VISIBLE)
        SetVisible(true, false);
    if (Sector* sector = NodeSector())
        sector->InsertNode(this, 0);
    if (r.stateFlags & NODE_STATE_DRAWABLE)
        GetDrawRecord(true);
    // Unlike the other state bits, which the record can only add, the timer bit is set or cleared
    // to match the record exactly.
    if (r.stateFlags & NODE_STATE_TIMER_RUNNING)
        state |= NODE_STATE_TIMER_RUNNING;
    else
        state &= ~NODE_STATE_TIMER_RUNNING;
    // A record that asks for neither drawing nor driving makes the node driven.
    if (!(r.stateFlags & (NODE_STATE_DRAWABLE | NODE_STATE_DRIVEN)))
        state |= NODE_STATE_DRIVEN;
    // The timer and counter values are the timer behaviour's; the record's are not kept on the node.
    DrawRecord* draw = GetDrawRecord(false);
    if (draw)
        draw->farRoom = r.portalRoom;
    // The old committed and pending transforms each lose a reference, and the new one holds two,
    // one for each place.
    if (r.makeTransform)
        if (Transform* t = TakePooledTransform())
        {
            t->SetPosition(Vec4{r.position[0], r.position[1], r.position[2], 1.0f});
            t->SetScaleVector(Vec4{r.scale[0], r.scale[1], r.scale[2], 1.0f});
            t->SetRotationComponents(r.rotation[0], r.rotation[1], r.rotation[2], r.rotation[3]);
            for (Transform** slot : {&data->transform[this->slot], &data->pendingTransform[this->slot]})
                if (*slot)
                    (*slot)->Release(0);
            t->AddRef(0); // the pool's reference and one more: committed and pending
            CommittedTransform() = t;
            PendingTransform() = t;
        }
    if (Transform* committed = CommittedTransform())
    {
        // For a driven node, this test uses the record's flags, not the node's state word. A
        // driven node with zero rotation x, y and z loses its rotated flag. A node that is not
        // driven gets a moving transform, copied from the pending transform or else the committed
        // one, in place of the committed one.
        if (r.stateFlags & NODE_STATE_DRIVEN)
        {
            if (committed->rotation.x == 0.0f && committed->rotation.y == 0.0f &&
                committed->rotation.z == 0.0f)
                committed->flags &= uint16_t(~TRANSFORM_ROTATED);
        }
        else if (!(committed->flags & TRANSFORM_MOVING))
            if (MovingTransform* m = TakePooledMovingTransform())
            {
                Transform* pending = PendingTransform() ? PendingTransform() : committed;
                m->position = pending->position;
                m->rotation = pending->rotation;
                m->scale = pending->scale;
                m->flags = uint16_t(pending->flags | TRANSFORM_MOVING);
                committed->Release(0);
                CommittedTransform() = m;
                SetFlags(NODE_POST_UPDATE, NODE_POST_UPDATE, false, true);
            }
    }
    NodeBox& box = data->box[slot];
    box.min = Vec4{r.boxMin[0], r.boxMin[1], r.boxMin[2], 1.0f};
    box.max = Vec4{r.boxMax[0], r.boxMax[1], r.boxMax[2], 1.0f};
    // The radius is the length of the per-axis largest extents. Example: min (-1, -2, 0) and max
    // (3, 1, 2) give (3, 2, 2), so the radius is sqrt(17), about 4.12.
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float m = std::fmax(std::fabs(r.boxMin[i]), std::fabs(r.boxMax[i]));
        sum += m * m;
    }
    data->radius[slot] = std::sqrt(sum);
    if (draw && r.renderStates)
    {
        // An existing render-state instance is released before it is replaced.
        if (draw->renderStateClass)
            draw->renderStateClass->Release();
        draw->renderStateClass = CFEntityClass::Instantiate(r.renderStates, World(), this, context);
    }
    if (draw && (r.stateFlags & NODE_STATE_DRAWABLE))
    {
        // The four bytes are packed low byte first, so {1, 2, 3, 4} gives 0x04030201. Byte 1 is
        // the layer of variant 1, which is the draw priority.
        draw->renderWord = uint32_t(r.renderBytes[0]) | uint32_t(r.renderBytes[1]) << 8 |
                           uint32_t(r.renderBytes[2]) << 16 | uint32_t(r.renderBytes[3]) << 24;
        draw->lightValue = r.value11;
        draw->renderMask = r.renderMask;
        draw->worldValue = int32_t(r.value4);
        // Stored squared, so it can be compared with squared distances without a square root.
        draw->drawDistanceSq = r.drawDistance * r.drawDistance;
    }
}

CFWorldNode* CFMode_World::CreateNode(Sector* sector, CFWorldNode* parent, const char* name,
                                      uint32_t classHash, uint32_t nodeClassHash,
                                      const NodePlacementRecord* record, uint32_t flags,
                                      CFEntityClass* entityClass)
{
    // Without a record nothing is created. Without a sector the main sector is used.
    if (!record)
        return nullptr;
    if (!sector)
        sector = mainSector;
    if (!sector)
        return nullptr; // nowhere to put it: a world without sectors
    // Every exit after this point pops the active world again, the failure path included.
    PushActiveWorld(this);
    CFEntityClass* instance = nullptr;
    if (entityClass)
        instance = CFEntityClass::Instantiate(entityClass, this, nullptr, nullptr);
    else if (classHash)
    {
        AllocDesc desc{};
        GetEntityClassAllocDesc(&desc);
        // The class instance is the node's own when CREATE_NODE_OWN_CLASS is set; otherwise it is
        // the shared instance for that hash.
        instance = (flags & CREATE_NODE_OWN_CLASS) ? entityClasses.CreateInstance(classHash, 0, &desc)
                                                   : entityClasses.GetShared(classHash);
    }
    // The behaviour class of the instance, else of the class it was made from.
    uint32_t behaviourClass = nodeClassHash;
    if (!behaviourClass && instance)
        behaviourClass = instance->runtimeClassHash;
    if (!behaviourClass && entityClass)
        behaviourClass = entityClass->runtimeClassHash;
    CFWorldNode* node = behaviourClass ? CFWorldNode::CreateWithBehaviour(behaviourClass, false, nullptr)
                                       : CFWorldNode::Create(true);
    if (!node)
    {
        // When no node could be made, the class instance is released so nothing is left holding
        // it.
        if (instance)
            instance->Release();
        PopActiveWorld();
        return nullptr;
    }
    node->EntityClass() = instance;
    node->NameHash() = name ? qkNameHash(name) : 0;
    if (parent)
        node->LinkAsChild(sector, parent);
    else
        node->LinkAsSibling(sector, nullptr);
    // The first node made becomes the root of the name tree, and every later node is inserted
    // under it.
    if (!nodeTreeRoot)
        nodeTreeRoot = node;
    else
        CFWorldNode::InsertIntoNameTree(nodeTreeRoot, node);
    node->ApplyPlacementRecord(*record, nullptr);
    if (!(flags & CREATE_NODE_NO_PARAMETERS))
        ForEachNodeBehaviour(node, [](CFBehaviour* b) { b->ApplyParameters(b->GetEntityClass(1), nullptr); });
    if (CFBehaviour* region = node->Region())
    {
        // The region is cleared and set again only after the placement and the parameters have
        // been applied.
        node->SetRegion(nullptr);
        node->SetRegion(region);
    }
    // Stages run before the final insert into the sector, so the node reaches the world's stage
    // before the sector takes it.
    CnCatchUpStages(this, node, sector);
    sector->InsertNode(node, 0);
    PopActiveWorld();
    return node;
}
