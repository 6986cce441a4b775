// Simulation systems: creation, linking into a world, pose operations, sleep, scaling and destruction.
#include "physics/dynamics/qSimSystem.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimParticle.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyController.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qBodyLinkModelNodes.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJointRows.h"
#include "physics/dynamics/qFluid.h"
#include "physics/dynamics/qSimParticleCollide.h"
#include "physics/dynamics/qSimSystemHelpers.h"
#include "physics/dynamics/qSimSystemJoints.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationContacts.h"
#include "physics/dynamics/qSimulationJoints.h"
#include "physics/dynamics/qSimulationWorld.h"
#include "physics/dynamics/qWater.h"

#include <cstring>

// Copied into each new system's type by qSimSystemInit; type 6 is treated apart in SsAddParts and
// the pose setters.
int32_t SimSystemDefaultType = 6;

namespace
{
// Zero vector with w 1, used both as a point and as a zero velocity, acceleration or force.
constexpr Vec4 kSsRest = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kSsIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr uint32_t kSsBodyReference = 0x200000; // the system's reference body
constexpr uint32_t kSsLinkReference = 0x1;      // link flag of the reference body
// OR'd into the interaction mask of the one body made for particle and fluid systems.
constexpr uint32_t kSsSystemBodyBits = 0x20000000;
// A joint with any of these bits is added to the world by SsAddParts.
constexpr uint32_t kSsJointInWorld = 0x100101;

// Rounds up to a multiple of 16: 1 and 16 give 16, 17 gives 32.
size_t SsRound16(size_t n)
{
    return (n + 15) & ~size_t(15);
}

void SsFail(const char* what)
{
    qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "Simulation system: %s\n", what);
}

// A copy of the default descriptor, so renaming its category leaves the default unchanged.
AllocDesc SsSimulationDesc()
{
    AllocDesc d = *qkAllocDesc(QK_AD_DEFAULT);
    d.category = "Simulation";
    return d;
}

// The header's own storage is released; bodies and joints are the caller's.
void SsRelease(SimulationSystem* s)
{
    // Node 0 is destroyed before nodes 1 and 2; each only when valid.
    if (qCollisionNodeValid(s->nodes[0]))
        qCollisionNodeDestroy(&s->nodes[0], "SimulationSystem", 0);
    for (int i = 1; i < 3; ++i)
        if (qCollisionNodeValid(s->nodes[i]))
            qCollisionNodeDestroy(&s->nodes[i], "SimulationSystem", 0);
    if (s->extra)
        qkFree(s->extra);
    if (s->pointerBlock)
        qkFree(s->pointerBlock);
    s->extra = s->pointerBlock = nullptr;
    // Caller memory is only marked destroyed; otherwise the record itself is freed and s must not
    // be used afterwards.
    if (s->flags & SimSystemCallerMemory)
        s->flags |= SimSystemDestroyed;
    else
        qkFree(s);
}

// Stopped: no motion, no accumulated force, and the integrated pose as the pose.
void SsStop(SimulationBody* b)
{
    b->force = b->torque = kSsRest;
    b->linearVelocity = b->angularVelocity = kSsRest;
    b->linearAcceleration = b->angularAcceleration = kSsRest;
    b->position = b->predictedPosition;
    b->orientation = b->predictedOrientation;
}

// Linked means a node link with bit 0x2 set and bit 0x10 clear.
bool SsIsLinkedBody(const SimulationBody* b)
{
    return b->nodeLink && (b->nodeLink->flags & 0x12u) == 0x2u;
}

// A null body or link is ignored, so callers may pass a possibly null body.
void SsSetLinkFlag(SimulationBody* b, uint32_t bit, bool on)
{
    if (!b || !b->nodeLink)
        return;
    if (on)
        b->nodeLink->flags |= bit;
    else
        b->nodeLink->flags &= ~bit;
}

// Moves one body by d (woken, stopped with reset, committed, synchronised in a world).
void SsMoveBody(SimulationBody* b, const Vec4& d, bool reset)
{
    // With reset, the pose falls back to the predicted one before d is added, so d applies to the
    // predicted position; the collision commit and sync run only for bodies with geometry and in a
    // world.
    qBodyWakeUp(b);
    if (reset)
        SsStop(b);
    const Vec4 p = qSimAdd3(b->position, d);
    b->position = p;
    if (b->geometry)
        qBodyCommitPosition(b, p, false);
    if (b->world)
        qBodySyncCollision(b->world, b);
}

// Turns one body about c by D.
void SsTurnBody(SimulationBody* b, const Vec4& c, const Quaternion& turn)
{
    // The offset from c is rotated and re-added to c; the orientation becomes orientation x turn,
    // normalised, and both rotation matrices are rebuilt from it.
    Vec4 r;
    qmQuatRotateVector(r, turn, qSimSub3(b->position, c));
    const Vec4 p = {c.x + r.x, c.y + r.y, c.z + r.z, 1.0f};
    b->position = p;
    if (b->geometry)
        qBodyCommitPosition(b, p, false);
    qBodyWakeUp(b);
    Quaternion q;
    qmQuatMultiply(q, b->orientation, turn);
    qmQuatNormalise(q, q);
    b->orientation = q;
    qmQuatToMatrixAndTranspose(b->rotationT, b->rotation, q);
    qBodySetOrientation(b, q);
}

// Members move only with SimSystemFreeBodies, and not when only linked bodies are asked for on a
// type-1 system in a world.
bool SsMovesBodies(const SimulationSystem* s, int onlyLinked)
{
    if (!(s->flags & SimSystemFreeBodies))
        return false;
    return !(onlyLinked && s->type == 1 && s->world);
}

// Node 0 goes under parent, nodes 1 and 2 under node 0 only when both exist, and each member under
// node 2 if linked or node 1 if not, else under node 0.
void SsAddParts(SimulationWorld* w, SimulationSystem* s, const CollisionNodeHandle& parent)
{
    qCollisionNodeAddToWorld(w->collisionWorld, s->nodes[0], parent, true);
    qCollisionNodeState(s->nodes[0]) &= ~0x4000u;
    const bool extraNodes = qCollisionNodeValid(s->nodes[1]) && qCollisionNodeValid(s->nodes[2]);
    if (extraNodes)
    {
        qCollisionNodeAddToWorld(w->collisionWorld, s->nodes[1], s->nodes[0], true);
        qCollisionNodeAddToWorld(w->collisionWorld, s->nodes[2], s->nodes[0], true);
    }
    // The reference body is the root when the system is root-driven with a root, else the first
    // member; the mark is kept both in the body flags and its link flags, and the first member
    // loses it when the root takes it.
    SimulationBody* first = s->bodyCount > 0 ? s->bodies[0] : nullptr;
    if ((s->flags & SimSystemRootDriven) && s->rootBody)
    {
        SimulationBody* root = s->rootBody;
        qCollisionNodeState(qBodyNode(root)) |= 0x100u;
        root->flags |= kSsBodyReference;
        if (first)
            first->flags &= ~kSsBodyReference;
        SsSetLinkFlag(root, kSsLinkReference, true);
        SsSetLinkFlag(first, kSsLinkReference, false);
        qSimulationLinkBody(w, root, qCollisionNodeInvalid());
        s->firstBody = root;
    }
    else if (first)
    {
        first->flags |= kSsBodyReference;
        SsSetLinkFlag(first, kSsLinkReference, true);
        s->firstBody = first;
    }
    for (int32_t i = 0; i < s->bodyCount; ++i)
    {
        SimulationBody* b = s->bodies[i];
        if (!b)
            continue;
        CollisionNodeHandle under = s->nodes[0];
        if (extraNodes)
            under = SsIsLinkedBody(b) ? s->nodes[2] : s->nodes[1];
        qSimulationLinkBody(w, b, under);
    }
    // An extra node that got no child is taken back out of the world.
    for (int i = 1; extraNodes && i < 3; ++i)
        if (!qCollisionNodeValid(qCollisionNodeRef(s->nodes[i], NodeChildList)))
            qCollisionNodeRemoveFromWorld(w->collisionWorld, s->nodes[i]);
    // Joints are added only after every body is linked.
    for (int32_t i = 0; i < s->jointCount; ++i)
        if (JointRow* j = s->joints[i]; j && (j->flags & kSsJointInWorld))
            qSimulationAddJoint(w, j, j->priority);
    // A type-6 ragdoll in detail mode keeps its joints out of the world unless asked to keep them.
    if (s->type == 6 && (s->flags & 0x1000u) && !(s->flags & 0x10000u))
        for (int32_t i = 0; i < s->jointCount; ++i)
            if (JointRow* j = s->joints[i]; j && j->world == w)
                qSimulationRemoveJoint(w, j);
}

// Joints go first, then bodies, then nodes, each only if it is in w.
void SsRemoveParts(SimulationWorld* w, SimulationSystem* s)
{
    for (int32_t i = 0; i < s->jointCount; ++i)
        if (JointRow* j = s->joints[i]; j && j->world == w)
            qSimulationRemoveJoint(w, j);
    for (int32_t i = 0; i < s->bodyCount; ++i)
        if (SimulationBody* b = s->bodies[i]; b && b->world == w)
            qSimulationRemoveBody(w, b);
    for (int i = 0; i < 3; ++i)
        if (qCollisionNodeValid(s->nodes[i]) && qCollisionNodeWorld(s->nodes[i]))
            qCollisionNodeRemoveFromWorld(w->collisionWorld, s->nodes[i]);
}

void SsUnlink(SimulationWorld* w, SimulationSystem* s)
{
    // A system not in the list is left out of the count.
    if (s->listNext)
    {
        s->listNext->listPrev = s->listPrev;
        s->listPrev->listNext = s->listNext;
        w->systemCount -= 1;
    }
    s->listNext = s->listPrev = nullptr;
    // The root is removed even without free bodies; members and nodes only with them.
    if ((s->flags & SimSystemRootDriven) && s->rootBody && s->rootBody->world == w)
        qSimulationRemoveBody(w, s->rootBody);
    if (s->flags & SimSystemFreeBodies)
        SsRemoveParts(w, s);
    s->world = nullptr;
}

// The one body of a particle system or a body of fluid, from a private copy of the shape.
SimulationBody* SsMakeBody(int shapeType, const void* shapeData, float mass, uint32_t flags, int material,
                           uint32_t userData)
{
    // The shape is copied privately; if no body can be made, the geometry is destroyed here.
    CollisionGeometry* g = qCollisionGeometryInitCopy(nullptr, shapeType, shapeData, mass, 0,
                                                      GeometryOwnsData | GeometryPrivateCopy, nullptr);
    if (!g)
        return nullptr;
    SimulationBody* b =
        qBodyCreateRecord(nullptr, g, nullptr, nullptr, flags, material, int32_t(userData), nullptr);
    if (!b)
        qCollisionGeometryDestroy(g);
    return b;
}

// Fluid systems' destroy callback: the surface body is not a member, so it is destroyed only here.
void SsDestroyPlaneBody(SimulationSystem* s)
{
    if (s->surfaceBody)
        qBodyDestroy(s->surfaceBody);
    s->surfaceBody = nullptr;
}

// Pose vetoes of fluid systems: a zero return from the water setter stops the system pose change.
int SsPlaneMove(SimulationSystem* s, const Vec4& p)
{
    return qWaterSetPosition(s, p);
}

int SsPlaneTurn(SimulationSystem* s, const Quaternion& q)
{
    return qWaterSetOrientation(s, q);
}
} // namespace

SimulationSystem* qSimSystemInit(SimulationSystem* system, int32_t kind, int32_t extraSize, int32_t bodies,
                                 int32_t joints, int32_t controllers, uint32_t flags, const AllocDesc* desc)
{
    // Negative counts or counts above SimSystemMaxMembers fail before any allocation.
    if (extraSize < 0 || bodies < 0 || joints < 0 || controllers < 0 || bodies > SimSystemMaxMembers ||
        joints > SimSystemMaxMembers || controllers > SimSystemMaxMembers)
    {
        SsFail("bad counts");
        return nullptr;
    }
    const AllocDesc simulation = SsSimulationDesc();
    if (!desc)
        desc = &simulation;
    SimulationSystem* s = system;
    if (!s)
    {
        s = static_cast<SimulationSystem*>(qkAllocate(sizeof(SimulationSystem), desc, QK_KIND_RAW,
                                                      alignof(SimulationSystem), "SimulationSystem", 0));
        if (!s)
        {
            SsFail("no memory for the record");
            return nullptr;
        }
    }
    // The whole record is zeroed even in caller memory; the SimSystemCallerMemory flag then tells
    // SsRelease not to free it.
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->flags = (system ? SimSystemCallerMemory : 0u) | flags;
    for (CollisionNodeHandle& n : s->nodes)
        n = qCollisionNodeInvalid();
    // One block holds all three pointer arrays: 2 bodies, 1 joint and 3 controllers give 6 slots,
    // with joints at slot 2 and generators at 3. With no members all three stay null.
    const int32_t members = bodies + joints + controllers;
    if (members > 0)
    {
        s->pointerBlock = qkAllocate(sizeof(void*) * size_t(members), desc, QK_KIND_RAW, alignof(void*),
                                     "SimulationSystem", 0);
        if (!s->pointerBlock)
        {
            SsFail("no memory for the member pointers");
            // Each failure releases what was allocated so far, the record too unless it is the
            // caller's.
            SsRelease(s);
            return nullptr;
        }
        std::memset(s->pointerBlock, 0, sizeof(void*) * size_t(members));
        void** p = static_cast<void**>(s->pointerBlock);
        s->bodies = reinterpret_cast<SimulationBody**>(p);
        s->joints = reinterpret_cast<JointRow**>(p + bodies);
        s->generators = reinterpret_cast<SimulationForceGenerator**>(p + bodies + joints);
    }
    s->kind = kind;
    s->bodyCount = bodies;
    s->jointCount = joints;
    s->generatorCount = controllers;
    // The extra block is rounded to 16 bytes, 16-aligned and zeroed.
    if (extraSize > 0)
    {
        s->extra = qkAllocate(SsRound16(size_t(extraSize)), desc, QK_KIND_RAW, 16, "SimulationSystem", 0);
        if (!s->extra)
        {
            SsFail("no memory for the extra block");
            SsRelease(s);
            return nullptr;
        }
        std::memset(s->extra, 0, SsRound16(size_t(extraSize)));
    }
    s->bounds.min = s->bounds.max = kSsRest;
    s->position = s->bodyOffset = kSsRest;
    s->followOffset = kSsRest;
    s->followRotation = s->bodyOrientation = kSsIdentity;
    s->bodyDriveFactor = -1.0f;
    s->massScale = s->sizeScale = s->driveStrength = 1.0f;
    s->type = SimSystemDefaultType;
    // The node carries no owner: the contact, ray and box walks read every node owner as a body, and open
    // an ownerless node to its children.
    if (!qCollisionNodeCreate(&s->nodes[0], 0x1041, nullptr, reinterpret_cast<CollisionBox*>(&s->bounds),
                              "SimulationSystem", 0))
    {
        SsFail("no collision node");
        SsRelease(s);
        return nullptr;
    }
    qCollisionNodeCategories(s->nodes[0]) |= 0x8u;
    qCollisionNodeExcludes(s->nodes[0]) |= 0x8u;
    return s;
}

SimulationSystem* qSimSystemCreate(SimulationSystem* system, int32_t P, int material, float particleMass,
                                   int shapeType, const void* shapeData, uint32_t particleFlags,
                                   uint32_t userData, int32_t L, int32_t Q)
{
    const bool links = (particleFlags & ParticleSystemLinks) != 0;
    if (P < 0 || P > SimSystemMaxParticles || L < 0 || L > SimSystemMaxCandidates || Q < 0 ||
        Q > SimSystemMaxLinks || !(particleMass > 0.0f))
    {
        SsFail("bad particle system counts");
        return nullptr;
    }
    // Without links no link storage is made; with links, 0 means 8 per particle, so P 100 gives
    // 800.
    if (!links)
        Q = 0;
    else if (Q == 0)
        Q = 8 * P;
    // Each part is rounded to 16 so each starts 16-aligned: 3 lifetimes of 4 bytes take 16.
    const size_t particlesBytes = SsRound16(sizeof(SimParticle) * size_t(P));
    const size_t candidatesBytes = SsRound16(sizeof(ShapeTriangleData) * size_t(L));
    const size_t boundsBytes = SsRound16(sizeof(ShapeBoxData) * size_t(L));
    const size_t lifetimesBytes = SsRound16(sizeof(float) * size_t(P));
    const size_t linksBytes = SsRound16(sizeof(SimParticleLink) * size_t(Q));
    const size_t extra = particlesBytes + candidatesBytes + boundsBytes + lifetimesBytes + linksBytes;
    SimulationSystem* s =
        qSimSystemInit(system, SimKindParticles, int32_t(extra), 1, 0, 0, SimSystemFreeBodies, nullptr);
    if (!s)
        return nullptr;
    auto* base = static_cast<unsigned char*>(s->extra);
    s->particles = reinterpret_cast<SimParticle*>(base);
    s->meshCandidates = reinterpret_cast<ShapeTriangleData*>(base + particlesBytes);
    s->meshCandidateBounds = reinterpret_cast<ShapeBoxData*>(base + particlesBytes + candidatesBytes);
    s->lifetimes = reinterpret_cast<float*>(base + particlesBytes + candidatesBytes + boundsBytes);
    // Links sit last in the block; without them links stays null and the link pass returns at
    // once.
    s->links = links ? reinterpret_cast<SimParticleLink*>(base + extra - linksBytes) : nullptr;
    s->particleFlags = particleFlags;
    s->particleCapacity = P;
    s->meshCandidateCapacity = L;
    s->linkCapacity = Q;
    s->linkPasses = 2;
    // -1 means no link in use.
    s->lastLink = -1;
    s->gravityFactor = 1.0f;
    s->particleMass = particleMass;
    s->particleRadius = 1.0f;
    s->linkDamping = 1.0f;
    s->deformationLimit = 0.1f;
    s->particleRotation = kSsIdentity;
    s->particleFactor = 1.0f;
    s->userData = userData;
    SimulationBody* body = SsMakeBody(shapeType, shapeData, 1.0f, 0x22200C01u, material, userData);
    if (!body)
    {
        SsFail("no particle system body");
        SsRelease(s);
        return nullptr;
    }
    body->contactFilter = qSimParticleContactFilter;
    body->system = s;
    body->interactionMask |= kSsSystemBodyBits;
    s->bodies[0] = s->firstBody = body;
    // Lifetimes are zeroed with the extra block, so every slot starts free and at the body's
    // position.
    for (int32_t i = 0; i < P; ++i)
    {
        SimParticle& p = s->particles[i];
        p.prevPosition = p.position = {body->position.x, body->position.y, body->position.z, 1.0f};
        p.particleFlags = ParticleAtRest;
    }
    return s;
}

// Two bodies: the volume is member 0, while the plane surface is held only in surfaceBody and
// freed by its destroy callback.
SimulationSystem* qSimSystemCreatePlaneBody(SimulationSystem* system, int shapeType, const void* shapeData,
                                            float level, float levelFactor, float density, float linearDrag,
                                            float quadraticDrag, uint32_t planeFlags, uint32_t userData)
{
    SimulationSystem* s = qSimSystemInit(system, SimKindFluid, 0, 1, 0, 0, SimSystemFreeBodies, nullptr);
    if (!s)
        return nullptr;
    s->userData = userData;
    SimulationBody* volume = SsMakeBody(shapeType, shapeData, 0.0f, 0x22200000u, 5, userData);
    const ShapePlaneData plane = {0.0f, 1.0f, 0.0f, 1.0f};
    SimulationBody* surface =
        volume ? SsMakeBody(ShapePlane, &plane, 0.0f, 0x22000000u, 5, userData) : nullptr;
    // surface is null when either body failed; a made volume is destroyed here.
    if (!surface)
    {
        if (volume)
            qBodyDestroy(volume);
        SsFail("no fluid bodies");
        SsRelease(s);
        return nullptr;
    }
    volume->contactFilter = qFluidContactFilter;
    volume->system = s;
    volume->interactionMask |= kSsSystemBodyBits;
    s->bodies[0] = s->firstBody = volume;
    s->waterPosition = kSsRest;
    s->waterOrientation = kSsIdentity;
    s->waterFlags = planeFlags;
    s->density = density;
    s->linearDrag = linearDrag;
    s->quadraticDrag = quadraticDrag;
    s->waterArea = levelFactor;
    // levelFactor 4 and level 2.5 give a volume of 10.
    s->waterVolume = levelFactor * level;
    s->addedVolume = 0.0f;
    s->surfaceHeight = level;
    s->surfaceBody = surface;
    qWaterSetDepth(s, level);
    s->moveVeto = SsPlaneMove;
    s->transformVeto = SsPlaneTurn;
    s->destroyCallback = SsDestroyPlaneBody;
    return s;
}

void qSimulationAddSystem(SimulationWorld* w, SimulationSystem* s, const CollisionNodeHandle& parent)
{
    // A system already in a world is ignored.
    if (!w || !s || s->world)
        return;
    // Appended before head, at the tail of the world's circular list; systemList must be set.
    SimulationSystem* head = w->systemList;
    s->listPrev = head->listPrev;
    s->listNext = head;
    head->listPrev->listNext = s;
    head->listPrev = s;
    w->systemCount += 1;
    // The root's 0x100 link flag is set only for a root-driven type-1 system, else cleared.
    if (s->rootBody)
        SsSetLinkFlag(s->rootBody, 0x100, (s->flags & SimSystemRootDriven) && s->type == 1);
    // A root-driven system without free bodies links only its root, under parent, and copies the
    // root's bounds.
    if ((s->flags & SimSystemFreeBodies) || !(s->flags & SimSystemRootDriven))
        SsAddParts(w, s, parent);
    else if (SimulationBody* root = s->rootBody)
    {
        root->flags |= kSsBodyReference;
        qCollisionNodeState(qBodyNode(root)) &= ~0x4100u;
        SsSetLinkFlag(root, kSsLinkReference, true);
        if (s->bodyCount > 0)
            SsSetLinkFlag(s->bodies[0], kSsLinkReference, false);
        qSimulationLinkBody(w, root, parent);
        s->firstBody = root;
        s->bounds.min = root->bounds->min;
        s->bounds.max = root->bounds->max;
    }
    // Set last, so SsAddParts sees the system out of a world.
    s->world = w;
}

void qSimulationRemoveSystem(SimulationWorld* w, SimulationSystem* s)
{
    // Only removes a system from the world it is in.
    if (!w || !s || s->world != w)
        return;
    SsUnlink(w, s);
}

// The model follows its system: its world transform is rebuilt once it has a model to rebuild from.
static void SsRefreshActor(ActorInstance* a)
{
    if (a->model)
        qActorUpdateTransform(a, 1);
}

// Returns 0 only on a veto. The delta is taken from the current system position, and the root
// always moves by it.
int qSimSystemSetPosition(SimulationSystem* s, const Vec4& p, int reset, int onlyLinked)
{
    if (s->type == 6)
        onlyLinked = 0;
    if (s->moveVeto && s->moveVeto(s, p) == 0)
        return 0;
    Vec4 current;
    qSimSystemGetPosition(s, current, 0);
    const Vec4 d = {p.x - current.x, p.y - current.y, p.z - current.z, 0.0f};
    if (SsMovesBodies(s, onlyLinked))
        for (int32_t i = 0; i < s->bodyCount; ++i)
            if (SimulationBody* b = s->bodies[i]; b && (!onlyLinked || SsIsLinkedBody(b)))
                SsMoveBody(b, d, reset != 0);
    if (s->rootBody)
        SsMoveBody(s->rootBody, d, reset != 0);
    // Joints with a missing body have that side's anchor shifted by d, so world anchors follow the
    // system.
    if (!onlyLinked)
        for (int32_t i = 0; i < s->jointCount; ++i)
            if (JointRow* j = s->joints[i]; j && (!j->bodyA || !j->bodyB))
                qJointShiftAnchors(j, j->bodyA ? nullptr : &d, j->bodyB ? nullptr : &d);
    if (ActorInstance* a = s->actor;
        a && (a->position.x != p.x || a->position.y != p.y || a->position.z != p.z))
    {
        a->position = {p.x, p.y, p.z, 1.0f};
        SsRefreshActor(a);
    }
    return 1;
}

// The turn is conj(current) x q, applied about the system position at reference; unlike
// SetPosition, the root turns only when root-driven, and all joints refresh their rows.
int qSimSystemSetTransform(SimulationSystem* s, const Quaternion& q, int onlyLinked, int reference)
{
    if (s->type == 6)
        onlyLinked = 0;
    if (s->transformVeto && s->transformVeto(s, q) == 0)
        return 0;
    Quaternion current, conjugate, turn;
    qSimSystemGetOrientation(s, current);
    conjugate = {-current.x, -current.y, -current.z, current.w};
    qmQuatMultiply(turn, conjugate, q);
    Vec4 c;
    qSimSystemGetPosition(s, c, reference);
    if (SsMovesBodies(s, onlyLinked))
        for (int32_t i = 0; i < s->bodyCount; ++i)
            if (SimulationBody* b = s->bodies[i]; b && (!onlyLinked || SsIsLinkedBody(b)))
                SsTurnBody(b, c, turn);
    if ((s->flags & SimSystemRootDriven) && s->rootBody)
        SsTurnBody(s->rootBody, c, turn);
    for (int32_t i = 0; i < s->jointCount; ++i)
        if (JointRow* j = s->joints[i])
            qJointRefreshRows(qJointFirstRow(j));
    if (ActorInstance* a = s->actor; a && (a->orientation.x != q.x || a->orientation.y != q.y ||
                                           a->orientation.z != q.z || a->orientation.w != q.w))
    {
        a->orientation = q;
        SsRefreshActor(a);
    }
    return 1;
}

// Awake members are put to sleep and chained by sleepNext into a ring: A, B, C give A to B, B to
// C, C to A; a single body gets null. The root sleeps outside the ring.
void qSimSystemSleep(SimulationSystem* s, int group, int force)
{
    SimulationBody* firstAwake = nullptr;
    SimulationBody* lastAwake = nullptr;
    for (int32_t i = 0; i < s->bodyCount; ++i)
    {
        SimulationBody* b = s->bodies[i];
        if (!b || (b->state & BodyAsleep))
            continue;
        qBodySleep(b, true, group != 0, force != 0);
        if (lastAwake)
            lastAwake->sleepNext = b;
        else
            firstAwake = b;
        lastAwake = b;
    }
    if (lastAwake)
        lastAwake->sleepNext = lastAwake == firstAwake ? nullptr : firstAwake;
    if (s->rootBody)
        qBodySleep(s->rootBody, false, group != 0, force != 0);
}

void qSimSystemSetScale(SimulationSystem* s, float scale)
{
    // Scales below 1e-7 and the current scale are ignored.
    if (scale == s->sizeScale || scale < 1e-7f)
        return;
    // Bodies scale by the ratio about the system position: 2 to 3 gives 1.5, so a body 2 units
    // from c ends 3 away.
    const float r = scale / s->sizeScale;
    s->sizeScale = scale;
    // Set for any scale other than 1, never cleared here.
    if (scale != 1.0f)
        s->flags |= SimSystemScaled;
    Vec4 c;
    qSimSystemGetPosition(s, c, 0);
    auto scaleBody = [&](SimulationBody* b)
    {
        qBodyScaleShape(b, r);
        qBodyWakeUp(b);
        // The pose is reset to the predicted one before scaling.
        SsStop(b);
        const Vec4 p = {c.x + r * (b->position.x - c.x), c.y + r * (b->position.y - c.y),
                        c.z + r * (b->position.z - c.z), 1.0f};
        b->position = p;
        qBodyCommitPosition(b, p, false);
    };
    for (int32_t i = 0; i < s->bodyCount; ++i)
        if (s->bodies[i])
            scaleBody(s->bodies[i]);
    if (s->rootBody)
        scaleBody(s->rootBody);
    for (int32_t i = 0; i < s->jointCount; ++i)
        if (s->joints[i])
            qJointScaleRows(s->joints[i], r);
    for (int32_t i = 0; s->generators && i < s->generatorCount; ++i)
        qBodyControllerScale(s->generators[i], r);
    // These two scale about the origin, not about c.
    s->bodyOffset = {s->bodyOffset.x * r, s->bodyOffset.y * r, s->bodyOffset.z * r, 1.0f};
    s->position = {s->position.x * r, s->position.y * r, s->position.z * r, 1.0f};
    // Rebuilt after every body, joint and controller is scaled.
    if (s->jointBlock)
        qSimSystemSolverRebuild(s->jointBlock);
}

void qSimSystemSetMassScale(SimulationSystem* s, float scale)
{
    // Equal scales or a current scale of zero are ignored.
    if (scale == s->massScale || !(s->massScale != 0.0f))
        return;
    const float f = scale / s->massScale;
    s->massScale = scale;
    // Only linked bodies with geometry change; mass is set to the ratio times geometry mass, so
    // going from 1 to 2 turns a geometry mass of 3 into 6.
    for (int32_t i = 0; i < s->bodyCount; ++i)
        if (SimulationBody* b = s->bodies[i]; b && SsIsLinkedBody(b) && b->geometry)
        {
            // Bit 0x100000 is cleared for the call and always set afterwards.
            b->flags &= ~0x100000u;
            qBodySetMass(b, f * b->geometry->mass, true);
            b->flags |= 0x100000u;
        }
    if (s->jointBlock)
        qSimSystemSolverRebuild(s->jointBlock);
}

void qSimSystemDestroy(SimulationSystem* s)
{
    if (!s)
        return;
    // Left out of the world first, then the destroy callback, joint solver, controllers, joints,
    // members and root are released in that order.
    if (s->world)
        SsUnlink(s->world, s);
    if (s->destroyCallback)
        s->destroyCallback(s);
    qSimSystemReleaseJointSolver(s);
    for (int32_t i = 0; s->generators && i < s->generatorCount; ++i)
    {
        qBodyControllerDestroy(s->generators[i]);
        s->generators[i] = nullptr;
    }
    for (int32_t i = 0; i < s->jointCount; ++i)
        if (s->joints[i])
            qJointDestroy(s->joints[i]);
    for (int32_t i = 0; i < s->bodyCount; ++i)
        if (SimulationBody* b = s->bodies[i])
        {
            // Each member's link is marked 0x2 and its system pointer cleared before release.
            if (b->nodeLink)
                b->nodeLink->flags |= 0x2u;
            b->system = nullptr;
            qBodyReleaseNodeLink(b);
            qBodyDestroy(b);
            s->bodies[i] = nullptr;
        }
    if (s->rootBody)
    {
        s->rootBody->system = nullptr;
        qBodyReleaseNodeLink(s->rootBody);
        qBodyDestroy(s->rootBody);
        s->rootBody = nullptr;
    }
    s->firstBody = nullptr;
    // Frees the record unless it is the caller's.
    SsRelease(s);
}
