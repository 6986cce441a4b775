// Node transforms in motion: changes passed to children and behaviours, moves by an offset and towards
// a target, the per-frame advance and commit, attached transforms and their store's pass.
#include "world/NodeMotion.h"

#include <cmath>

#include "app/ModeStack.h"
#include "kernel/qmMatrix.h"
#include "world/AttachmentStore.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"
#include "world/SectorPasses.h"
#include "world/Transform.h"
#include "world/WorldFile.h"
#include "world/WorldFrame.h"

namespace
{

// State-flag bit checked in two places: CommitTransform runs a room update for a node with it
// (when the node has a region and the world tracks rooms), and UpdateRoom skips room crossing for
// a node attached to a parent that has it.
constexpr uint32_t kNmFollowsRooms = 0x1000;
// This state bit is passed unchanged to the roomCrossing hook as its across-sectors argument.
constexpr uint32_t kNmRoomAcrossSectors = 0x400000;
// This state bit is passed unchanged to the roomCrossing hook as its any-group argument.
constexpr uint32_t kNmRoomAnyGroup = 0x10000000;
// UpdateRoom runs NmTrackPortals only for nodes with this state bit.
constexpr uint32_t kNmTracksPortals = 0x20000000;

// Installed by SetNodeMotionBodies. While null, MoveTowards takes plain mode for every node and
// moves the transform itself.
const NodeMotionBodies* sMotionBodies = nullptr;
// A value of 0 or below makes NodeMotionFrameStep fall back to 1/60, so movers never divide by a
// zero step.
float sMotionFrameStep = 0.0f;
// Compared against each AttachmentRecord's lastUpdate, so UpdateAttachedTransform computes a
// record at most once per stamp value.
uint32_t sAttachmentStamp = 1;

// A node counts as live only with a data block and a true IsValid. Every CFWorldNode method in
// this file returns at once for a node that fails this check.
bool NmLive(CFWorldNode* n)
{
    return n && n->data && n->IsValid();
}

// Lights are relinked only for a node that sits in a region. Each behaviour of the node gets
// RelinkLights.
void NmRelinkLights(CFWorldNode* node)
{
    if (!node->Region())
        return;
    ForEachNodeBehaviour(node, [](CFBehaviour* b) { b->RelinkLights(); });
}

// A node's children form a ring that starts at FirstChild. ForEachInRing visits each member once,
// and a node without children calls nothing.
template <class F> void NmForEachChild(CFWorldNode* node, F&& f)
{
    if (CFWorldNode* first = CFWorldNode::FromLink(node->FirstChild()))
        ForEachInRing(first, f);
}

// dst = a then b (a acts first).
void NmThen(Matrix44& dst, const Matrix44& a, const Matrix44& b)
{
    qmMatMultiply(dst, b, a);
}

float NmLength(const Vec4& v)
{
    // Only x, y and z count. The w component is ignored, so points and directions measure the
    // same.
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void NmAttachmentPass(CFMode_World* world)
{
    // Raising the stamp first makes every record stale, so each one is recomputed once in this
    // pass.
    AdvanceAttachmentFrameStamp();
    // The step is refreshed only from a positive frame time, so a zero-length frame keeps the
    // previous step.
    if (world && world->owner && world->owner->FrameDeltaTime() > 0.0f)
        SetNodeMotionFrameStep(world->owner->FrameDeltaTime());
    AttachmentStore* first = world ? world->fileState.attachmentStores : nullptr;
    // The stores form a ring starting at fileState.attachmentStores. The walk stops when it comes
    // back to the first store or meets a null next.
    for (AttachmentStore* s = first; s;)
    {
        s->UpdateAll();
        s = s->next;
        if (s == first)
            break;
    }
}

} // namespace

void SetNodeMotionBodies(const NodeMotionBodies* bodies)
{
    sMotionBodies = bodies;
}

void SetNodeMotionFrameStep(float seconds)
{
    sMotionFrameStep = seconds;
}

float NodeMotionFrameStep()
{
    // For example, an unset step or a step of 0 gives 1/60 s, about 0.0167 s.
    return sMotionFrameStep > 0.0f ? sMotionFrameStep : 1.0f / 60.0f;
}

uint32_t AttachmentFrameStamp()
{
    return sAttachmentStamp;
}

void AdvanceAttachmentFrameStamp()
{
    // Wrapping goes from 0xFFFFFFFF to 0, and then straight on to 1.
    if (++sAttachmentStamp == 0)
        sAttachmentStamp = 1; // 0 is a record that never ran
}

void WorldInstallNodeMotionHooks()
{
    // The post-update hook advances moving transforms through PostUpdate. The late hook copies
    // pending into committed through CommitTransform.
    SetNodePostUpdateHook([](CFWorldNode* n) { n->PostUpdate(); });
    SetNodeLateUpdateHook([](CFWorldNode* n) { n->CommitTransform(); });
    SetAttachmentUpdateHook(NmAttachmentPass);
}

// ---- CFWorldNode ----

Transform* CFWorldNode::TransformToWrite()
{
    // A dead node gets null here, and callers test for that.
    if (!NmLive(this))
        return nullptr;
    Transform* committed = CommittedTransform();
    // When a moving committed transform has a pending copy, writes go to the pending copy and
    // reach committed only at a later copy. Otherwise the committed transform is written directly.
    if (committed && (committed->flags & TRANSFORM_MOVING) && PendingTransform())
        return PendingTransform();
    return committed;
}

void CFWorldNode::TransformChanged(bool recursive, const Matrix44* delta)
{
    if (!NmLive(this))
        return;
    if (Transform* committed = CommittedTransform())
    {
        Transform* pending = PendingTransform();
        // For a moving transform, the pending state is copied into committed at once. Behaviours
        // hear of it only when the node has the NODE_TRANSFORM_CHANGED feature.
        if ((committed->flags & TRANSFORM_MOVING) && pending)
        {
            committed->CopyFrom(*pending);
            if (FeatureFlags() & NODE_TRANSFORM_CHANGED)
            {
                Behaviours().RunTransformChanged();
                NmRelinkLights(this);
            }
        }
        else
            NmRelinkLights(this);
        // This flag makes the next CommitTransform skip its copy and room update once, because
        // committed is already current.
        committed->flags |= TRANSFORM_SET_DIRECTLY;
    }
    // Behaviours are refreshed even when the node has no transform at all.
    ForEachNodeBehaviour(this, [](CFBehaviour* b) { b->Refresh(); });
    // Children move only on a recursive call that has a delta. Without a delta, only this node is
    // updated.
    if (!recursive || !delta)
        return;
    NmForEachChild(this,
                   [&](CFWorldNode* child)
                   {
                       // A child without a data block is skipped together with its whole subtree.
                       if (!child->data)
                           return;
                       // A child sharing its parent's transform gets no matrix change but still
                       // recurses, so its own children move.
                       if (child->CommittedTransform() && !(child->StateFlags() & NODE_STATE_SHARES_PARENT_TRANSFORM))
                           if (Transform* t = child->TransformToWrite())
                           {
                               Matrix44 m, moved;
                               t->GetMatrix(m);
                               // The child's matrix is applied first and the delta second. For
                               // example, a pure translation delta of (0,0,5) takes a child at
                               // (1,0,0) to (1,0,5).
                               NmThen(moved, m, *delta);
                               t->SetMatrix(moved);
                           }
                       child->TransformChanged(recursive, delta);
                   });
}

void CFWorldNode::PropagateTransform(bool recursive)
{
    if (!NmLive(this))
        return;
    Transform* committed = CommittedTransform();
    Transform* pending = PendingTransform();
    // A child delta is built only when there are children and a moving transform with a pending
    // copy. In every other case the node updates alone.
    if (recursive && !FirstChild().IsNone() && committed && (committed->flags & TRANSFORM_MOVING) && pending)
    {
        Matrix44 inverse, next, delta;
        committed->GetInverseMatrixNoScale(inverse);
        pending->GetMatrixNoScale(next);
        // The delta is inverse(committed) followed by pending, with scale left out. It is the
        // motion from the current state to the next one, which children then follow.
        NmThen(delta, inverse, next);
        TransformChanged(recursive, &delta);
        return;
    }
    TransformChanged(recursive, nullptr);
}

void CFWorldNode::MoveBy(const Vec4* offset, const Quaternion* rotation, int relative, bool recursive)
{
    if (!NmLive(this))
        return;
    Transform* committed = CommittedTransform();
    Transform* t = TransformToWrite();
    if (!committed || !t)
        return;
    Matrix44 inverse, moved, delta;
    // The inverse is taken before Move, so the delta equals exactly the motion Move applies. An
    // unrotated transform uses the translation-only inverse.
    if (committed->IsRotated())
        committed->GetInverseMatrixNoScale(inverse);
    else
        committed->GetInverseMatrixTranslated(inverse);
    t->Move(offset, rotation, relative);
    t->GetMatrixNoScale(moved);
    NmThen(delta, inverse, moved);
    TransformChanged(recursive, &delta);
}

void CFWorldNode::MoveTowards(const Vec4& target, const Quaternion* rotation, float maxSpeed, float damping,
                              float maxAcceleration)
{
    if (!NmLive(this))
        return;
    Transform* committed = CommittedTransform();
    Transform* t = TransformToWrite();
    if (!committed || !t)
        return;
    // dt60 is the step measured in 1/60 s units. blend makes the per-1/60 damping independent of
    // frame rate: at dt=1/60, blend equals damping; at dt=1/30 with damping 0.5, blend = 1-0.5² =
    // 0.75.
    const float dt = NodeMotionFrameStep();
    const float dt60 = dt * 60.0f;
    const float blend = 1.0f - std::pow(1.0f - damping, dt60);
    const Vec4 p = committed->position;
    // wanted is the velocity, in units per second, that would reach the target in exactly one
    // step.
    const Vec4 wanted = {(target.x - p.x) / dt, (target.y - p.y) / dt, (target.z - p.z) / dt, 0.0f};

    bool turnByVelocity = false;
    int32_t mode = NODE_BODY_NONE;
    if (sMotionBodies && sMotionBodies->mode)
        mode = sMotionBodies->mode(this, &turnByVelocity);
    Vec4 w = wanted;
    // A body starts from its current linear velocity, or zero without that hook, and blends
    // towards wanted.
    if (mode != NODE_BODY_NONE)
    {
        w = sMotionBodies->linearVelocity ? sMotionBodies->linearVelocity(this) : Vec4{};
        if (maxAcceleration > 0.0f)
        {
            const Vec4 blended = {w.x + blend * (wanted.x - w.x), w.y + blend * (wanted.y - w.y),
                                  w.z + blend * (wanted.z - w.z), 0.0f};
            const Vec4 gap = {blended.x - w.x, blended.y - w.y, blended.z - w.z, 0.0f};
            // The change per step is capped at maxAcceleration*dt60. For example, with max 2 at
            // dt=1/60 the cap is 2, and a gap of length 5 is cut down to 2 along the same
            // direction.
            const float step = maxAcceleration * dt60;
            const float length = NmLength(gap);
            if (length <= step)
                w = blended;
            else
                w = {w.x + gap.x * step / length, w.y + gap.y * step / length, w.z + gap.z * step / length, 0.0f};
        }
        else
            w = {w.x + blend * (wanted.x - w.x), w.y + blend * (wanted.y - w.y), w.z + blend * (wanted.z - w.z),
                 0.0f};
    }
    const float speed = NmLength(w);
    // For example, a velocity of length 10 with maxSpeed 4 is scaled by 0.4. A maxSpeed of 0 or
    // less means no cap.
    if (maxSpeed > 0.0f && speed > maxSpeed)
        w = {w.x * maxSpeed / speed, w.y * maxSpeed / speed, w.z * maxSpeed / speed, 0.0f};

    if (mode == NODE_BODY_RIGID)
    {
        // The transform stores its velocity per 1/60 s, so the per-second velocity is divided by
        // 60.
        if (committed->flags & TRANSFORM_MOVING)
            static_cast<MovingTransform*>(committed)->velocity = {w.x / 60.0f, w.y / 60.0f, w.z / 60.0f, 0.0f};
        if (sMotionBodies->setLinearVelocity)
            sMotionBodies->setLinearVelocity(this, w);
        if (rotation)
        {
            // Turning by velocity passes 3*dt seconds and blend as the scale, and leaves the
            // transform's rotation to the body. Otherwise orientation and transform rotation are
            // both set at once.
            if (turnByVelocity)
            {
                if (sMotionBodies->turnTowards)
                    sMotionBodies->turnTowards(this, *rotation, 3.0f * dt, blend);
            }
            else
            {
                if (sMotionBodies->setOrientation)
                    sMotionBodies->setOrientation(this, *rotation);
                t->SetRotation(*rotation);
            }
        }
    }
    else if (mode == NODE_BODY_SYSTEM)
    {
        // A system of bodies gets the same velocity and orientation calls as a rigid body, but no
        // stored transform velocity and no turning by velocity.
        if (sMotionBodies->setLinearVelocity)
            sMotionBodies->setLinearVelocity(this, w);
        if (rotation)
        {
            if (sMotionBodies->setOrientation)
                sMotionBodies->setOrientation(this, *rotation);
            t->SetRotation(*rotation);
        }
    }
    else
    {
        // In plain mode without damping or a speed cap, w equals wanted, so the position lands
        // exactly on the target: p + (target-p)/dt·dt.
        t->position = {p.x + w.x * dt, p.y + w.y * dt, p.z + w.z * dt, p.w};
        if (rotation)
            t->SetRotation(*rotation);
    }
    t->flags |= TRANSFORM_CHANGED;
    // Only a node without NODE_STATE_ENABLED runs TransformChanged here. That call copies a moving
    // pending transform into committed straight away.
    if (!(StateFlags() & NODE_STATE_ENABLED))
        TransformChanged(false, nullptr);
}

void CFWorldNode::PostUpdate()
{
    if (!NmLive(this))
        return;
    Transform* committed = CommittedTransform();
    if (committed && (committed->flags & TRANSFORM_MOVING))
    {
        // A node counts as driven either by its state flag or by a held velocity. A driven
        // transform still advances when MOVING_OFFSET_SPIN is set.
        const bool driven = (StateFlags() & NODE_STATE_DRIVEN) || (committed->flags & MOVING_VELOCITY_HELD);
        if (!driven || (committed->flags & MOVING_OFFSET_SPIN))
            static_cast<MovingTransform*>(committed)->Update(NodeMotionFrameStep(), PendingTransform());
    }
    // Behaviours get PostUpdate whether or not the transform advanced.
    Behaviours().RunPostUpdate();
}

void CFWorldNode::CommitTransform()
{
    if (!NmLive(this))
        return;
    Transform* committed = CommittedTransform();
    if (!committed)
        return;
    // TransformChanged already copied this frame's state. The flag is cleared and this single
    // commit is skipped, including the room update and behaviour notices.
    if (committed->flags & TRANSFORM_SET_DIRECTLY)
    {
        committed->flags &= uint16_t(~TRANSFORM_SET_DIRECTLY);
        return;
    }
    CFMode_World* world = (StateFlags() & kNmFollowsRooms) && Region() ? World() : nullptr;
    // The room update runs before the copy, so NmCrossRooms still sees the committed (old) and
    // pending (new) positions as the path walked.
    if (world && (world->worldFlags & WORLD_TRACK_ROOMS))
        UpdateRoom(true);
    Transform* pending = PendingTransform();
    // When pending is missing or is the committed transform itself, there is nothing to copy.
    if (pending && pending != committed)
        committed->CopyFrom(*pending);
    if (FeatureFlags() & NODE_TRANSFORM_CHANGED)
    {
        Behaviours().RunTransformChanged();
        NmRelinkLights(this);
    }
}

namespace
{

// The room the path from the committed to the pending position reaches replaces the node's room.
void NmCrossRooms(CFWorldNode* n, bool copyTransform)
{
    CFBehaviour* room = n->Region();
    Transform* committed = n->CommittedTransform();
    Transform* pending = n->PendingTransform();
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    // Nothing happens without a region, two distinct transforms, or the roomCrossing hook.
    if (!room || !committed || !pending || pending == committed || !hooks.roomCrossing)
        return;
    const uint32_t state = n->StateFlags();
    CFBehaviour* reached = hooks.roomCrossing(room, &committed->position, &pending->position,
                                              (state & kNmRoomAcrossSectors) != 0, (state & kNmRoomAnyGroup) != 0);
    // A null result or the same room leaves both the transforms and the room untouched.
    if (!reached || reached == room)
        return;
    if (copyTransform)
        committed->CopyFrom(*pending);
    n->ChangeRoom(nullptr, reached);
    n->SetRegion(reached);
}

// The room across the nearest portal of the node's room that is open both ways and that the node,
// within its scaled radius of the plane, stands over; kept in the draw record, 0x400 set while that
// room lies in another sector.
void NmTrackPortals(CFWorldNode* n)
{
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    CFBehaviour* room = n->Region();
    Transform* t = n->PendingTransform() ? n->PendingTransform() : n->CommittedTransform();
    CFBehaviour* winner = nullptr;
    if (room && t && hooks.roomPortalAt)
    {
        float scale = 1.0f;
        // The radius scales by the largest scale axis. For example, radius 2 with scale (1,3,2)
        // gives a limit of 6.
        if (t->IsScaled())
            scale = std::fmax(t->scale.x, std::fmax(t->scale.y, t->scale.z));
        const float limit = n->data->radius[n->slot] * scale;
        // best starts at limit, so only portals closer than the scaled radius can win. The strict
        // comparison keeps the first of two equal distances.
        float best = limit;
        RoomPortalView v;
        // Portals are fetched by index until the hook returns false, with at most 0x10000 lookups.
        for (int32_t i = 0; i < 0x10000 && hooks.roomPortalAt(room, i, &t->position, &v); ++i)
        {
            const bool open = (v.flags & 0x101) && (v.flags & 0x202);
            if (!open || !v.projectionInside)
                continue;
            // From the far room the near one lies ahead and the distance counts the other way.
            const bool fromFar = v.farRoom == room;
            CFBehaviour* candidate = fromFar ? v.nearRoom : v.farRoom;
            const float distance = fromFar ? -v.signedDistance : v.signedDistance;
            const uint32_t needed = fromFar ? 0x300u : 0x3u;
            if (candidate && (v.flags & needed) == needed && distance < limit && distance < best)
            {
                best = distance;
                winner = candidate;
            }
        }
    }
    DrawRecord* draw = n->data->drawRecord[n->slot];
    // A node with no draw record is left alone, and one whose far room is unchanged is not touched
    // again.
    if (!draw || draw->farRoom == winner)
        return;
    draw->farRoom = winner;
    const bool elsewhere = winner && winner->node && winner->node->NodeSector() != n->NodeSector();
    n->SetFlags(elsewhere ? NODE_PORTAL_TO_SECTOR : 0u, NODE_PORTAL_TO_SECTOR, false,
                true);
}

} // namespace

void CFWorldNode::UpdateRoom(bool copyTransform)
{
    if (!NmLive(this))
        return;
    // A node riding on a room-following parent moves with it: only its portal neighbour is looked at.
    AttachmentRecord* attached = data->attachment[slot];
    CFWorldNode* parent = FromLink(Parent());
    if (!(attached && parent && attached->target == parent && (parent->StateFlags() & kNmFollowsRooms)))
        NmCrossRooms(this, copyTransform);
    // Portal tracking runs whether or not room crossing was skipped above.
    if (StateFlags() & kNmTracksPortals)
        NmTrackPortals(this);
}

void CFWorldNode::UpdateAttachedTransform(bool recursive)
{
    if (!NmLive(this))
        return;
    Transform* committed = CommittedTransform();
    AttachmentRecord* r = data->attachment[slot];
    // A record whose lastUpdate already matches the current stamp is not computed a second time
    // this frame.
    if (!committed || !r || !r->target || r->lastUpdate == AttachmentFrameStamp())
        return;
    CFWorldNode* target = r->target;
    if (!NmLive(target))
        return;
    // A target that is itself attached is updated first, so this node reads the target's placement
    // for the current frame.
    if (recursive && target->data->attachment[target->slot])
        target->UpdateAttachedTransform(true);
    r->lastUpdate = AttachmentFrameStamp();
    Transform* pending = PendingTransform();
    // The pending copy is written only for an enabled node whose moving transform has one.
    // Otherwise committed is written directly.
    Transform* t = ((StateFlags() & NODE_STATE_ENABLED) && (committed->flags & TRANSFORM_MOVING) && pending)
                       ? pending
                       : committed;

    // The target's matrix: a bone of its prop, else its transform.
    Matrix44 targetMatrix;
    bool targetScaled = false;
    bool targetRotated = false;
    Transform* targetTransform = r->targetTransform ? r->targetTransform : target->CommittedTransform();
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    // A bone matrix counts as rotated and never as scaled.
    if (r->boneNameHash && hooks.boneMatrix && hooks.boneMatrix(target, r->boneNameHash, &targetMatrix))
        targetRotated = true;
    else if (targetTransform)
    {
        targetTransform->GetMatrix(targetMatrix);
        targetScaled = targetTransform->IsScaled();
        targetRotated = targetTransform->IsRotated();
    }
    else
        return;

    const Vec4 previous = committed->position;
    bool positionCopied = false;
    if (r->relative)
    {
        Matrix44 relative, m;
        r->relative->GetMatrix(relative);
        // The offset is applied first, then the target matrix, so the offset is expressed in the
        // target's or bone's space.
        NmThen(m, relative, targetMatrix);
        const bool scaled = (r->flags & 0x4) && (r->relative->IsScaled() || targetScaled);
        if (scaled)
            committed->flags |= TRANSFORM_SCALED;
        // When all three of bits 0x1, 0x2 and 0x4 are set, the whole matrix is copied. Otherwise
        // the matrix is split into parts, and each bit copies position, rotation or scale; a
        // missing rotation or scale becomes identity.
        if ((r->flags & 0x7) == 0x7)
        {
            t->SetMatrix(m);
            positionCopied = true;
        }
        else
        {
            Transform scratch;
            scratch.flags = uint16_t((scaled ? TRANSFORM_SCALED : 0) | ((r->flags & 0x2) ? TRANSFORM_ROTATED : 0));
            scratch.SetMatrix(m);
            if (r->flags & 0x1)
            {
                t->position = scratch.position;
                positionCopied = true;
            }
            if (r->flags & 0x2)
                t->SetRotation(scratch.IsRotated() ? scratch.rotation : Quaternion{0, 0, 0, 1});
            if (r->flags & 0x4)
                t->SetScaleVector(scratch.IsScaled() ? scratch.scale : Vec4{1, 1, 1, 1});
        }
    }
    else
    {
        Transform parts;
        // The target's rotated and scaled flags decide which parts SetMatrix extracts. When
        // rotation or scale is copied, the node's committed flags follow the target's.
        parts.flags = uint16_t((targetScaled ? TRANSFORM_SCALED : 0) | (targetRotated ? TRANSFORM_ROTATED : 0));
        parts.SetMatrix(targetMatrix);
        if (r->flags & 0x1)
        {
            t->position = parts.position;
            t->flags |= TRANSFORM_CHANGED;
            positionCopied = true;
        }
        if (r->flags & 0x2)
        {
            t->SetRotation(parts.rotation);
            committed->flags = uint16_t((committed->flags & ~TRANSFORM_ROTATED) | (targetRotated ? TRANSFORM_ROTATED : 0));
        }
        if (r->flags & 0x4)
        {
            t->SetScaleVector(parts.scale);
            committed->flags = uint16_t((committed->flags & ~TRANSFORM_SCALED) | (targetScaled ? TRANSFORM_SCALED : 0));
        }
    }
    if (positionCopied && (committed->flags & TRANSFORM_MOVING))
    {
        // The velocity is stored per 1/60 s. For example, a move of 0.5 over a step of 1/30 gives
        // dt60 = 2 and a velocity of 0.25.
        const float dt60 = NodeMotionFrameStep() * 60.0f;
        static_cast<MovingTransform*>(committed)->velocity = {(t->position.x - previous.x) / dt60,
                                                              (t->position.y - previous.y) / dt60,
                                                              (t->position.z - previous.z) / dt60, 0.0f};
    }
    const uint32_t state = StateFlags();
    // A drawable, enabled and undriven node commits at once, so the copy into committed happens in
    // this pass.
    if ((state & NODE_STATE_DRAWABLE) && (state & NODE_STATE_ENABLED) && !(state & NODE_STATE_DRIVEN))
        CommitTransform();
    committed->flags |= TRANSFORM_CHANGED;
    if (pending)
        pending->flags |= TRANSFORM_CHANGED;
}

// ---- AttachmentStore's pass ----

void AttachmentStore::UpdateAll()
{
    // A store with no records, or with none live, is skipped without scanning.
    if (!records || live == 0)
        return;
    // The scan stops at highestUsed and never passes capacity. Free or half-filled records are
    // skipped.
    for (uint32_t i = 0; i <= highestUsed && i < capacity; ++i)
    {
        AttachmentRecord& r = records[i];
        if (!r.inUse || !r.target || !r.node || !r.node->data)
            continue;
        // The recursive update makes chains of attached targets resolve first. The frame stamp
        // keeps a record reached twice from being computed again.
        if (r.node->FeatureFlags() & NODE_HAS_ATTACHMENT)
            r.node->UpdateAttachedTransform(true);
    }
}
