// A system's mode flags, and its bodies placed at their animated nodes.
#include "physics/dynamics/qSimSystemModes.h"

#include "actor/qActorInstance.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionNode.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyFollowNode.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qSimSystem.h"
#include "physics/dynamics/qSimSystemHelpers.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationContacts.h"
#include "physics/dynamics/qSimulationJoints.h"

namespace
{
// Keeps a system's mode flags consistent, pushes them into its bodies, joints and world, then
// places each linked body at its animated node. qSimSystemSetFlags settles the two modes
// (root-driven and free bodies) so at least one holds. It re-registers the system with its world
// when the modes or bit 0x10000 change, copies low bits into every body and node link, sets joint
// row flags, and always ends with qSimSystemPoseFromLinks. That pose pass walks bodies in array
// order until the first unlinked one, and a moved body whose link has 0x200 carries its later
// sub-tree bodies with it.
constexpr uint32_t SfModes = SimSystemRootDriven | SimSystemFreeBodies;
// Node-link bits: 0x200 makes a moved body carry its sub-tree, 0x40 is set unless system bit 0x400
// is, and 0x80 is set on the root's link by system bit 0x4000.
constexpr uint32_t SfLinkKeepsPose = 0x200, SfLinkNoSelf = 0x40, SfLinkRootHeight = 0x80;

// The low system bits every body copies: 0x1 -> 0x8, 0x2 -> 0x2 (no collision), 0x8 -> 0x10.
uint32_t SfBodyBits(uint32_t systemFlags)
{
    return ((systemFlags & 0x1u) ? 0x8u : 0u) | (systemFlags & 0x2u) | ((systemFlags & 0x8u) ? 0x10u : 0u);
}

// A null body is skipped; a linked body has its link's 0x40 bit cleared by system bit 0x400 and
// set otherwise.
void SfApplyToBody(SimulationBody* b, uint32_t flags)
{
    if (!b)
        return;
    // The mask 0x1A covers exactly the three bits SfBodyBits can produce, so other body flags are
    // left alone.
    qBodyChangeFlags(b, 0x1Au, SfBodyBits(flags));
    if (b->nodeLink)
    {
        if (flags & 0x400u)
            b->nodeLink->flags &= ~SfLinkNoSelf;
        else
            b->nodeLink->flags |= SfLinkNoSelf;
    }
}

// Every later body below moved (by its animated node) follows it by the same rigid change.
void SfCarrySubTree(SimulationSystem* s, int32_t from, const Vec4& oldPosition, const Quaternion& oldOrientation)
{
    SimulationBody* moved = s->bodies[from];
    Quaternion inverse, change;
    qmQuatConjugate(inverse, oldOrientation);
    // change is the rotation taking the old orientation to the new one (the conjugate acts as the
    // inverse for unit quaternions).
    qmQuatMultiply(change, moved->orientation, inverse);
    // Uses the same stopping rule as the pose pass: the first null or unlinked body ends the walk,
    // so only bodies after from in array order can follow.
    for (int32_t k = from + 1; k < s->bodyCount; ++k)
    {
        SimulationBody* b = s->bodies[k];
        if (!b || !b->nodeLink)
            break;
        if (!qSimBodyInSubTree(b, moved))
            continue;
        Vec4 offset;
        // Each follower's offset from the moved body's old position is turned by change and added
        // to the new position; for example, an offset (1,0,0) under a quarter turn about z becomes
        // (0,1,0).
        qmQuatRotateVector(offset, change, qSimSub3(b->position, oldPosition));
        Quaternion q;
        qmQuatMultiply(q, change, b->orientation);
        b->orientation = q;
        // The matrix and its transpose are refreshed from q before the body is told, so all three
        // forms of the orientation agree.
        qmQuatToMatrix3x3AndTranspose(b->rotationT, b->rotation, q);
        qBodySetOrientation(b, q);
        const Vec4 p = {moved->position.x + offset.x, moved->position.y + offset.y, moved->position.z + offset.z,
                        1.0f};
        b->position = p;
        qBodyApplyPosition(b, p, 0);
    }
}
// A system becoming root-driven: its root takes the system's orientation about its reference point and, with
// an actor, stands at the actor's position; it starts at rest.
void SfPlaceRoot(SimulationSystem* s)
{
    SimulationBody* r = s->rootBody;
    if (!r)
        return;
    if (!(r->flags & BodyNoRotation))
    {
        Quaternion q;
        if (s->actor)
            q = s->actor->orientation;
        else
            qSimSystemGetOrientation(s, q);
        Vec4 reference;
        // The reference point is read before turning and put back after, so the root turns about
        // that point rather than about its centre of mass.
        qBodyGetPosition(r, reference, BodyRefReferencePoint);
        r->orientation = q;
        qmQuatToMatrix3x3AndTranspose(r->rotationT, r->rotation, q);
        qBodyCommitOrientation(r, q);
        qBodySetPosition(r, reference, BodyRefReferencePoint, false);
    }
    if (s->actor)
        qBodySetPosition(r, s->actor->position, BodyRefOrigin, false);
    qBodyWake(r);
    // Velocities and the accumulated force and torque are cleared so the new mode starts at rest.
    r->linearVelocity = r->angularVelocity = {0, 0, 0, 1};
    r->force = r->torque = {0, 0, 0, 1};
    if (r->world)
        qBodySyncCollision(r->world, r);
}
} // namespace

// Returns how many bodies followed their nodes; with place zero nothing moves and 0 is returned,
// though the walk still runs to the first unlinked body.
int qSimSystemPoseFromLinks(SimulationSystem* s, int place, int lastStep, int shapes, int nodes)
{
    if (!s || !s->bodies)
        return 0;
    int placed = 0;
    for (int32_t k = 0; k < s->bodyCount; ++k)
    {
        SimulationBody* b = s->bodies[k];
        if (!b || !b->nodeLink)
            break;
        const bool carry = (b->nodeLink->flags & SfLinkKeepsPose) != 0;
        // The pose is captured before following so a change is detected by exact component
        // equality, with no tolerance.
        const Vec4 oldPosition = b->position;
        const Quaternion oldOrientation = b->orientation;
        if (!place || !qBodyFollowNode(s, b, 0, lastStep))
            continue;
        ++placed;
        const bool moved = oldPosition.x != b->position.x || oldPosition.y != b->position.y ||
                           oldPosition.z != b->position.z || oldOrientation.x != b->orientation.x ||
                           oldOrientation.y != b->orientation.y || oldOrientation.z != b->orientation.z ||
                           oldOrientation.w != b->orientation.w;
        if (carry && moved)
            SfCarrySubTree(s, k, oldPosition, oldOrientation);
        // Shapes are placed only when the system has a world, and collision nodes are synced only
        // when nodes is also set.
        if (shapes && s->world)
        {
            qGeometryPlace(b, b->position, b->orientation);
            if (nodes)
                qBodySyncCollision(s->world, b);
        }
    }
    return placed;
}

// Returns the pose pass's count of placed bodies, or 0 for a null system.
int qSimSystemSetFlags(SimulationSystem* s, uint32_t mask, uint32_t values)
{
    if (!s)
        return 0;
    const uint32_t old = s->flags;
    const bool hasBodies = s->bodyCount > 0 && s->bodies;
    if (mask & SfModes)
    {
        // A system without bodies or without a root gets both modes requested; the checks below
        // then strip whichever cannot hold.
        if (!hasBodies || !s->rootBody)
            values |= SfModes;
        else if (!((((old & ~mask) | (mask & values))) & SfModes))
            mask &= ~SfModes; // neither mode left: the old one stays
    }
    uint32_t flags = (old & ~mask) | (mask & values);
    if (!hasBodies)
        flags &= ~uint32_t(SimSystemFreeBodies);
    if (!s->rootBody)
        flags &= ~uint32_t(SimSystemRootDriven);
    // With no bodies and no root both modes are stripped above, so free bodies is set here anyway
    // and every system ends with a mode.
    if (!(flags & SfModes))
        flags |= SimSystemFreeBodies;

    const bool modesChanged = ((flags ^ old) & SfModes) != 0;
    // The reference is the root when root-driven, otherwise the first body slot, which may be
    // null.
    SimulationBody* reference = (flags & SimSystemRootDriven) ? s->rootBody : (hasBodies ? s->bodies[0] : nullptr);
    if (SimulationWorld* w = s->world)
    {
        if (modesChanged || ((flags ^ old) & 0x10000u))
        {
            // The parent node is taken before removal so the system is added back under the same
            // parent.
            const CollisionNodeHandle parent = qCollisionNodeValid(s->nodes[0])
                                                   ? qCollisionNodeRef(s->nodes[0], NodeParent)
                                                   : qCollisionNodeInvalid();
            if ((flags & SimSystemRootDriven) && !(old & SimSystemRootDriven))
            {
                // Entering root-driven mode places the root before re-adding and makes it the
                // first body.
                SfPlaceRoot(s);
                s->firstBody = s->rootBody;
            }
            // Removing and re-adding with the new flags lets the world register the system under
            // its new mode.
            qSimulationRemoveSystem(w, s);
            s->flags = flags;
            qSimulationAddSystem(w, s, parent);
        }
    }
    else if (modesChanged && reference)
        s->firstBody = reference;
    s->flags = flags;

    // The root goes first and is skipped in the loop, so it is updated once even if it also sits
    // in the body array.
    SfApplyToBody(s->rootBody, flags);
    for (int32_t i = 0; hasBodies && i < s->bodyCount; ++i)
        if (s->bodies[i] != s->rootBody)
            SfApplyToBody(s->bodies[i], flags);
    if ((flags & 0x4000u) && s->rootBody && s->rootBody->nodeLink)
        s->rootBody->nodeLink->flags |= SfLinkRootHeight;
    // Joint rows get JointSkipForcePass from system bit 0x1000 only for type above 1, and 0x200
    // from bit 0x800; both bits are rewritten on every joint on each call.
    const uint32_t rowFlags =
        (((flags & 0x1000u) && s->type > 1) ? uint32_t(JointSkipForcePass) : 0u) | ((flags & 0x800u) ? 0x200u : 0u);
    for (int32_t i = 0; s->joints && i < s->jointCount; ++i)
        if (s->joints[i])
            qJointSetFlags(s->joints[i], JointSkipForcePass | 0x200u, rowFlags);
    // Every call ends by placing bodies at their nodes, shapes and collision nodes included.
    return qSimSystemPoseFromLinks(s, 1, 0, 1, 1);
}
