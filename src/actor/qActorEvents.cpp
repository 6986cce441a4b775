// Action events: windows over node timelines, the "<actionlist>" kernel event, the per-instance queue.
#include "actor/qActorEvents.h"

#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "kernel/services/qkEvent.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Kernel event name used when the model names no action list of its own.
const char kActionList[] = "<actionlist>";

// Rounds a time to the nearest frame at 1024 time units per frame, halves rounding up: 1535 gives
// 2047 >> 10 = 1 and 1536 gives 2. The shift is arithmetic, so -512 gives 0 and -513 gives -1.
inline int32_t FrameOfTime(int32_t time)
{
    return (time + 512) >> 10;
}

// Raises one kind-0 event under the model's action-list name, falling back to "<actionlist>", with
// the text form that qActorResolveEventText parses back.
void Raise(ActorInstance* instance, NodeInstance* node, const char* text)
{
    char line[QK_EVENT_TEXT_SIZE];
    // The node must lie in this instance's node array, or the index written into the text names
    // some other node.
    const uint32_t index = uint32_t(node - instance->nodes);
    // snprintf cuts an overlong action text to the buffer and still ends it with a terminator.
    std::snprintf(line, sizeof line, "%08x %08x %s", instance->serial, index, text);
    const char* name =
        instance->model && instance->model->actionListName ? instance->model->actionListName : kActionList;
    qkGenerateEvent(name, line, nullptr, 1);
}

// Reads exactly eight hex digits of either case. Any other character, including a terminator that
// comes early, answers false and leaves out untouched.
bool ParseHex8(const char* s, uint32_t* out)
{
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i)
    {
        const char c = s[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return false;
        v = v << 4 | d;
    }
    *out = v;
    return true;
}
} // namespace

int qActorEventInWindow(const uint8_t* event, int32_t from, int32_t to, int inclusive)
{
    const int32_t f = qaI32(event, QA_EVENT_FRAME);
    // Inclusive means the window [from, to], otherwise (from, to]. An event on frame 3 with the
    // window 3..7 fires only when the window is inclusive.
    return inclusive ? (from <= f && f <= to) : (from < f && f <= to);
}

void qActorDispatchEvent(const uint8_t* event, ActorInstance* instance, NodeInstance* node,
                         const uint8_t* anim, AnimTreeNode* leaf, int32_t from, int32_t to)
{
    const char* text = qActorEventText(instance->model, event);
    // Kind 0 is raised at once as a kernel event, and is dropped when it has no text.
    if (qaU8(event, QA_EVENT_KIND) == 0)
    {
        if (text)
            Raise(instance, node, text);
        return;
    }
    // Every other kind goes into the instance's queue. With no queue or a full one, the event is
    // lost without notice.
    if (!instance->events || instance->eventCount >= instance->eventCapacity)
        return; // the queue is full: dropped
    // Flags 0x3 mark the entry pending and inclusive. from and to are kept as raw times, not
    // frames, for the later dispatch.
    instance->events[instance->eventCount++] = ActorEventEntry{event, node, anim, leaf, from, to, 0x3};
}

void qAnimTreeFireEvents(ActorInstance* instance, const ActorModel* model, const uint8_t* anim,
                         AnimTreeNode* leaf, int32_t from, int32_t to, int inclusive)
{
    // Windows are compared in rounded frames. The swap lets backward playback check the same
    // range, and equal frames with an exclusive window mean no frame was passed.
    int32_t f = FrameOfTime(from), t = FrameOfTime(to);
    if (f > t)
        std::swap(f, t);
    if (f == t && !inclusive)
        return;
    const ActorImage& image = model->image;
    for (uint32_t i = 0; i < instance->nodeCount; ++i)
    {
        NodeInstance* node = &instance->nodes[i];
        const uint8_t* m = node->modelNode;
        // Nodes below 256 are skipped unless the model's action bitmap marks them. Nodes at 256
        // and above are always scanned, since the bitmap covers only 256 indices.
        if (!m || (node->nodeIndex < 256 && !qActorNodeHasActions(model, node->nodeIndex)))
            continue;
        const uint32_t count = qaU32(m, QA_NODE_EVENT_COUNT);
        const uint8_t* event = count ? image.Link(m, QA_NODE_EVENTS) : nullptr;
        // A node's events lie back to back, QA_EVENT_SIZE apart, from its QA_NODE_EVENTS link.
        for (uint32_t e = 0; event && e < count; ++e, event += QA_EVENT_SIZE)
            if (qActorEventInWindow(event, f, t, inclusive))
                qActorDispatchEvent(event, instance, node, anim, leaf, from, to);
    }
}

void qActorDispatchEvents(ActorInstance* instance)
{
    if (!instance->eventCount)
        return;
    if (instance->evaluationCallback)
    {
        // An evaluation callback takes over the whole queue; this routine then clears no pending
        // bits itself.
        instance->evaluationCallback(instance);
        return;
    }
    const QaActionDispatch dispatch = qActionDispatchCallback();
    for (uint32_t i = 0; i < instance->eventCount; ++i)
    {
        ActorEventEntry& e = instance->events[i];
        if (!(e.flags & 0x1))
            continue;
        // The pending bit is cleared before dispatch, so each queued entry is delivered at most
        // once, even when no dispatch callback is installed.
        e.flags &= ~0x1u;
        if (dispatch)
            dispatch(instance, e.node, e.event, e.anim, e.leaf, e.from, e.to, (e.flags & 0x2) ? 1 : 0);
    }
}

void qActorFireNodeEvents(ActorInstance* instance, NodeInstance* node, const uint8_t* modelNode, int32_t from,
                          int32_t to, int32_t direction, int inclusive, const uint8_t* anim)
{
    const int32_t F = FrameOfTime(from), T = FrameOfTime(to);
    if (F == T && !inclusive)
        return;
    const ActorImage& image = instance->model->image;
    const uint32_t count = qaU32(modelNode, QA_NODE_EVENT_COUNT);
    const uint8_t* event = count ? image.Link(modelNode, QA_NODE_EVENTS) : nullptr;
    // Unlike event windows, the animation's bounds are truncated by the shift, not rounded.
    const int32_t first = qaI32(anim, QA_ANIM_START) >> 10, last = qaI32(anim, QA_ANIM_END) >> 10;
    for (uint32_t e = 0; event && e < count; ++e, event += QA_EVENT_SIZE)
    {
        const int32_t f = qaI32(event, QA_EVENT_FRAME);
        // Only events inside the animation's own frame range can fire.
        if (f < first || f > last)
            continue;
        bool fire;
        if (direction >= 0)
        {
            // Going forward with from above to means playback wrapped past the end. The window is
            // then the tail after F plus the head up to T: with F=90 and T=5, frames 95 and 3 fire
            // and frame 50 does not.
            if (from <= to)
                fire = inclusive ? (F <= f && f <= T) : (F < f && f <= T);
            else
                fire = inclusive ? (f >= F || f <= T) : (f > F || f <= T);
        }
        else
        {
            // Going backward mirrors this: the window is [T, F), so the starting frame fires only
            // when inclusive, and from below to means playback wrapped past the start.
            if (from >= to)
                fire = inclusive ? (T <= f && f <= F) : (T <= f && f < F);
            else
                fire = inclusive ? (f <= F || f >= T) : (f < F || f >= T);
        }
        if (!fire)
            continue;
        // Unlike qActorDispatchEvent, a non-zero kind is dispatched at once and always flagged
        // inclusive; it is never queued.
        if (qaU8(event, QA_EVENT_KIND) == 0)
        {
            if (const char* text = qActorEventText(instance->model, event))
                Raise(instance, node, text);
        }
        else if (const QaActionDispatch dispatch = qActionDispatchCallback())
            dispatch(instance, node, event, anim, nullptr, from, to, 1);
    }
}

bool qActorResolveEventText(const char* text, ActorInstance** instance, NodeInstance** node,
                            const char** action)
{
    uint32_t serial, index;
    // Needs at least 18 characters: two eight-digit fields, each followed by a space. The action
    // starts at offset 18 and may be empty.
    if (!text || std::strlen(text) < 18 || !ParseHex8(text, &serial) || text[8] != ' ' ||
        !ParseHex8(text + 9, &index) || text[17] != ' ')
        return false;
    ActorInstance* found = qActorFromSerial(serial);
    // The serial must name a live instance and the index must fall inside its node array. Nothing
    // is written until both checks pass.
    if (!found || !found->nodes || index >= found->nodeCount)
        return false;
    *instance = found;
    *node = &found->nodes[index];
    if (action)
        *action = text + 18;
    return true;
}
