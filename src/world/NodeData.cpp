// The node-data record of a node record: transform, bounds, flags, timer, actions, script, attachment
// and observed node. Parts that need later layers (spline paths, action lists, scripts, draw data)
// stop the read with a log line rather than lose step.
#include <cmath>
#include <cstring>

#include "kernel/services/qkLog.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldFile.h"

namespace
{

WorldActionListReader g_actionListReader = nullptr;

bool NdStop(CFMode_World* w, const char* reason)
{
    w->StopWorldFile("node data", reason);
    return false;
}

void NdBit(uint32_t& word, uint32_t bit, int32_t value)
{
    if (value & 1)
        word |= bit;
    else
        word &= ~bit;
}

// Both slots hold the transform, one reference each.
void NdHoldTwice(CFWorldNode* node, Transform* t)
{
    t->AddRef(0);
    node->CommittedTransform() = t;
    node->PendingTransform() = t;
}

} // namespace

void SetWorldActionListReader(WorldActionListReader reader)
{
    g_actionListReader = reader;
}

bool ReadNodeData(CFMode_World* world, TokenStream* s, CFWorldNode* node)
{
    uint32_t& state = node->StateFlags();
    const int32_t kind = s->ReadInt();
    if (s->Failed())
        return NdStop(world, "transform kind unreadable");
    if (kind == 1)
    {
        float v[10];
        for (float& x : v)
            x = s->ReadFloat();
        if (s->Failed())
            return NdStop(world, "transform values damaged");
        Transform* t = TakePooledTransform();
        if (!t)
            return NdStop(world, "no transform left in the pool");
        t->flags &= uint16_t(~TRANSFORM_MOVING);
        t->SetPosition(Vec4{v[0], v[1], v[2], 1.0f});
        t->SetScaleVector(Vec4{v[3], v[4], v[5], 1.0f});
        t->SetRotationComponents(v[6], v[7], v[8], v[9]);
        node->CommittedTransform() = t; // the pool's reference
        node->PendingTransform() = t;
        t->AddRef(0);
    }
    else if (kind == 2)
        return NdStop(world, "spline-path transforms need their behaviour layer");
    else if (kind == 3)
    {
        state |= NODE_STATE_SHARES_PARENT_TRANSFORM;
        CFWorldNode* parent = CFWorldNode::FromLink(node->Parent());
        Transform* t = parent ? parent->CommittedTransform() : nullptr;
        if (t && (parent->StateFlags() & NODE_STATE_ENABLED) && (t->flags & TRANSFORM_MOVING) &&
            parent->PendingTransform())
            t = parent->PendingTransform();
        if (t)
        {
            t->AddRef(0);
            NdHoldTwice(node, t);
        }
        else
            qkLog("CFMode_World: world %s: node %08x shares its parent's transform, but there is none\n",
                  world->worldName, node->NameHash());
    }
    else if (kind != 0)
        return NdStop(world, "unknown transform kind");

    NdBit(state, 0x40000, s->ReadInt());
    NodeBox& box = node->data->box[node->slot];
    float b[6];
    for (float& x : b)
        x = s->ReadFloat();
    box.min = Vec4{b[0], b[1], b[2], 1.0f};
    box.max = Vec4{b[3], b[4], b[5], 1.0f};
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float m = std::fmax(std::fabs(b[i]), std::fabs(b[i + 3]));
        sum += m * m;
    }
    node->data->radius[node->slot] = std::sqrt(sum);
    NdBit(state, NODE_STATE_ENABLED, s->ReadInt());
    NdBit(state, NODE_STATE_VISIBLE, s->ReadInt());
    NdBit(state, NODE_STATE_DRIVEN, s->ReadInt());
    NdBit(state, 0x100000, s->ReadInt());
    if (kind == 0 || kind == 3)
        state |= NODE_STATE_DRIVEN;
    state |= s->ReadHex();
    s->ReadInt(); // timer running, timer and counter belong to the node's logic behaviours
    s->ReadFloat();
    s->ReadInt();
    if (!(state & (NODE_STATE_DRAWABLE | NODE_STATE_DRIVEN)))
        state |= NODE_STATE_DRIVEN;
    NdBit(state, 0x1000, s->ReadInt());
    state = (state | 0x400000) & ~0x10000000u;
    if (state & 0x1000)
    {
        const int32_t mode = s->ReadInt();
        if (mode == 0)
            state &= ~0x400000u;
        else if (mode == 2)
            state |= 0x10000000;
    }
    const uint32_t portalRoom = s->ReadHex();
    (void)portalRoom; // kept by the draw record, which plain nodes lack
    for (uint32_t bit : {0x800u, 0x2000u, 0x4000u, 0x8000u, 0x10000u, 0x20000u})
        NdBit(state, bit, s->ReadInt());
    if (s->ReadInt() != 0)
        node->SetFlags(0x200, 0x200, false, true);
    const int32_t actions = s->ReadInt();
    if (s->Failed())
        return NdStop(world, "node values damaged");
    if (actions < 0 || size_t(actions) > s->BytesLeft())
        return NdStop(world, "action count beyond the data");
    if (actions > 0)
    {
        if (!g_actionListReader)
            return NdStop(world, "node actions present but no action-list reader installed");
        if (!g_actionListReader(world, s, node, actions))
            return NdStop(world, "node actions damaged");
        node->SetFlags(1, 1, false, true);
    }
    // Script record: kind, present; a present script needs the script layer.
    s->ReadInt();
    if (s->ReadInt() != 0)
        return NdStop(world, "node scripts need the script layer");

    // Nodes that something else does not drive get a moving committed transform, equal to the one read.
    Transform* committed = node->CommittedTransform();
    if (committed && !(state & NODE_STATE_DRIVEN))
    {
        MovingTransform* m = TakePooledMovingTransform();
        if (!m)
            return NdStop(world, "no moving transform left in the pool");
        Transform* pending = node->PendingTransform();
        m->position = pending->position;
        m->rotation = pending->rotation;
        m->scale = pending->scale;
        m->flags = uint16_t(pending->flags | TRANSFORM_MOVING);
        committed->Release(0);
        node->CommittedTransform() = m;
        node->SetFlags(0x2, 0x2, false, true);
    }
    else if (committed && kind != 3 && committed->rotation.x == 0.0f && committed->rotation.y == 0.0f &&
             committed->rotation.z == 0.0f)
        committed->flags &= uint16_t(~TRANSFORM_ROTATED);

    // No attachment store exists yet: the record is read and dropped so reading stays in step.
    if (s->ReadInt() != 0)
    {
        char name[64];
        s->ReadToken(name, sizeof name);
        s->ReadToken(name, sizeof name);
        for (int i = 0; i < 3; ++i)
            s->ReadInt();
        if (s->ReadInt() != 0)
            for (int i = 0; i < 10; ++i)
                s->ReadFloat();
    }
    s->ReadHex(); // observed node: its behaviour belongs to a later layer
    if (s->Failed())
        return NdStop(world, "node values damaged");
    if (state & NODE_STATE_DRAWABLE)
        return NdStop(world, "draw data needs the draw-record reader");
    return true;
}
