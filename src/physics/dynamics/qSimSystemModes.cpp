// System types: body flags, link kinds and joint row flags by type.
#include "physics/dynamics/qSimSystemModes.h"

#include "actor/qActorNodes.h"
#include "actor/qActorIk.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/HandlePool.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJointRows.h"
#include "physics/dynamics/qSimSystemActorJobs.h"
#include "physics/dynamics/qSimSystemJoints.h"
#include "physics/dynamics/qSimulationJoints.h"
#include "physics/dynamics/qSimulationWorld.h"

namespace
{
// Indexed by type through qSimSystemTypeRow, with the fields in SimSystemTypeRow order.
const SimSystemTypeRow kMdTypeRows[7] = {
    {0xC00, 0x400, 0x02, 0x02, 0, 0},       {0xC00, 0x100, 0x02, 0x12, 0, 0},
    {0x800, 0x100, 0x30, 0x02, 0x100101, 1}, {0x800, 0x100, 0x2C, 0x02, 0x101, 1},
    {0x800, 0x100, 0x24, 0x02, 0x101, 1},    {0x800, 0x100, 0x28, 0x02, 0x101, 1},
    {0, 0, 0x10, 0, 0x101, 0},
};
// These masks bound which bits a type change replaces; the bits outside them are kept.
constexpr uint32_t MdBodyMask = 0xD00, MdRootMask = 0x500, MdLinkMask = 0x3E, MdJointMask = 0x2108101;
constexpr uint32_t MdRowFlag1000 = 0x2000000, MdRowBlock = 0x8000, MdLinkFollowsMotion = 0x100;
constexpr uint32_t MdSolvedRows = 0x100101;

constexpr uint32_t MdMassScaled = 0x100000;

// A body whose link has 0x2 without 0x10 or 0x20 follows its animated node.
bool MdAnimated(const SimulationBody* b)
{
    // A body without a link counts as not animated.
    const uint32_t f = b->nodeLink ? b->nodeLink->flags : 0u;
    return (f & 0x2u) && !(f & 0x30u);
}

constexpr uint32_t MdLinkPhysicsBit = 0x20000000, MdNodePhysicsBit = 0x2;

// The animated node's physics bit: off unless the body is the first or keeps a 0x22 link; on for a link
// that asks for it.
void MdSetNodePhysicsBit(const SimulationSystem* s, const SimulationBody* b)
{
    const BodyNodeLink* link = b->nodeLink;
    if (!link || !link->node || !link->node->physics)
        return;
    auto* block = reinterpret_cast<NodePhysicsBlock*>(link->node->physics);
    // The clear comes before the set, so a link with 0x20000000 ends with the bit on even for a
    // body other than the first.
    if (b != s->bodies[0] && (link->flags & 0x22u) != 0x22u)
        block->flags &= ~MdNodePhysicsBit;
    if (link->flags & MdLinkPhysicsBit)
        block->flags |= MdNodePhysicsBit;
}

// With both extra nodes, free bodies and a world, a driven body hangs under the third node and a simulated
// one under the second.
bool MdSortsNodes(const SimulationSystem* s)
{
    return s->world && s->world->collisionWorld && (s->flags & SimSystemFreeBodies) &&
           qCollisionNodeValid(s->nodes[1]) && qCollisionNodeValid(s->nodes[2]);
}

void MdMoveUnder(SimulationSystem* s, SimulationBody* b, bool animated)
{
    // Only a body with a valid node in a world is moved, and not when it already hangs under the
    // target. The target is put into the world under nodes[0] first, so it is in the world before
    // the body is reparented.
    const CollisionNodeHandle node = qBodyNode(b);
    if (!qCollisionNodeValid(node) || !qCollisionNodeWorld(node))
        return;
    const CollisionNodeHandle& under = animated ? s->nodes[2] : s->nodes[1];
    if (qCollisionNodeSame(qCollisionNodeRef(node, NodeParent), under))
        return;
    if (!qCollisionNodeWorld(under))
        qCollisionNodeAddToWorld(s->world->collisionWorld, under, s->nodes[0], true);
    qCollisionNodeSetParent(node, under, true);
}

// A solved joint of a free-body system stays in the world's list, unless the system is a detail-mode water
// system that was not asked to keep its joints.
bool MdJointInWorld(const SimulationSystem* s, const JointRow* j)
{
    // A joint qualifies only with one of the solved-row bits and in a free-body system. Type 6
    // with 0x1000 but without 0x10000 is excluded.
    if (!(j->flags & MdSolvedRows) || !(s->flags & SimSystemFreeBodies))
        return false;
    return !(s->type == 6 && (s->flags & 0x1000u) && !(s->flags & 0x10000u));
}
} // namespace

bool qSimBodyInSubTree(const SimulationBody* b, const SimulationBody* top)
{
    if (!top || b == top)
        return true;
    // The walk climbs b's node and its parents; when top has no node, only top itself is inside.
    const NodeInstance* topNode = top->nodeLink ? top->nodeLink->node : nullptr;
    if (!b || !topNode || !b->nodeLink)
        return false;
    for (const NodeInstance* n = b->nodeLink->node; n; n = n->parent)
        if (n == topNode)
            return true;
    return false;
}

const SimSystemTypeRow* qSimSystemTypeRow(int type)
{
    return (type >= 0 && type <= 6) ? &kMdTypeRows[type] : nullptr;
}

void qSimSystemChangeType(SimulationSystem* s, int type, SimulationBody* top, int snap, int reset)
{
    if (!s)
        return;
    if (!top)
        s->type = type;
    // The limits are refreshed before the row check, so even an unknown type updates them.
    qSimSystemUpdateJointLimits(s, top, false, true);
    const SimSystemTypeRow* row = qSimSystemTypeRow(type);
    if (!row)
        return;
    // Types 0 and 1 never snap.
    if (type <= 1)
        snap = 0;
    if (row->followsActor)
        s->flags |= SimSystemFollowsActor;
    else if (!top)
        s->flags &= ~uint32_t(SimSystemFollowsActor);
    // MdRowBlock is inside the replaced mask, so joints lose it unless the type is above 1 and the
    // system has a block.
    uint32_t jointFlags = row->jointFlags;
    if (type > 1 && (s->flags & 0x1000u))
        jointFlags |= MdRowFlag1000;
    if (type > 1 && s->jointBlock)
        jointFlags |= MdRowBlock;
    for (int32_t i = 0; s->joints && i < s->jointCount; ++i)
    {
        JointRow* j = s->joints[i];
        // A joint without bodyB is skipped here, unlike in the sub-tree walk of the joints file.
        if (!j || !j->bodyB || !qSimBodyInSubTree(j->bodyB, top))
            continue;
        qJointSetFlags(j, MdJointMask | MdRowBlock, jointFlags);
        if (SimulationWorld* w = s->world)
        {
            // The joint's world membership follows MdJointInWorld: it is added with its own
            // priority when it is not in this world, and removed when it is but should not be.
            if (MdJointInWorld(s, j))
            {
                if (j->world != w)
                    qSimulationAddJoint(w, j, j->priority);
            }
            else if (j->world == w)
                qSimulationRemoveJoint(w, j);
        }
    }
    // The root body and its link change only when the whole system changes; type 1 also sets the
    // follows-motion bit.
    if (!top && s->rootBody)
    {
        SimulationBody* r = s->rootBody;
        qBodyChangeFlags(r, MdRootMask, row->rootFlags);
        if (r->nodeLink)
        {
            r->nodeLink->flags = (r->nodeLink->flags & ~MdLinkMask) | row->rootLinkKind;
            if (type == 1)
                r->nodeLink->flags |= MdLinkFollowsMotion;
            else
                r->nodeLink->flags &= ~MdLinkFollowsMotion;
        }
        qBodyWakeUp(r);
    }
    const bool sortNodes = MdSortsNodes(s);
    for (int32_t i = 0; s->bodies && i < s->bodyCount; ++i)
    {
        SimulationBody* b = s->bodies[i];
        if (!b || b == s->rootBody || !qSimBodyInSubTree(b, top))
            continue;
        const bool wasAnimated = MdAnimated(b);
        qBodyChangeFlags(b, MdBodyMask | MdMassScaled, row->bodyFlags);
        if (b->nodeLink)
            b->nodeLink->flags = (b->nodeLink->flags & ~MdLinkMask) | row->linkKind;
        const bool animated = MdAnimated(b);
        // The animation carries a driven body: frozen, its mass scaled while it is driven.
        if (s->massScale != 1.0f && s->massScale > 0.0f && b->geometry && animated != wasAnimated)
        {
            const float k = animated ? s->massScale : 1.0f / s->massScale;
            qBodySetMass(b, b->geometry->mass * k, true);
        }
        if (animated && s->massScale != 1.0f)
            b->flags |= MdMassScaled;
        qBodyChangeFlags(b, BodyFrozen, animated ? uint32_t(BodyFrozen) : 0u);
        // Collide group bit 0x1 is set for driven bodies and cleared again only for dynamic ones.
        if (animated)
            b->collideGroup |= 0x1u;
        else if (b->flags & BodyDynamic)
            b->collideGroup &= ~0x1u;
        MdSetNodePhysicsBit(s, b);
        if (sortNodes)
            MdMoveUnder(s, b, animated);
        if (b->world)
            qSimulationSortBody(b->world, b);
        qBodyWakeUp(b);
    }
    // Extra nodes left without children are taken out of the collision world.
    for (int i = 1; sortNodes && i < 3; ++i)
        if (qCollisionNodeWorld(s->nodes[i]) && !qCollisionNodeValid(qCollisionNodeRef(s->nodes[i], NodeChildList)))
            qCollisionNodeRemoveFromWorld(s->world->collisionWorld, s->nodes[i]);
    qSimSystemPoseFromLinks(s, 1, 0, 1, 1);
    // A reset recomputes the limits and turns them off. Types 2 to 5 recompute and widen them by
    // their present violation.
    if (reset)
        qSimSystemUpdateJointLimits(s, top, true, false);
    else if (type >= 2 && type <= 5)
        qSimSystemUpdateJointLimits(s, top, true, true);
    // The snap uses dt 1 in position mode.
    if (snap)
        qSimSystemSnapJoints(s, top, 1.0f, 0);
    if (s->actor)
        qSimSystemUpdateActor(s, nullptr);
    // The joint block is rebuilt last, after the joints' flags and limits have changed.
    if (s->jointBlock)
        qSimSystemSolverRebuild(s->jointBlock);
}
