// Slot playback: the per-frame step over the ring of animation slots, the play and fade-in steps (wraps,
// passes, random variants, action events, the motion node), and the slot-callback queue.
#include "actor/qActorAnimate.h"
#include "actor/qActorEvents.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qActorPose.h"
#include "actor/qAnimTracks.h"
#include "actor/qRandom.h"
#include "kernel/qmQuaternion.h"

namespace
{
// The callbacks a step queues, run in order at its end. Each thread has its own: instances animated on
// different threads never share it.
struct SlotCall
{
    // The event and the slot's animation, user pointer and callback are copied when posted, so a
    // queued call still runs after its slot is freed or reused.
    int event;
    ActorInstance* instance;
    const uint8_t* anim;
    void* user;
    QaSlotCallback callback;
};
// Posts beyond eight in one step are dropped, not run.
constexpr uint32_t kQueueRoom = 8;
struct SlotQueue
{
    uint32_t count;
    SlotCall calls[kQueueRoom];
};
thread_local SlotQueue t_queue;

// Queues nothing for a slot without a callback or with QA_SF_NO_EVENTS, or once the queue is full;
// queued calls run only at the end of qActorAnimate.
void Post(ActorInstance* instance, AnimSlot* slot, int event)
{
    if (!slot->callback || (slot->flags & QA_SF_NO_EVENTS) || t_queue.count >= kQueueRoom)
        return;
    t_queue.calls[t_queue.count++] = SlotCall{event, instance, slot->anim, slot->user, slot->callback};
}

// Start and End bound the animation's keys inclusively: a clip from 0 to 9 spans 10 keys in Wrap.
inline int32_t Start(const uint8_t* anim)
{
    return qaI32(anim, QA_ANIM_START);
}
inline int32_t End(const uint8_t* anim)
{
    return qaI32(anim, QA_ANIM_END);
}

// The motion node's instance when the actor moves by it, else null.
NodeInstance* MotionRecord(const ActorInstance* instance)
{
    NodeInstance* m = instance->motionNode;
    // Needs the QA_IF_MOTION_BONE flag, a motion node, a node index other than 0xFFFFFFFF and a
    // model node to sample.
    if (!(instance->flags & QA_IF_MOTION_BONE) || !m || m->nodeIndex == 0xFFFFFFFFu || !m->modelNode)
        return nullptr;
    return m;
}

void SamplePosition(const ActorInstance* instance, const uint8_t* anim, NodeInstance* m, int32_t time,
                    Vec4& out)
{
    float v[3];
    // When the track gives no position, out keeps its old value, so callers preload it with the
    // node's current position.
    if (qAnimSamplePosition(v, instance->model->image, anim, m->modelNode, time))
        out = {v[0], v[1], v[2], 1.0f};
}

void SampleOrientation(const ActorInstance* instance, const uint8_t* anim, NodeInstance* m, int32_t time,
                       Quaternion& out)
{
    qAnimSampleOrientation(out, instance->model->image, anim, m->modelNode, time);
}

void FireWindow(ActorInstance* instance, const uint8_t* anim, int32_t from, int32_t to, int32_t direction)
{
    // Nothing fires unless the animation carries QA_AF_EVENTS; then each node whose model node has
    // events gets the window from..to with its direction.
    if (!(qaU16(anim, QA_ANIM_FLAGS) & QA_AF_EVENTS))
        return;
    for (uint32_t i = 0; i < instance->nodeCount; ++i)
    {
        NodeInstance* n = &instance->nodes[i];
        if (n->modelNode && qaU32(n->modelNode, QA_NODE_EVENT_COUNT))
            qActorFireNodeEvents(instance, n, n->modelNode, from, to, direction, 0, anim);
    }
}

// The next animation of the group at random (flags 0x10, 0x20); the same one otherwise.
const uint8_t* Pick(ActorInstance* instance, AnimSlot* slot)
{
    const uint8_t* anim = slot->anim;
    const int32_t variants = qaU8(anim, QA_ANIM_VARIANTS);
    if (!(slot->flags & QA_SF_RANDOM) || variants <= 1)
        return anim;
    const int32_t current = qaU8(anim, QA_ANIM_VARIANT);
    // r picks a variant in 0..variants-1; with QA_SF_RANDOM_NEW a repeat of the current one moves
    // on by one, e.g. current 3 of 4 with r 3 gives 0.
    int32_t r = qRandom() % variants;
    if ((slot->flags & QA_SF_RANDOM_NEW) && r == current)
        r = (r + 1) % variants;
    const int32_t index = qActorAnimIndex(instance->model, anim);
    // Variants of a group sit in order in the model's list, so the group's first is index -
    // current: index 12 as variant 2 with r 0 gives animation 10. A failed lookup keeps the same
    // animation.
    const uint8_t* next = index >= 0 ? qActorAnim(instance->model, uint32_t(index - current + r)) : nullptr;
    return next ? next : anim;
}

// Wraps past the end (forward) or before the start: new animation, time, event 3 and the motion node.
void Wrap(ActorInstance* instance, AnimSlot* slot, int32_t& time, bool forward, const uint8_t* next)
{
    const uint8_t* old = slot->anim;
    // The overshoot is taken modulo the old animation's span and laid onto the next: old 0..9
    // (span 10) with time 13 forward becomes Start(next) + 3; time -2 backward becomes End(next) -
    // 2.
    const int32_t span = End(old) - Start(old) + 1;
    slot->anim = next;
    if (forward)
        time = Start(next) + (time - End(old)) % span;
    else
        time = End(next) - (Start(old) - time) % span;
    Post(instance, slot, QA_SE_LOOPED);
    // The motion deltas take the node's travel up to the next clip's end in the direction of play,
    // then the node is put at that clip's opposite end, so MotionFinal adds only the part after
    // the wrap.
    if (NodeInstance* m = MotionRecord(instance))
    {
        const int32_t to = forward ? End(next) : Start(next), from = forward ? Start(next) : End(next);
        Vec4 p = m->position;
        SamplePosition(instance, next, m, to, p);
        instance->motionPosition.x += p.x - m->position.x;
        instance->motionPosition.y += p.y - m->position.y;
        instance->motionPosition.z += p.z - m->position.z;
        SamplePosition(instance, next, m, from, m->position);
        Quaternion q = m->orientation;
        SampleOrientation(instance, next, m, to, q);
        // The orientation delta is set, not composed, to the conjugate of the current orientation
        // times the orientation at that end.
        Quaternion back;
        qmQuatConjugate(back, m->orientation);
        qmQuatMultiply(instance->motionOrientation, back, q);
        SampleOrientation(instance, next, m, from, m->orientation);
    }
}

// The slot has used its last pass: the rest of the time goes to the next slot. 0 when that one plays.
int Finish(ActorInstance* instance, AnimSlot* slot, float* remaining, float elapsed, int32_t previous,
           int32_t time, int32_t at)
{
    // Only the share of this step spent reaching at is taken from remaining: previous 8, time 14,
    // at 10, elapsed 1 takes 2/6, so a remaining of 1 leaves 0.667 for the next slot.
    const float span = float(time - previous);
    if (span != 0.0f)
        *remaining -= elapsed * float(at - previous) / span;
    Post(instance, slot, QA_SE_ENDED);
    slot->inUse = 0;
    // Recording the finished slot as notified makes the next slot's index differ from it (with
    // more than one slot), so the caller's loop posts that slot's QA_SE_STARTED.
    instance->lastNotifiedSlot = instance->currentSlot;
    instance->currentSlot =
        uint8_t((instance->currentSlot + 1) % (instance->slotCount ? instance->slotCount : 1));
    // 0 tells the caller to go on with the next slot and the time left; the finished slot's time
    // is then left unchanged.
    if (instance->slots[instance->currentSlot].inUse)
        return 0;
    slot->time = at; // the animation holds its last frame
    return 1;
}

// Moves the motion node to the slot's time and adds the change to the deltas.
void MotionFinal(ActorInstance* instance, AnimSlot* slot)
{
    // The position change is the difference before and after sampling at the slot's time; the
    // orientation change, the new orientation times the old one's conjugate, is composed onto the
    // running delta.
    NodeInstance* m = MotionRecord(instance);
    if (!m)
        return;
    const Vec4 before = m->position;
    SamplePosition(instance, slot->anim, m, slot->time, m->position);
    instance->motionPosition.x += m->position.x - before.x;
    instance->motionPosition.y += m->position.y - before.y;
    instance->motionPosition.z += m->position.z - before.z;
    Quaternion conj;
    qmQuatConjugate(conj, m->orientation);
    SampleOrientation(instance, slot->anim, m, slot->time, m->orientation);
    Quaternion change;
    qmQuatMultiply(change, m->orientation, conj);
    qmQuatMultiply(instance->motionOrientation, instance->motionOrientation, change);
}

int32_t Advance(const ActorInstance* instance, const AnimSlot* slot, float remaining)
{
    // Truncates toward zero, so a step under one key (speed 0.5, remaining 1) does not move the
    // time.
    const int32_t step = int32_t(slot->speed * remaining);
    int32_t time = slot->time + step;
    // With QA_IF_CLAMP_FRAMES the time snaps to the nearest multiple of the key rate, halves
    // rounding up: rate 4 turns 10 into 12 and 9 into 8.
    if (instance->flags & QA_IF_CLAMP_FRAMES)
    {
        const int32_t rate = int32_t(qaU32(slot->anim, QA_ANIM_KEY_RATE));
        if (rate > 0)
        {
            const int32_t r = time % rate;
            if (r != 0)
                time = r >= rate / 2 ? time + (rate - r) : time - r;
        }
    }
    return time;
}

// Puts the motion node at the slot's time; with deltas the motion accumulators start from that
// pose instead of from no movement.
void Restart(ActorInstance* instance, AnimSlot* slot, bool deltas)
{
    NodeInstance* m = MotionRecord(instance);
    if (!m)
        return;
    SamplePosition(instance, slot->anim, m, slot->time, m->position);
    SampleOrientation(instance, slot->anim, m, slot->time, m->orientation);
    if (deltas)
    {
        instance->motionPosition = m->position;
        instance->motionOrientation = m->orientation;
    }
}
} // namespace

int qActorAdvanceAnim(ActorInstance* instance, AnimSlot* slot, float* remaining, float elapsed, int restarted)
{
    // Returns 0 only when the slot ran out of passes and the next slot is in use, so the caller
    // goes on with the time left; otherwise 1 once the slot's time and motion node are updated.
    int32_t previous = slot->time;
    if (restarted)
        Restart(instance, slot, true);
    // step is handed to FireWindow as the direction, so its sign sets which way the events of the
    // window fire.
    const int32_t step = int32_t(slot->speed * *remaining);
    int32_t time = Advance(instance, slot, *remaining);
    const uint8_t* anim = slot->anim;
    // Without QA_SF_REPEAT each crossing of an end uses a pass; when passes drops below 1 (from 1
    // to 0) the slot finishes at that end, otherwise it wraps into the animation Pick gives.
    if (!(slot->flags & QA_SF_REPEAT))
    {
        if (time > End(anim))
        {
            FireWindow(instance, anim, previous, End(anim), 1);
            if (--slot->passes < 1)
            {
                if (!Finish(instance, slot, remaining, elapsed, previous, time, End(anim)))
                    return 0;
                MotionFinal(instance, slot);
                return 1;
            }
            Wrap(instance, slot, time, true, Pick(instance, slot));
        }
        else if (time < Start(anim))
        {
            FireWindow(instance, anim, previous, Start(anim), -1);
            if (--slot->passes < 1)
            {
                if (!Finish(instance, slot, remaining, elapsed, previous, time, Start(anim)))
                    return 0;
                MotionFinal(instance, slot);
                return 1;
            }
            Wrap(instance, slot, time, false, Pick(instance, slot));
        }
        else
            FireWindow(instance, anim, previous, time, step);
    }
    else
    {
        if (time > End(anim))
        {
            const uint8_t* next = anim;
            // A change of variant fires the old clip's events up to its end and starts the window
            // at the next clip's start; without variants the window runs from the old time.
            if ((slot->flags & QA_SF_RANDOM) && qaU8(anim, QA_ANIM_VARIANTS) > 1)
            {
                FireWindow(instance, anim, previous, End(anim), 1);
                next = Pick(instance, slot);
                previous = Start(next);
            }
            Wrap(instance, slot, time, true, next);
        }
        else if (time < Start(anim))
            Wrap(instance, slot, time, false, Pick(instance, slot));
        FireWindow(instance, slot->anim, previous, time, step);
    }
    slot->time = time;
    MotionFinal(instance, slot);
    return 1;
}

int qActorAdvanceAnimFade(float* remaining, ActorInstance* instance, AnimSlot* slot, float elapsed,
                          int restarted)
{
    const int32_t previous = slot->time;
    if (restarted)
        Restart(instance, slot, false);
    const float old = slot->fadeWeight;
    const float weight = old + slot->fadeRate * *remaining;
    slot->fadeWeight = weight;
    // Once the weight leaves 0..1, fraction is the share of this step used to reach the bound: old
    // 0.8 reaching 1.2 gives 0.5, so with elapsed 4, 2 frames remain. The weight is stored
    // unclamped and the slot turns to plain play; 0 lets the caller finish the step.
    if (weight > 1.0f || weight < 0.0f)
    {
        const float fraction = weight > 1.0f ? (1.0f - old) / (weight - old) : old / (old - weight);
        *remaining -= elapsed * fraction;
        slot->mode = QA_SLOT_PLAY;
        return 0;
    }
    const int32_t step = int32_t(slot->speed * *remaining);
    int32_t time = Advance(instance, slot, *remaining);
    const uint8_t* anim = slot->anim;
    // On the last pass (passes under 2) of a non-repeating slot, crossing an end finishes it;
    // otherwise an end wraps, and a non-repeating slot with passes left loses one.
    if (!(slot->flags & QA_SF_REPEAT) && slot->passes < 2)
    {
        if (time > End(anim) || time < Start(anim))
        {
            const bool forward = time > End(anim);
            const int32_t at = forward ? End(anim) : Start(anim);
            FireWindow(instance, anim, previous, at, forward ? 1 : -1);
            --slot->passes;
            if (!Finish(instance, slot, remaining, elapsed, previous, time, at))
                return 0;
            MotionFinal(instance, slot);
            return 1;
        }
        FireWindow(instance, anim, previous, time, step);
    }
    else if (time > End(anim) || time < Start(anim))
    {
        Wrap(instance, slot, time, time > End(anim), Pick(instance, slot));
        if (!(slot->flags & QA_SF_REPEAT) && slot->passes > 1)
            --slot->passes;
    }
    slot->time = time;
    MotionFinal(instance, slot);
    return 1;
}

int qActorAnimate(ActorInstance* instance, float frames)
{
    // Zero frames resets the motion deltas to no movement and sets QA_IF_PHYSICS_STEP without
    // stepping any slot.
    if (frames == 0.0f)
    {
        instance->flags |= QA_IF_PHYSICS_STEP;
        instance->lastStep = 0.0f;
        instance->motionPosition = {0, 0, 0, 1};
        instance->motionOrientation = {0, 0, 0, 1};
        return 0;
    }
    qActorBeginStep(instance, frames);
    t_queue.count = 0;
    // Instances with QA_IF_ANIM_TREE skip slot playback and answer 1; the slot path always answers
    // 0.
    if (instance->flags & QA_IF_ANIM_TREE)
        return 1;
    if (!instance->slots || !instance->slotCount)
        return 0;
    NodeInstance* motion = MotionRecord(instance);
    if (motion)
    {
        instance->motionPosition = {0, 0, 0, 1};
        instance->motionOrientation = {0, 0, 0, 1};
    }
    float remaining = frames;
    AnimSlot* last = nullptr;
    // At most slotCount + 1 slots run in one call; the loop stops at a free slot, when a slot
    // keeps playing, or when the current slot did not change.
    for (uint32_t guard = 0; guard <= instance->slotCount; ++guard)
    {
        const uint8_t index = instance->currentSlot;
        AnimSlot* slot = &instance->slots[index];
        if (!slot->inUse)
            break;
        last = slot;
        // QA_SF_RESTART from qActorPlayAnim is consumed here, so only a new slot's first step
        // resamples the motion node.
        const int restarted = (slot->flags & QA_SF_RESTART) ? 1 : 0;
        slot->flags &= uint16_t(~QA_SF_RESTART);
        if (index != instance->lastNotifiedSlot)
        {
            Post(instance, slot, QA_SE_STARTED);
            instance->lastNotifiedSlot = index;
        }
        int going;
        if (slot->mode == QA_SLOT_FADE_IN)
        {
            going = qActorAdvanceAnimFade(&remaining, instance, slot, frames, restarted);
            // A finished fade hands the time left to plain play of the same slot, not restarted,
            // if it is still in use and still current.
            if (!going && slot->mode == QA_SLOT_PLAY && slot->inUse && instance->currentSlot == index)
                going = qActorAdvanceAnim(instance, slot, &remaining, frames, 0);
        }
        else
            going = qActorAdvanceAnim(instance, slot, &remaining, frames, restarted);
        if (going || instance->currentSlot == index)
            break;
    }
    // The pose comes from the last slot that ran, even one that just finished and holds its final
    // frame; invisible instances with QA_IF_FAST_OFFSCREEN skip sampling, while motion is still
    // computed.
    if (last && !(!instance->visible && (instance->flags & QA_IF_FAST_OFFSCREEN)))
    {
        if (last->mode == QA_SLOT_FADE_IN)
            qActorBlendAnimAtTime(instance, instance->model, last->time, last->fadeWeight);
        else
            qActorSampleAnim(instance, instance->model, last->time);
    }
    if (motion)
        qActorComputeMotion(instance, instance->motionPosition, instance->motionOrientation);
    instance->lastStep = frames;
    const SlotQueue queue = t_queue; // a callback may start another actor's step
    t_queue.count = 0;
    for (uint32_t i = 0; i < queue.count; ++i)
    {
        const SlotCall& c = queue.calls[i];
        // Callbacks run in posting order; a nonzero answer drops the rest of the queue.
        if (c.callback(c.event, c.instance, c.anim, c.user))
            break;
    }
    return 0;
}

int qActorPlayAnim(ActorInstance* instance, uint32_t mode, const uint8_t* anim, float speed, int32_t start,
                   float fadeRate, uint16_t flags, QaSlotCallback callback, void* user, int32_t passes)
{
    if (!instance->slots || !instance->slotCount || !anim)
        return 0;
    // The first free slot from the current one in ring order takes the request; 0 when every slot
    // is in use. A start of -1 means the animation's first key, and the fade rate is kept only in
    // fade-in mode, starting from weight 0.
    for (uint32_t i = 0; i < instance->slotCount; ++i)
    {
        AnimSlot* slot = &instance->slots[(instance->currentSlot + i) % instance->slotCount];
        if (slot->inUse)
            continue;
        slot->inUse = 1;
        slot->mode = mode;
        slot->anim = anim;
        slot->time = start == -1 ? Start(anim) : start;
        slot->speed = speed;
        slot->fadeWeight = 0.0f;
        slot->fadeRate = mode == QA_SLOT_FADE_IN ? fadeRate : 0.0f;
        // QA_SF_RESTART makes the slot's first step place the motion node at the start time.
        slot->flags = uint16_t(flags | QA_SF_RESTART);
        slot->callback = callback;
        slot->user = user;
        slot->passes = passes;
        return 1;
    }
    return 0;
}

AnimSlot* qActorModifySlot(ActorInstance* instance, float speed, float fadeRate, float fadeWeight,
                           uint32_t mask)
{
    if (!instance->slots || !instance->slotCount)
        return nullptr;
    AnimSlot* slot = &instance->slots[instance->currentSlot];
    // Mask bits: 1 sets speed, 2 the fade rate and 4 the fade weight, the last two only while the
    // current slot fades in; the current slot is changed even when free.
    if (mask & 1)
        slot->speed = speed;
    if (slot->mode == QA_SLOT_FADE_IN)
    {
        if (mask & 2)
            slot->fadeRate = fadeRate;
        if (mask & 4)
            slot->fadeWeight = fadeWeight;
    }
    return slot;
}

int qActorGetSlotAnim(ActorInstance* instance, const uint8_t** anim)
{
    if (!instance->slots || !instance->slotCount)
        return 0;
    const AnimSlot* slot = &instance->slots[instance->currentSlot];
    // 0 when the current slot is free; anim may be null to test only.
    if (!slot->inUse)
        return 0;
    if (anim)
        *anim = slot->anim;
    return 1;
}

void qActorStopSlots(ActorInstance* instance, uint32_t first)
{
    // Every node's pose is saved first, even when there are no slots.
    for (uint32_t i = 0; i < instance->nodeCount; ++i)
    {
        NodeInstance* n = &instance->nodes[i];
        n->savedPosition = n->position;
        n->savedScale = n->scale;
        n->savedOrientation = n->orientation;
    }
    if (!instance->slots || !instance->slotCount)
        return;
    // Slots are freed in ring order from the current one, so first 1 spares the current slot;
    // QA_SE_STOPPED is called at once, not queued, whatever QA_SF_NO_EVENTS says.
    for (uint32_t i = first; i < instance->slotCount; ++i)
    {
        AnimSlot* slot = &instance->slots[(instance->currentSlot + i) % instance->slotCount];
        if (!slot->inUse)
            continue;
        slot->inUse = 0;
        if ((slot->mode == QA_SLOT_PLAY || slot->mode == QA_SLOT_FADE_IN) && slot->callback)
            slot->callback(QA_SE_STOPPED, instance, slot->anim, slot->user);
    }
    // A full stop resets the ring to slot 0 and sets lastNotifiedSlot to 255, so the next step
    // posts QA_SE_STARTED for slot 0.
    if (first == 0)
    {
        instance->lastNotifiedSlot = 255;
        instance->currentSlot = 0;
    }
}
