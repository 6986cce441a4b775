// Body creation, geometry, flags, waking, shape scaling and destruction.
#include "physics/dynamics/qBodyLifecycle.h"

#include "physics/dynamics/qGeometryInstance.h"

#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationForceGenerator.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qSimulationContacts.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <atomic>
#include <cstring>
#include <new>

namespace
{
// Orientation qBodyCreateRecord uses when the caller passes none: a zero vector part and a last
// component of 1.
constexpr Quaternion kBlIdentity = {0.0f, 0.0f, 0.0f, 1.0f};

// The shape types for which qBodySetGeometry sets BodyNoRotation. Every other type leaves that
// flag as it was.
bool BlNoRotationShape(int type)
{
    return type == ShapeCylinder || type == ShapeBox || type == ShapeCapsule || type == ShapeCone;
}

// The shape instance is the body's own unless it is the geometry's data (lists, user shapes).
void BlFreeShape(void* instance, const CollisionGeometry* g)
{
    qGeometryReleaseInstance(g, instance);
}

// Releases the instance against the geometry it was made for, so this must run before b->geometry
// changes. The pointer is cleared so a second call releases nothing twice.
void BlFreeInstance(SimulationBody* b)
{
    BlFreeShape(b->shapeInstance, b->geometry);
    b->shapeInstance = nullptr;
}

// The instance takes the geometry's shape values (types with plain records).
void BlFillInstance(void* instance, const CollisionGeometry* g)
{
    // There is nothing to copy with no instance or no source record. When the instance is the
    // geometry's own data, a copy would land on itself.
    if (!instance || !g->shapeData || instance == g->shapeData)
        return;
    switch (g->shapeType)
    {
    case ShapeCompound: // each child's values; the placement gives the positions
    case ShapeSphereSet:
        qGeometryCopyParams(g, instance);
        return;
    case ShapeNone:
    case ShapeInfinite:
        return;
    // A mesh copies the fixed ShapeMeshDataSize, while the default case copies the size
    // qShapeDataNativeSize gives for the type.
    case ShapeMesh:
        std::memcpy(instance, g->shapeData, ShapeMeshDataSize);
        return;
    default:
        std::memcpy(instance, g->shapeData, qShapeDataNativeSize(g->shapeType));
        return;
    }
}

// The geometry's inverse mass and inverse inertia as a static body sees them.
void BlMakeImmovable(SimulationBody* b)
{
    // This writes into the geometry, which other bodies may share, so all of them see zero inverse
    // mass and inertia afterwards. The body's world inverse inertia is zeroed even without a
    // geometry.
    if (CollisionGeometry* g = b->geometry)
    {
        g->inverseMass = 0.0f;
        std::memset(static_cast<void*>(&g->inverseInertia), 0, sizeof g->inverseInertia);
    }
    std::memset(static_cast<void*>(&b->inverseInertiaWorld), 0, sizeof b->inverseInertiaWorld);
}

// Clears motion and the accumulated force and torque. The pose snaps back to the predicted pose,
// so a body turned static stays where the last prediction put it.
void BlStop(SimulationBody* b)
{
    b->linearVelocity = b->angularVelocity = kSimZeroVector;
    b->linearAcceleration = b->angularAcceleration = kSimZeroVector;
    b->force = b->torque = kSimZeroVector;
    b->position = b->predictedPosition;
    b->orientation = b->predictedOrientation;
}

// A linked body with a real shape and collision has its node in the collision world.
void BlEnterCollisionWorld(SimulationBody* b)
{
    // Returns when there is no world, no valid node, or the node is already in a collision world,
    // so a repeated call never adds it twice. It also returns while collision is off or the body
    // has no shape. The node joins under its current parent.
    const CollisionNodeHandle node = qBodyNode(b);
    if (!b->world || !qCollisionNodeValid(node) || qCollisionNodeWorld(node) ||
        (b->flags & BodyNoCollision) || b->shapeType == ShapeNone)
        return;
    const CollisionNodeHandle parent = qCollisionNodeRef(node, NodeParent);
    qCollisionNodeAddToWorld(b->world->collisionWorld, node, parent, true);
}
} // namespace

SimulationBody* qBodyCreateRecord(void* storage, CollisionGeometry* geometry, const Quaternion* orientation,
                                  const Vec4* position, uint32_t flags, int material, int32_t userData,
                                  const AllocDesc* desc)
{
    // The position's w is forced to 1.
    const Vec4 p = position ? Vec4{position->x, position->y, position->z, 1.0f} : kSimZeroVector;
    const Quaternion q = orientation ? *orientation : kBlIdentity;
    SimulationBody* b;
    CollisionGeometry* own = nullptr;
    // Caller storage is marked with BodyCallerMemory, so qBodyDestroy marks the record instead of
    // freeing it. Here own stays null, so a caller-storage body made without a geometry ends with
    // ShapeNone and BodyNoCollision.
    if (storage)
    {
        b = static_cast<SimulationBody*>(storage);
        flags |= BodyCallerMemory;
    }
    else
    {
        AllocDesc simulation = *qkAllocDesc(QK_AD_DEFAULT);
        simulation.category = "Simulation";
        // Without a geometry, the block holds one empty geometry right after the body.
        // qBodyReleaseGeometry and qBodyDestroy recognise it by the address b + 1 and never
        // destroy it on its own.
        const size_t bytes = sizeof(SimulationBody) + (geometry ? 0 : sizeof(CollisionGeometry));
        void* block = qkAllocate(bytes, desc ? desc : &simulation, QK_KIND_RAW, alignof(SimulationBody),
                                 "SimulationBody", 0);
        if (!block)
            return nullptr;
        b = static_cast<SimulationBody*>(block);
        // Drops a BodyCallerMemory bit the caller may have passed, because this block must be
        // freed with qkFree.
        flags &= ~BodyCallerMemory;
        if (!geometry)
        {
            own = reinterpret_cast<CollisionGeometry*>(b + 1); // behind the body, same allocation
            std::memset(static_cast<void*>(own), 0, sizeof *own);
            qCollisionGeometryInit(own, ShapeNone, nullptr, 0.0f, 0, 0, nullptr);
        }
    }
    // Zeroing the body after initialising own is harmless, because own lies past sizeof *b.
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    // Pairs and contact records are ordered by id, never by address, so runs repeat exactly.
    static std::atomic<int32_t> nextId{1};
    // The relaxed atomic increment still gives each body a distinct id when bodies are created on
    // several threads. The first id is 1.
    b->bodyId = nextId.fetch_add(1, std::memory_order_relaxed);
    // BodyContactFilter is always added to the caller's flags.
    b->flags = flags | BodyContactFilter;
    // The bounds start as the body's own box, made empty until the shape is placed.
    b->bounds = &b->ownBounds;
    qCollisionBoxMakeEmpty(reinterpret_cast<CollisionBox*>(&b->ownBounds));
    CollisionNodeHandle node = qCollisionNodeInvalid();
    // On failure, only self-allocated memory is freed, and any trailing geometry goes with it.
    // Caller storage is left zeroed.
    if (!qCollisionNodeCreate(&node, 0, b, nullptr, "SimulationBody", 0))
    {
        if (!storage)
            qkFree(b);
        return nullptr;
    }
    qBodySetNode(b, node);
    b->orientation = b->restOrientation = b->predictedOrientation = q;
    // The rotation and its transpose must exist before qBodySetGeometry, which turns the
    // geometry's centre by b->rotation.
    qmQuatToMatrixAndTranspose(b->rotationT, b->rotation, q);
    b->materialIndex = uint8_t(material);
    b->tag = userData;
    b->interactionMask = 0xFFFF;
    b->collideMask = 1;
    b->frictionOverride = -1.0f;
    b->gravityScale = 1.0f;
    b->maxAcceleration = -1.0f;
    b->ownGravity = kSimZeroVector;
    b->linearVelocity = b->angularVelocity = kSimZeroVector;
    b->force = b->torque = kSimZeroVector;
    b->linearAcceleration = b->angularAcceleration = kSimZeroVector;
    b->stepDisplacement = kSimZeroVector;
    // Every partner slot starts empty, with index -1.
    for (BodyPartner& partner : b->partners)
        partner = {nullptr, -1};
    // The position p is the reference point; qBodySetGeometry adds the turned centre.
    qBodySetGeometry(b, geometry ? geometry : own, p);
    // With mask all ones and values equal to the current flags, no bit flips. The BodyDynamic
    // branch still runs, though. A non-dynamic body is made immovable and stopped, and gets
    // collideGroup bit 0x1. The Frozen branch and the node's state bits are also brought in line.
    qBodyChangeFlags(b, 0xFFFFFFFF, b->flags);
    b->interactionMask = 0xFFFF;
    return b;
}

void qBodySetGeometry(SimulationBody* b, CollisionGeometry* g, const Vec4& position)
{
    BlFreeInstance(b);
    b->geometry = g;
    // Flags are only set here, never cleared. A null or ShapeNone geometry sets BodyNoCollision
    // directly on the flag word, not through qBodyChangeFlags.
    if (g && g->shapeType != ShapeNone)
    {
        b->shapeType = g->shapeType;
        if (BlNoRotationShape(g->shapeType))
            b->flags |= BodyNoRotation;
        if (g->shapeType != ShapePlane)
            b->flags |= BodyMovingShape;
        b->shapeInstance = qBodyAllocWorldShape(nullptr, g, nullptr);
    }
    else
    {
        b->flags |= BodyNoCollision;
        b->shapeType = ShapeNone;
    }
    // The body position is position plus rotation times centre. With centre (0,1,0), identity
    // rotation and position (2,0,0), it gives (2,1,0,1). qBodyReleaseGeometry reverses this.
    const Vec4 offset = g ? g->centre : kSimZeroVector;
    Vec4 turned;
    qmMatRotateVector(turned, b->rotation, offset);
    b->position = {position.x + turned.x, position.y + turned.y, position.z + turned.z, 1.0f};
    // All four positions match, so the first step sees no displacement.
    b->restPosition = b->predictedPosition = b->previousPosition = b->position;

    const CollisionNodeHandle node = qBodyNode(b);
    if (b->shapeType != ShapeNone)
    {
        // The instance is filled and placed only when it is separate from the geometry's data.
        if (b->shapeInstance && b->shapeInstance != g->shapeData)
        {
            BlFillInstance(b->shapeInstance, g);
            qGeometryPlace(b, b->position, b->orientation);
        }
        qBodyUpdateWorldInertia(b);
        if (qCollisionNodeValid(node))
        {
            // A plane gets an unbounded radius, no box, and its instance attached as the plane.
            // Other shapes get the geometry's radius, and a box only with BodyMovingShape.
            if (b->shapeType == ShapePlane)
            {
                qCollisionNodeRadius(node) = CollisionUnboundedRadius;
                qCollisionNodeAttachBox(node, nullptr);
                qCollisionNodeAttachPlane(node, b->shapeInstance);
            }
            else
            {
                qCollisionNodeRadius(node) = g->boundingRadius;
                qCollisionNodeAttachPlane(node, nullptr);
                if (b->flags & BodyMovingShape)
                    qCollisionNodeAttachBox(node, b->bounds);
            }
            qCollisionNodeSetMotion(node, b->position, b->stepDisplacement, 0.0f);
        }
        BlEnterCollisionWorld(b);
    }
    // A zero-mass geometry cannot stay dynamic, so BodyDynamic is cleared through qBodyChangeFlags
    // to run the static side effects. A static body with positive mass only gets zeroed inverse
    // values, on the shared geometry.
    if (g && g->mass == 0.0f && (b->flags & BodyDynamic))
        qBodyChangeFlags(b, BodyDynamic, 0);
    else if (g && !(b->flags & BodyDynamic) && g->mass > 0.0f)
        BlMakeImmovable(b);
    // Set for every shape but a mesh, and never cleared here.
    if (!(b->shapeType == ShapeMesh))
        b->flags |= BodyNotHierarchyShape;
    if (b->world)
        qSimulationSortBody(b->world, b);
}

// The wake is not forced, so a body the system put to sleep stays asleep.
void qBodyWakeUp(SimulationBody* b)
{
    qBodyWakeBody(b, false);
}

void qBodyChangeFlags(SimulationBody* b, uint32_t mask, uint32_t values)
{
    const uint32_t old = b->flags;
    // For example, old 0b1010, mask 0b0110 and values 0b0100 give 0b1100.
    const uint32_t next = (old & ~mask) | (mask & values);
    const CollisionNodeHandle node = qBodyNode(b);
    // Side effects run only on transitions of masked bits. When collision comes back on, b->flags
    // is cleared early, because BlEnterCollisionWorld reads b->flags, not next.
    if ((mask & BodyNoCollision) && (next & BodyNoCollision) && !(old & BodyNoCollision))
    {
        if (qCollisionNodeValid(node))
            if (CollisionWorld* cw = qCollisionNodeWorld(node))
                qCollisionNodeRemoveFromWorld(cw, node);
        qBodyWakeUp(b);
    }
    else if ((mask & BodyNoCollision) && !(next & BodyNoCollision) && (old & BodyNoCollision))
    {
        b->flags &= ~BodyNoCollision;
        BlEnterCollisionWorld(b);
        qBodyWakeUp(b);
    }
    // When turning dynamic, the flag is set before the world inertia update and the wake, since
    // qBodyWakeBody returns early for non-dynamic bodies. The static branch runs whenever the
    // masked result is static, even if the body already was.
    if (mask & BodyDynamic)
    {
        if ((next & BodyDynamic) && !(old & BodyDynamic))
        {
            if (CollisionGeometry* g = b->geometry; g && g->mass > 0.0f)
            {
                g->inverseMass = 1.0f / g->mass;
                qCollisionGeometrySetInertia(g, g->inertia);
            }
            b->flags |= BodyDynamic;
            qBodyUpdateWorldInertia(b);
            qBodyWakeUp(b);
            b->collideGroup &= ~0x1u;
        }
        else if (!(next & BodyDynamic))
        {
            // Order: zero the inverse values, stop, move the node to the stopped position, clear
            // the flag, then let the world put the body to sleep.
            BlMakeImmovable(b);
            BlStop(b);
            if (qCollisionNodeValid(node))
                qCollisionNodeSetPosition(node, b->position);
            b->collideGroup |= 0x1u;
            b->flags &= ~BodyDynamic;
            qBodyWakeUp(b);
            if (b->world)
                qSimulationBodySleep(b->world, b);
        }
    }
    // Leaving BodyForcesIgnored drops the force and torque gathered meanwhile.
    if ((mask & BodyForcesIgnored) && (old & BodyForcesIgnored) && !(next & BodyForcesIgnored))
        b->force = b->torque = kSimZeroVector;
    // Freezing sets collideGroup bit 0x1. Unfreezing clears it only for a body that stays dynamic.
    if (mask & BodyFrozen)
    {
        if (next & BodyFrozen)
            b->collideGroup |= 0x1u;
        else if (next & BodyDynamic)
            b->collideGroup &= ~0x1u;
    }
    // Overwrites the early writes to b->flags with the full result.
    b->flags = next;
    // Node state bit 0x1 mirrors BodyDynamic and 0x2 mirrors BodySweptTests. The mask 0x7 also
    // clears bit 0x4.
    if (qCollisionNodeValid(node) && (mask & (BodyDynamic | BodySweptTests)))
        qCollisionNodeSetState(node, 0x7,
                               ((next & BodyDynamic) ? 0x1u : 0u) | ((next & BodySweptTests) ? 0x2u : 0u));
    // Toggling BodyNodeLinked re-sorts the body in its world.
    if (b->world && (mask & BodyNodeLinked))
        qSimulationSortBody(b->world, b);
}

void qBodyScaleShape(SimulationBody* b, float f)
{
    CollisionGeometry* g = b->geometry;
    // The geometry is scaled in place, so every body sharing it changes size, not only b.
    if (f == 1.0f || !g)
        return;
    if (g->shapeType != ShapeCompound)
        qShapeScale(g->shapeData, g->shapeType, f);
    else
    {
        // Each child's shape and its place in the compound.
        auto* slots = static_cast<ShapeCompoundPlacement*>(g->shapeData);
        // A null child is skipped but its offset is still scaled. Slots at or past childCapacity
        // keep their offsets.
        for (int i = 0; i < g->childCount && g->children; ++i)
        {
            if (CollisionGeometry* child = g->children[i])
                qShapeScale(child->shapeData, child->shapeType, f);
            if (slots && i < g->childCapacity)
                slots[i].offset = {slots[i].offset.x * f, slots[i].offset.y * f, slots[i].offset.z * f,
                                   slots[i].offset.w};
        }
    }
    g->referencePoint = {g->referencePoint.x * f, g->referencePoint.y * f, g->referencePoint.z * f,
                         g->referencePoint.w};
    g->centre = {g->centre.x * f, g->centre.y * f, g->centre.z * f, g->centre.w};
    // An unbounded radius stays unbounded.
    if (g->boundingRadius < CollisionUnboundedRadius)
        g->boundingRadius *= f;
    // With f = 2, volume grows 8 times, the inertia 4 times, and radius and offsets 2 times. Mass
    // is untouched, so the inverse mass stays.
    g->volume *= f * f * f;
    Matrix44 scaled = g->inertia;
    // Only the upper-left 3x3 of the inertia matrix is scaled.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            scaled.m[i][j] *= f * f;
    qCollisionGeometrySetInertia(g, scaled);
    // A static body gets its inverse values zeroed again after qCollisionGeometrySetInertia.
    if (!(b->flags & BodyDynamic))
        BlMakeImmovable(b);
    else
        qBodyUpdateWorldInertia(b);
    const CollisionNodeHandle node = qBodyNode(b);
    // A plane keeps its unbounded node radius.
    if (qCollisionNodeValid(node) && b->shapeType != ShapePlane)
        qCollisionNodeRadius(node) = g->boundingRadius;
    // The instance takes the new sizes, or the body would touch at its old size.
    qGeometryCopyParams(g, b->shapeInstance);
    qGeometryPlace(b, b->position, b->orientation);
}

void qBodyReleaseGeometry(SimulationBody* b, CollisionGeometry** out)
{
    // Clearing out first means it is null on every early return.
    if (out)
        *out = nullptr;
    CollisionGeometry* g = b->geometry;
    // Only a self-allocated body's trailing geometry counts as its own. That case returns with
    // nothing changed.
    const bool own = g == reinterpret_cast<CollisionGeometry*>(b + 1) && !(b->flags & BodyCallerMemory);
    if (!g || own)
        return;
    // The reference point is position minus the turned centre. For example, position (2,1,0),
    // centre (0,1,0) and identity rotation give (2,0,0,1).
    Vec4 turned;
    qmMatRotateVector(turned, b->rotation, g->centre);
    const Vec4 reference = {b->position.x - turned.x, b->position.y - turned.y, b->position.z - turned.z,
                            1.0f};
    // The body is woken and its contacts released before its node leaves the collision world.
    qBodyWakeUp(b);
    if (b->world)
        qBodyReleaseContacts(b->world, b);
    const CollisionNodeHandle node = qBodyNode(b);
    if (qCollisionNodeValid(node))
        if (CollisionWorld* cw = qCollisionNodeWorld(node))
            qCollisionNodeRemoveFromWorld(cw, node);
    BlFreeInstance(b);
    b->geometry = nullptr;
    // With out, the caller receives the geometry, and it is not destroyed even with
    // BodyOwnsGeometry.
    if (out)
        *out = g;
    else if (b->flags & BodyOwnsGeometry)
        qCollisionGeometryDestroy(g);
    b->shapeType = ShapeNone;
    b->position = b->predictedPosition = b->previousPosition = reference;
}

void qBodyCopySettings(SimulationBody* to, const SimulationBody* from)
{
    to->frictionOverride = from->frictionOverride;
    to->gravityScale = from->gravityScale;
    to->materialIndex = from->materialIndex;
    to->meshContactLimit = from->meshContactLimit;
    to->minMoveSpeed = from->minMoveSpeed;
    to->collideMask = from->collideMask;
    to->collideGroup = from->collideGroup;
    to->wallSnap = from->wallSnap;
    to->floorSnap = from->floorSnap;
    // Flag changes pass through qBodyChangeFlags so their side effects run. Bits outside the mask
    // keep the target's values.
    qBodyChangeFlags(to, 0x070FFFFFu, from->flags);
    // The target keeps its low 16 bits and takes the high 16 bits. For example, 0x0000FFFF and
    // 0xABCD0001 give 0xABCDFFFF.
    to->interactionMask = (to->interactionMask & 0xFFFFu) | (from->interactionMask & 0xFFFF0000u);
}

void qBodyDestroy(SimulationBody* b)
{
    if (!b)
        return;
    // The callback runs first, while world, geometry and node are all still set.
    if (b->destroyCallback)
        b->destroyCallback(b->world, b);
    qBodyWakeUp(b);
    // Its controllers stay with their owners, attached to nothing.
    while (SimulationForceGenerator* k = b->controllers)
    {
        b->controllers = k->next;
        k->body = nullptr;
        k->next = nullptr;
    }
    // The body leaves the world before its instance and geometry go.
    if (b->world)
        qSimulationRemoveBody(b->world, b);
    BlFreeInstance(b);
    CollisionGeometry* g = b->geometry;
    b->geometry = nullptr;
    b->shapeType = ShapeNone;
    // The trailing geometry is freed with the block. In caller memory, the slot at b + 1 never
    // counts as own.
    const bool own = g == reinterpret_cast<CollisionGeometry*>(b + 1) && !(b->flags & BodyCallerMemory);
    if (g && !own && (b->flags & BodyOwnsGeometry))
        qCollisionGeometryDestroy(g);
    // The node is destroyed through a local handle, and the resulting handle is stored back.
    CollisionNodeHandle node = qBodyNode(b);
    qCollisionNodeDestroyNode(&node, "SimulationBody", 0);
    qBodySetNode(b, node);
    // Caller memory keeps the record, marked BodyDestroyed. Otherwise the whole block, with any
    // trailing geometry, is freed.
    if (b->flags & BodyCallerMemory)
        b->state |= BodyDestroyed;
    else
        qkFree(b);
}
