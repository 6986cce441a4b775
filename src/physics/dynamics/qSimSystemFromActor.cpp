// Rag dolls from an animated model: the system header, its bodies at the model's nodes, joints, controllers and
// joint limits from a checked description, then the system placed where the model stands.
#include "physics/dynamics/qSimSystemFromActor.h"

#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationData.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qJointRows.h"
#include "physics/dynamics/qSimSystem.h"
#include "physics/dynamics/qSimSystemJoints.h"
#include "physics/dynamics/qSimSystemModes.h"

#include <cmath>
#include <cstdint>

namespace
{
// Builds a rag-doll simulation system from a checked description and an optional actor.
// qSimSystemCreateFromActor parks the actor at the origin through FaActorPlacement and reads the
// counts. It initialises the system, builds bodies, links them to nodes, aligns them, and builds
// joints and controllers. It writes node records, records the first body's offset from its node
// and applies flags, then moves and turns the system to where the actor stood before restoring the
// actor. qSimSystemCreateFromDescription maps the description type to a kind with per-kind set-up;
// qSimSystemSetBodySphere swaps one body's shape; FaHook routes the world hook to the creator.
constexpr uint32_t FaRootDriven = 0x100, FaFreeBodies = 0x200, FaMidwayBodies = 0x100000;
constexpr uint32_t FaDragOn = 0x2;

// Body flags the system flags give every body: dynamic, plus no collision, 0x10 and 0x8 by the low bits.
uint32_t FaBodyFlags(uint32_t systemFlags)
{
    uint32_t f = BodyDynamic;
    if (systemFlags & 0x2u)
        f |= BodyNoCollision;
    if (systemFlags & 0x8u)
        f |= 0x10u;
    if (systemFlags & 0x1u)
        f |= 0x8u;
    return f;
}

// The actor stands at the origin, unturned, while its nodes place the bodies.
struct FaActorPlacement
{
    ActorInstance* actor = nullptr;
    Vec4 position{0, 0, 0, 1};
    Quaternion orientation{0, 0, 0, 1};

    // Saves and zeroes the actor's placement, then refreshes its transforms only when
    // qActorFindEarliestAnim succeeds for its model, so node matrices are in the actor's own
    // frame.
    explicit FaActorPlacement(ActorInstance* a) : actor(a)
    {
        if (!actor)
            return;
        position = actor->position;
        orientation = actor->orientation;
        actor->position = {0, 0, 0, 1};
        actor->orientation = {0, 0, 0, 1};
        int32_t start = 0;
        if (actor->model && qActorFindEarliestAnim(actor->model, &start))
            qActorUpdateTransform(actor, 1);
    }
    // Restore clears actor after putting the placement back, so the destructor after an explicit
    // Restore does nothing, and every early return of the creator restores through the destructor.
    void Restore()
    {
        if (!actor)
            return;
        actor->position = position;
        actor->orientation = orientation;
        if (actor->model)
            qActorUpdateTransform(actor, 1);
        actor = nullptr;
    }
    ~FaActorPlacement() { Restore(); }
};

// The node's position and unscaled rotation in the actor's frame.
void FaNodePose(const NodeInstance* node, Vec4& position, Quaternion& rotation)
{
    // The translation is read from the fourth row, matching row-vector matrices.
    position = {node->world.m[3][0], node->world.m[3][1], node->world.m[3][2], 1.0f};
    Matrix44 m = node->world;
    // Each basis row is divided by its length to strip scale before conversion, e.g. a row (2,0,0)
    // becomes (1,0,0); zero-length rows are left as they are.
    for (int r = 0; r < 3; ++r)
    {
        const float l = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        if (l > 0.0f)
            for (int c = 0; c < 3; ++c)
                m.m[r][c] /= l;
    }
    Quaternion q;
    qmMatToQuat(q, m);
    qmQuatNormalise(rotation, q);
}

// Adapts the hook's untyped arguments: the description is read as a SimDataView and only the low
// 32 bits of the user pointer are kept.
SimulationSystem* FaHook(int recordSize, uint32_t flags, SimulationSystem* system, int kind, const void* description,
                         float massScale, ActorInstance* actor, int defaultMaterial, void* userData, float sizeScale)
{
    return qSimSystemCreateFromActor(recordSize, flags, system, kind, static_cast<const SimDataView*>(description),
                                     massScale, actor, defaultMaterial,
                                     uint32_t(reinterpret_cast<uintptr_t>(userData)), sizeScale);
}
} // namespace

// Types 0 and 2 give kind 1, type 1 gives kind 2, type 3 gives kind 4, and any other value,
// negatives included, gives 0.
int32_t qRagdollKindOf(int32_t type)
{
    switch (type)
    {
    case RagdollPlain:
    case RagdollPlainToo:
        return 1;
    case RagdollSoft:
        return 2;
    case RagdollModel:
        return 4;
    default:
        return 0;
    }
}

SimulationSystem* qSimSystemCreateFromActor(int32_t recordSize, uint32_t flags, SimulationSystem* system,
                                            int32_t kind, const SimDataView* d, float massScale,
                                            ActorInstance* actor, int defaultMaterial, uint32_t userData,
                                            float sizeScale)
{
    (void)recordSize; // one native record serves every kind
    if (!d || !d->base)
    {
        qkLog("qSimSystemCreateFromActor: ERROR - no checked description\n");
        return nullptr;
    }
    // A non-finite or non-positive mass scale falls back to 1.
    if (!std::isfinite(massScale) || massScale <= 0.0f)
        massScale = 1.0f;
    // From here until Restore the actor stands at the origin.
    FaActorPlacement placement(actor);
    const uint32_t descriptionFlags = qSimDataU32(*d, SimDataFlagsAt);
    const bool hasRoot = (descriptionFlags & SimDataHasRoot) != 0;
    const int32_t records = qSimDataI32(*d, SimDataBodyCountAt);
    // A root record is not counted among the bodies: 5 records with a root give 4 bodies.
    const int32_t bodies = records - (hasRoot && records > 0 ? 1 : 0);
    if (bodies <= 0)
    {
        // A description holding only a root builds a root-driven system with no bodies.
        if (hasRoot && records > 0)
            flags = (flags & ~FaFreeBodies) | FaRootDriven;
        else
        {
            qSimSystemApplyNodeRecords(*d, actor);
            qkLog("qSimSystemCreateFromActor: a description without bodies builds no system\n");
            return nullptr;
        }
    }
    // Bodies get the 0x100000 system flag unless the description sets SimDataNoFollow.
    if (!(descriptionFlags & SimDataNoFollow))
        flags |= FaMidwayBodies;
    const int32_t joints = qSimDataI32(*d, SimDataJointCountAt);
    const int32_t controllers = qSimDataI32(*d, SimDataGeneratorCountAt);
    SimulationSystem* s = qSimSystemInit(system, kind, 0, bodies > 0 ? bodies : 0, joints, controllers, flags,
                                         nullptr);
    if (!s)
        return nullptr;
    s->actor = actor;
    s->userData = userData;
    SimDataBuildArgs args;
    args.massScale = massScale;
    args.defaultMaterial = defaultMaterial;
    args.bodyFlags = FaBodyFlags(flags);
    args.actor = actor;
    qSimDataBuildBodies(s, *d, args);
    if (SimulationBody* root = s->rootBody)
        root->flags = (root->flags & ~0x2000100u) | 0x8u;
    // Success needs a root or at least one built body slot; null slots in the body array are
    // allowed.
    bool built = s->rootBody != nullptr;
    for (int32_t i = 0; i < s->bodyCount; ++i)
        built = built || s->bodies[i] != nullptr;
    if (!built)
    {
        qkLog("qSimSystemCreateFromActor: ERROR - the description builds no body\n");
        qSimSystemDestroy(s);
        return nullptr;
    }
    // Without an actor no body gets a node link, so the pose pass in qSimSystemSetFlags places
    // none.
    if (actor)
        qSimDataLinkBodies(s, *d, args);
    qSimDataAlignBodies(s, *d);
    qSimDataBuildJoints(s, *d, args);
    qSimDataBuildGenerators(s, *d, args);
    qSimSystemApplyNodeRecords(*d, actor);
    // bodyOffset is the first body minus its node, both in the actor's origin frame, e.g. body
    // (0,1.2,0) over node (0,1,0) gives (0,0.2,0); position keeps the node's place for
    // qSimSystemGetPosition.
    if (SimulationBody* first = s->firstBody; first && actor && first->nodeLink && first->nodeLink->node)
    {
        Vec4 nodePosition;
        Quaternion nodeRotation;
        FaNodePose(first->nodeLink->node, nodePosition, nodeRotation);
        const Vec4 reference = first->position;
        s->bodyOffset = {reference.x - nodePosition.x, reference.y - nodePosition.y, reference.z - nodePosition.z,
                         1.0f};
        s->position = nodePosition;
        s->bodyOrientation = nodeRotation;
    }
    // Passing the system's own flags through the full mask settles the modes, registers with the
    // world and places bodies at their nodes.
    qSimSystemSetFlags(s, s->flags, s->flags);
    if (placement.actor)
    {
        // The actor still stands at the origin: moving and turning the system takes it back to where it stood.
        const Vec4 at = placement.position;
        const Quaternion turn = placement.orientation;
        qSimSystemSetPosition(s, at, 1, 0);
        qSimSystemSetTransform(s, turn, 0, 0);
        placement.Restore();
    }
    qSimSystemSetType(s, s->type, nullptr, 1, 0);
    auto keepStart = [](SimulationBody* b) {
        if (b)
        {
            // The start-of-step pose of the root and every body is set to its final placed pose.
            b->stepStartPosition = b->position;
            b->stepStartOrientation = b->orientation;
        }
    };
    keepStart(s->rootBody);
    for (int32_t i = 0; i < s->bodyCount; ++i)
        keepStart(s->bodies[i]);
    qSimDataApplyBodyTypes(s, *d);
    // Only a finite, positive scale other than 1 is applied; other values are ignored.
    if (sizeScale != 1.0f && std::isfinite(sizeScale) && sizeScale > 0.0f)
        qSimSystemSetScale(s, sizeScale);
    return s;
}

SimulationSystem* qSimSystemCreateFromDescription(SimulationSystem* system, const SimDataView* d,
                                                  uint32_t flags, float massScale, ActorInstance* actor,
                                                  int defaultMaterial, uint32_t userData, float sizeScale)
{
    // A missing description gives type -1, which maps to kind 0 and is refused.
    const int32_t type = d && d->base ? qSimDataI32(*d, SimDataKindAt) : -1;
    const int32_t kind = qRagdollKindOf(type);
    if (kind == 0)
    {
        qkLog("qSimSystemCreateFromDescription: ERROR - description type %d builds no system\n", int(type));
        return nullptr;
    }
    // Free bodies are the default when neither mode bit is asked for.
    if (!(flags & (FaRootDriven | FaFreeBodies)))
        flags |= FaFreeBodies;
    if (kind == 4)
        sizeScale = 1.0f;
    SimulationSystem* s = qSimSystemCreateFromActor(int32_t(sizeof(SimulationSystem)), flags, system, kind, d,
                                                    massScale, actor, defaultMaterial, userData, sizeScale);
    if (!s)
        return nullptr;
    s->userData = userData;
    if (kind == 2)
        qSimSystemSetupSoftRagdoll(s);
    else if (kind == 4)
        s->dragSwitch = FaDragOn;
    return s;
}

SimulationBody* qSimSystemSetBodySphere(SimulationSystem* s, int32_t index, float r, float h, const Vec4& position,
                                        int lying, const AllocDesc* desc)
{
    if (!s || !s->bodies || index < 0 || index >= s->bodyCount || !s->bodies[index])
        return nullptr;
    SimulationBody* b = s->bodies[index];
    if (!std::isfinite(r) || !(r > 0.0f) || !std::isfinite(h))
    {
        qkLog("qSimSystemSetBodySphere: ERROR - radius %g or half height %g refused\n", double(r), double(h));
        return nullptr;
    }
    // The new geometry takes the old geometry's mass, or 0 when the body had none.
    const float mass = b->geometry ? b->geometry->mass : 0.0f;
    CollisionGeometry* g = nullptr;
    // A positive half height makes a capsule; zero or negative makes a sphere.
    if (h > 0.0f)
    {
        ShapeOrientedCylinderData capsule{};
        capsule.position = {position.x, position.y, position.z, 1.0f};
        // Exactly these values, as the stored poses expect.
        capsule.orientation = lying ? Quaternion{-0.71f, 0.0f, 0.0f, 0.71f} : Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
        capsule.radius = r;
        capsule.height = h;
        g = qCollisionGeometryInitCopy(nullptr, ShapeOrientedCapsule, &capsule, mass, 0, GeometryOwnsData, desc);
    }
    else
    {
        ShapeSphereData sphere{};
        sphere.centre = {position.x, position.y, position.z, 1.0f};
        sphere.radius = r;
        g = qCollisionGeometryInitCopy(nullptr, ShapeSphere, &sphere, mass, 0, GeometryOwnsData, desc);
    }
    if (!g)
    {
        qkLog("qSimSystemSetBodySphere: ERROR - no geometry for body %d\n", int(index));
        return nullptr;
    }
    // The reference point is read before the swap and handed to qBodySetGeometry, so the body
    // keeps it while its centre of mass may move with the new shape.
    const Vec4 oldCentre = b->position;
    Vec4 reference;
    qBodyGetPosition(b, reference, BodyRefReferencePoint);
    CollisionGeometry* old = b->geometry;
    const bool owned = (b->flags & BodyOwnsGeometry) != 0;
    qBodySetGeometry(b, g, reference);
    // The body owns the new geometry; the old one is destroyed only if the body owned it.
    b->flags |= BodyOwnsGeometry;
    if (old && owned)
        qCollisionGeometryDestroy(old);
    // The anchors are kept from the centre of mass: a moved centre moves them back by as much.
    Vec4 moved = {b->position.x - oldCentre.x, b->position.y - oldCentre.y, b->position.z - oldCentre.z, 0.0f};
    Vec4 local;
    qmMatRotateVector(local, b->rotationT, moved);
    const Vec4 shift = {-local.x, -local.y, -local.z, 0.0f};
    for (int32_t i = 0; s->joints && i < s->jointCount; ++i)
        if (JointRow* j = s->joints[i])
        {
            if (j->bodyA == b || j->bodyB == b)
                qJointShiftAnchors(j, j->bodyA == b ? &shift : nullptr, j->bodyB == b ? &shift : nullptr);
        }
    // The solver block is rebuilt because anchors have changed.
    if (s->jointBlock)
        qSimSystemSolverRebuild(s->jointBlock);
    return b;
}

void qSimSystemFromActorInstall()
{
    // Overwrites any earlier simSystemCreateFromActor entry.
    SimWorldHooks.simSystemCreateFromActor = FaHook;
}
