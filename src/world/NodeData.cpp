// The node-data record of a node record: transform, bounds, flags, timer, actions, script, attachment,
// observed node and draw data. Parts that need later layers (spline paths and action lists without
// their layer's hook, Lua scripts without the script layer) stop the read with a log line rather than
// lose step.
#include <cmath>
#include <cstring>
#include <new>

#include "world/BehaviourLayerSeam.h"
#include "world/CFBehaviour.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/stock/StockEntry.h"
#include "world/AttachmentStore.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/EntityClassRecord.h"
#include "world/NodePoolHooks.h"
#include "world/Transform.h"
#include "world/WorldFile.h"

namespace
{

// Hooks that later layers install. While one is null, the part of the record that needs it stops
// the read, or for scripts is read here.
WorldActionListReader g_actionListReader = nullptr;
WorldSplinePathMaker g_splinePathMaker = nullptr;
WorldNodeScriptReader g_nodeScriptReader = nullptr;
WorldNodeValueHooks g_valueHooks = {};

// Answers false so that a caller can return it directly.
bool NdStop(CFMode_World* w, const char* reason)
{
    w->StopWorldFile("node data", reason);
    return false;
}

void NdBit(uint32_t& word, uint32_t bit, int32_t value)
{
    // Only bit 0 of the read value counts: 2 clears the bit, 3 sets it.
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

// The script record without the script layer: state machines are read here, Lua scripts stop.
bool NdReadScript(CFMode_World* w, TokenStream* s, CFWorldNode* node)
{
    // An installed reader takes the whole record. A failed stream or load state 2 answers false.
    if (g_nodeScriptReader)
    {
        CFBehaviour* script = g_nodeScriptReader(s, node);
        if (script)
            node->AddBehaviour(script);
        return !s->Failed() && s->loadState != 2;
    }
    const int32_t kind = s->ReadInt();
    const int32_t present = s->ReadInt();
    if (s->Failed())
        return false;
    // A record marked absent, or of an unknown kind, is accepted without reading any more.
    if (present == 0 || (kind != 0 && kind != 1))
        return true;
    if (kind == 1)
        return NdStop(w, "node scripts need the script layer");
    const int32_t states = s->ReadInt();
    // The count is checked against the bytes left before the behaviour layer sizes anything from
    // it.
    if (s->Failed() || states < 0 || size_t(states) > s->BytesLeft())
        return NdStop(w, "state count beyond the data");
    if (states == 0)
        return true;
    const BehaviourLayerSeam& seam = GetBehaviourLayerSeam();
    if (!seam.readStateMachine)
        return NdStop(w, "node state machines need the behaviour layer");
    CFBehaviour* machine = seam.readStateMachine(s, states, node);
    if (machine)
        node->AddBehaviour(machine);
    return !s->Failed() && s->loadState != 2;
}

// The attachment record (target name, bone name, three switches, an optional offset), taken from the
// world's stores; without a free record the values are read and dropped so that reading stays in step.
bool NdReadAttachment(CFMode_World* w, TokenStream* s, CFWorldNode* node)
{
    char target[64], second[64];
    s->ReadToken(target, sizeof target);
    s->ReadToken(second, sizeof second);
    int32_t bits[3];
    for (int32_t& b : bits)
        b = s->ReadInt();
    const int32_t offset = s->ReadInt();
    // Ten values: position (0 to 2), scale (3 to 5) and rotation (6 to 9).
    float v[10] = {};
    if (offset != 0)
        for (float& x : v)
            x = s->ReadFloat();
    // Every field is read before a store record is taken, so a missing record still leaves the
    // stream after the attachment.
    if (s->Failed())
        return false;
    AttachmentRecord* r = TakeAttachmentRecord(w->fileState.attachmentStores);
    // With no free record the values are dropped and the read goes on.
    if (!r)
        return true;
    r->targetNameHash = qkNameHash(target);
    r->boneNameHash = qkNameHash(second);
    for (int i = 0; i < 3; ++i)
        if (bits[i] & 1)
            r->flags |= 1u << i;
    if (offset != 0)
    {
        Transform& t = r->embedded;
        // The embedded transform gets a reference before relative points to it.
        t.AddRef(0);
        t.SetPosition(Vec4{v[0], v[1], v[2], 1.0f});
        t.SetScaleVector(Vec4{v[3], v[4], v[5], 1.0f});
        t.SetRotationComponents(v[6], v[7], v[8], v[9]);
        r->relative = &t;
    }
    node->SetFlags(NODE_HAS_ATTACHMENT, NODE_HAS_ATTACHMENT, false, true);
    r->node = node;
    // The record starts linked only to itself.
    r->next = r->prev = r;
    r->target = nullptr;
    r->world = w;
    node->data->attachment[node->slot] = r;
    return true;
}

bool NdDrawStop(CFMode_World* w, const char* reason)
{
    w->StopWorldFile("draw data", reason);
    return false;
}

// Keeps what the node-pool and shadow-map layers will take.
bool NdKeepDrawExtras(WorldFileState& f, const NodeDrawExtras& extras)
{
    if (f.drawExtrasCount == f.drawExtrasCapacity)
    {
        // Capacity doubles from 16: 16, 32, 64 and so on.
        const int32_t grown = f.drawExtrasCapacity ? f.drawExtrasCapacity * 2 : 16;
        auto* more = new (std::nothrow) NodeDrawExtras[size_t(grown)];
        // On failure the old array and its count stay as they were.
        if (!more)
            return false;
        for (int32_t i = 0; i < f.drawExtrasCount; ++i)
            more[i] = f.drawExtras[i];
        delete[] f.drawExtras;
        f.drawExtras = more;
        f.drawExtrasCapacity = grown;
    }
    f.drawExtras[f.drawExtrasCount++] = extras;
    return true;
}

} // namespace

void SetWorldNodeScriptReader(WorldNodeScriptReader reader)
{
    // With null, NdReadScript reads the script record itself.
    g_nodeScriptReader = reader;
}

void SetWorldNodeValueHooks(const WorldNodeValueHooks& hooks)
{
    g_valueHooks = hooks;
}

bool ReadDrawData(CFMode_World* world, TokenStream* s, CFWorldNode* node)
{
    DrawRecord* draw = node->GetDrawRecord(true);
    // A missing draw record stops the read before any draw value is taken.
    if (!draw)
        return NdDrawStop(world, "no draw record left in the pool");
    for (int byte = 0; byte < 4; ++byte)
    {
        const int32_t present = s->ReadInt();
        const int32_t value = s->ReadInt();
        if (present != 0)
            draw->renderWord =
                (draw->renderWord & ~(0xFFu << (8 * byte))) | (uint32_t(value & 0xFF) << (8 * byte));
    }
    draw->colourValue = s->ReadHex();
    draw->lightValue = uint16_t(s->ReadHex());
    // The light value reaches only the first light behaviour, and only when the hook is installed.
    if (CFBehaviour* light = node->FirstBehaviourOfKind(BK_LIGHT); light && g_valueHooks.setLightValue)
        g_valueHooks.setLightValue(light, draw->lightValue);
    draw->renderMask = uint16_t(s->ReadHex());
    draw->worldValue = int32_t(s->ReadHex());
    const int32_t hasDistance = s->ReadInt();
    const float distance = s->ReadFloat();
    // The distance is read either way, which keeps the stream in step, and is kept squared. For
    // example, 30 gives 900; with no distance the value is 0.
    draw->drawDistanceSq = hasDistance ? distance * distance : 0.0f;
    if (s->Failed())
        return NdDrawStop(world, "draw values damaged");
    CFEntityClass* states = ReadEntityClass(s, world, true, false, nullptr);
    // The old class is released before the new one takes its place, and the new one is stored even
    // if the stream then turns out to have failed.
    if (draw->renderStateClass)
        draw->renderStateClass->Release();
    draw->renderStateClass = states;
    if (s->Failed() || s->loadState == 2)
        return NdDrawStop(world, "render-state class damaged");
    NdBit(node->StateFlags(), 0x2000000, s->ReadInt());
    NodeDrawExtras extras = {};
    extras.nodeHandle = node->Handle();
    extras.poolSize = s->ReadInt();
    extras.poolReserve = s->ReadInt();
    extras.replicaHash = ReadReplicaLinkHash(s);
    // The two copy switches are present only with a non-zero replica hash.
    if (extras.replicaHash != 0)
    {
        extras.copyRotation = s->ReadInt() != 0;
        extras.copyScale = s->ReadInt() != 0;
    }
    const int32_t caster = s->ReadInt();
    const int32_t receiver = s->ReadInt();
    if (receiver != 0)
        extras.receiverValue = s->ReadHex();
    if (s->Failed())
        return NdDrawStop(world, "draw values damaged");
    // A pool is sized by 16-bit values; a size of 1 or less asks for none.
    if (extras.poolSize > 1 &&
        (extras.poolSize > 0xFFFF || extras.poolReserve < 0 || extras.poolReserve > 0xFFFF))
        return NdDrawStop(world, "node pool size out of range");
    // The class hashes are worked out once, on the first call.
    static const uint32_t casterClass = qkNameHash("CFBehaviourShadowMapCaster");
    static const uint32_t receiverClass = qkNameHash("CFBehaviourShadowMapReceiver");
    if (caster != 0)
    {
        CFBehaviour* b = CreateBehaviour(casterClass, node, "Unknown", nullptr, nullptr);
        if (b)
            node->AddBehaviour(b);
        // A caster that could not be made is marked pending for a later layer.
        extras.casterPending = b == nullptr;
    }
    if (receiver != 0)
    {
        CFBehaviour* b = CreateBehaviour(receiverClass, node, "Unknown", nullptr, nullptr);
        if (b)
            node->AddBehaviour(b);
        // The receiver is pending when it could not be made or when no hook takes its value.
        if (b && g_valueHooks.setReceiverValue)
            g_valueHooks.setReceiverValue(b, extras.receiverValue);
        else
            extras.receiverPending = 1;
    }
    const NodePoolHooks& hooks = GetNodePoolHooks();
    // Each hook runs only when installed. The values are kept below either way for the layers that
    // come later.
    if (extras.poolSize > 1 && hooks.createNodePool)
        hooks.createNodePool(node, uint16_t(extras.poolSize), uint16_t(extras.poolReserve));
    if (extras.replicaHash != 0 && hooks.createReplicaLink)
        hooks.createReplicaLink(node, extras.replicaHash, extras.copyRotation, extras.copyScale);
    // Only nodes with a pool, a replica link or a pending shadow behaviour are kept.
    if (extras.poolSize > 1 || extras.replicaHash != 0 || extras.casterPending || extras.receiverPending)
        if (!NdKeepDrawExtras(world->fileState, extras))
            return NdDrawStop(world, "no memory for the node's pool values");
    return true;
}

void SetWorldActionListReader(WorldActionListReader reader)
{
    g_actionListReader = reader;
}

void SetWorldSplinePathMaker(WorldSplinePathMaker maker)
{
    g_splinePathMaker = maker;
}

bool ReadNodeData(CFMode_World* world, TokenStream* s, CFWorldNode* node)
{
    uint32_t& state = node->StateFlags();
    // A drawable node must have a draw record before anything of the record is read.
    if ((state & NODE_STATE_DRAWABLE) && !node->GetDrawRecord(true))
        return NdStop(world, "no draw record left in the pool");
    const int32_t kind = s->ReadInt();
    if (s->Failed())
        return NdStop(world, "transform kind unreadable");
    // Transform kinds: 0 none, 1 its own from ten values, 2 a spline path, 3 the parent's; any
    // other kind stops the read.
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
        // A freshly pooled transform starts not moving.
        t->flags &= uint16_t(~TRANSFORM_MOVING);
        t->SetPosition(Vec4{v[0], v[1], v[2], 1.0f});
        t->SetScaleVector(Vec4{v[3], v[4], v[5], 1.0f});
        t->SetRotationComponents(v[6], v[7], v[8], v[9]);
        node->CommittedTransform() = t; // the pool's reference
        node->PendingTransform() = t;
        // The second reference covers the pending slot.
        t->AddRef(0);
    }
    else if (kind == 2)
    {
        const uint32_t splineNode = s->ReadHex();
        const float start = s->ReadFloat();
        if (s->Failed())
            return NdStop(world, "transform values damaged");
        if (!g_splinePathMaker)
            return NdStop(world, "spline-path transforms need their behaviour layer");
        Transform* t = g_splinePathMaker(splineNode, start);
        if (!t)
            return NdStop(world, "no memory for a spline-path transform");
        NdHoldTwice(node, t); // the maker's reference and one more
    }
    else if (kind == 3)
    {
        // The flag is set even when no parent transform is found.
        state |= NODE_STATE_SHARES_PARENT_TRANSFORM;
        CFWorldNode* parent = CFWorldNode::FromLink(node->Parent());
        Transform* t = parent ? parent->CommittedTransform() : nullptr;
        // An enabled, moving parent with a pending transform shares the pending one instead of the
        // committed one.
        if (t && (parent->StateFlags() & NODE_STATE_ENABLED) && (t->flags & TRANSFORM_MOVING) &&
            parent->PendingTransform())
            t = parent->PendingTransform();
        // With nothing to share, the node keeps no transform and the read goes on after a log
        // line.
        if (t)
        {
            t->AddRef(0);
            // This reference and NdHoldTwice's make one for each slot, while the parent keeps its
            // own.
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
    // The radius is the length of the largest absolute coordinate on each axis. For example, min
    // (-3, 0, -1) and max (1, 4, 2) give (3, 4, 2) and a radius of sqrt(29), about 5.39.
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
    // Kinds 0 and 3 are always driven, whatever the bit just read says.
    if (kind == 0 || kind == 3)
        state |= NODE_STATE_DRIVEN;
    // Any further flags are ORed in raw.
    state |= s->ReadHex();
    const int32_t timerRunning = s->ReadInt();
    const float timer = s->ReadFloat();
    const int32_t counter = s->ReadInt();
    NdBit(state, NODE_STATE_TIMER_RUNNING, timerRunning);
    // The values live in the node's timer-counter behaviour, made on the first non-zero one.
    if (!s->Failed())
    {
        // Timer updates start only when the timer is running and the stock node services exist.
        if (StockNodeServices* nodes = GetStockWorld().nodes; nodes && (timerRunning & 1))
            nodes->StartTimerUpdates(node);
        SetNodeTimer(node, timer);
        SetNodeCounter(node, counter);
    }
    // A node ends up at least drawable or driven.
    if (!(state & (NODE_STATE_DRAWABLE | NODE_STATE_DRIVEN)))
        state |= NODE_STATE_DRIVEN;
    NdBit(state, 0x1000, s->ReadInt());
    // By default 0x400000 is set and 0x10000000 is cleared. The mode, read only with 0x1000,
    // clears the first on 0 and sets the second on 2.
    state = (state | 0x400000) & ~0x10000000u;
    if (state & 0x1000)
    {
        const int32_t mode = s->ReadInt();
        if (mode == 0)
            state &= ~0x400000u;
        else if (mode == 2)
            state |= 0x10000000;
    }
    // The portal-neighbour room: a stored value other than none cannot name a room here; the room is
    // found when the node first crosses a portal.
    s->ReadHex();
    // Six switches, read in this order.
    for (uint32_t bit : {0x800u, 0x2000u, 0x4000u, 0x8000u, 0x10000u, 0x20000u})
        NdBit(state, bit, s->ReadInt());
    if (s->ReadInt() != 0)
        node->SetFlags(0x200, 0x200, false, true);
    const int32_t actions = s->ReadInt();
    if (s->Failed())
        return NdStop(world, "node values damaged");
    // The action count is checked against the bytes left before the reader gets it.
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
    else if (g_actionListReader && !g_actionListReader(world, s, node, 0))
        return NdStop(world, "node action list could not be cleared");
    if (!NdReadScript(world, s, node))
        return NdStop(world, "node script damaged");

    // Nodes that something else does not drive get a moving committed transform, equal to the one read.
    Transform* committed = node->CommittedTransform();
    if (committed && !(state & NODE_STATE_DRIVEN))
    {
        // The committed slot gets a moving copy of the pending transform. The old committed
        // reference is dropped, while pending keeps its own.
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

    const int32_t attached = s->ReadInt();
    // The attachment record follows only when flagged.
    if (s->Failed() || (attached != 0 && !NdReadAttachment(world, s, node)))
        return NdStop(world, "attachment damaged");
    const uint32_t observed = s->ReadHex();
    if (s->Failed())
        return NdStop(world, "node values damaged");
    CFBehaviour* observe = node->FirstBehaviourOfKind(BK_OBSERVE_NODE);
    // An observe behaviour is made only for a non-zero node, but an existing one is given the
    // value even when it is 0.
    if (!observe && observed != 0)
    {
        static const uint32_t observeClass = qkNameHash("tarsktech::engine::BehaviourObserveNode");
        observe = CreateBehaviour(observeClass, node, "Unknown", nullptr, nullptr);
        if (observe)
            node->AddBehaviour(observe);
    }
    if (observe && g_valueHooks.setObservedNode)
        g_valueHooks.setObservedNode(observe, observed);
    // Draw data follows only for drawable nodes, and its result is the record's result.
    if (state & NODE_STATE_DRAWABLE)
        return ReadDrawData(world, s, node);
    return true;
}

uint32_t ReadReplicaLinkHash(TokenStream* stream)
{
    // A null stream answers 0.
    if (!stream)
        return 0;
    if (stream->IsBinary())
    {
        // In binary, a hash token is read as hex and anything else as an int.
        if (stream->BytesLeft() > 0 && stream->cursor[0] == TOKEN_HASH)
            return stream->ReadHex();
        return uint32_t(stream->ReadInt());
    }
    char token[4] = {};
    // In text, up to four characters are peeked; a "0x" or "0X" start is read as hex.
    stream->Peek(token, sizeof token, 0);
    if (token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
        return stream->ReadHex();
    return uint32_t(stream->ReadInt());
}
