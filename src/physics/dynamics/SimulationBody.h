// A rigid body of a simulation world: pose, motion, accumulators, the links the world keeps it in, and the
// numbers the constraint grouping gives it.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct CollisionGeometry;
struct SimulationWorld;
struct SimulationSystem;
struct SimulationContact;
struct ActorInstance;
struct NodeInstance;
struct SimulationBody;
struct SimulationForceGenerator;

// A body's contact filter and contact callback: (world, this body, other body, contacts, n, isSecond) -> 0
// vetoes. contacts are WorldContact slots at the pair-callback stage and SimulationContact records
// otherwise; isSecond is 1 when this body is the pair's second body.
using SimBodyContactFn = int (*)(SimulationWorld* world, SimulationBody* self, SimulationBody* other,
                                 void* contacts, int n, int isSecond);

// Body flag bits.
enum : uint32_t
{
    BodyDynamic = 0x1,
    BodyNoCollision = 0x2, // the node stays out of the collision world
    BodyNoRotation = 0x100,
    BodySweptTests = 0x200,
    BodyFrozen = 0x4000,
    BodyForcesIgnored = 0x400,
    BodyContactFilter = 0x8000,
    BodyMovingShape = 0x800000,
    BodyOwnGravity = 0x1000000,
    BodyNotHierarchyShape = 0x4000000,
    BodyNodeLinked = 0x8000000,
    BodyWorldOwned = 0x10000000,
    BodyOwnsGeometry = 0x20000000,
    BodySystemBody = 0x40000000,
    BodyCallerMemory = 0x80000000,
};

// Body state bits.
enum : uint32_t
{
    BodyAsleep = 0x1,
    BodyMaySleep = 0x2,
    BodyPlaceOnSleep = 0x10, // moved since its shape was last placed
    BodyStill = 0x40,
    BodySleptBySystem = 0x200,
    BodyJustWoken = 0x400,
    BodyDestroyed = 0x40000000,
};

// A body's link to animated-model nodes (owned by its system).
struct alignas(16) BodyNodeLink
{
    uint32_t flags; // NodeLink... bits
    ActorInstance* model;
    NodeInstance* node;       // the body's own node
    NodeInstance* secondNode; // the link node of the two-node mode, or null
    Vec4 velocity;            // last given to the body
    Quaternion offset;        // the body's rotation relative to the node
    Quaternion pairOffset;    // the same in the two-node mode
    SimulationBody* parentBody; // the body above in the model's node tree, or null
    int32_t allocated;          // 1 when qBodyLinkModelNodes allocated the link (freed with its system)
};

// World-space bounding box of a body.
struct alignas(16) BodyBounds
{
    Vec4 min;
    Vec4 max;
};

// A body the body is in contact with, and the contact slot of the pair.
struct BodyPartner
{
    SimulationBody* body;
    int32_t contactIndex;
};

// Native record; the world layer owns creation and the list links.
struct alignas(16) SimulationBody
{
    // What integration touches comes first and fills two cache lines: it runs for every awake body each
    // sub-step.
    uint32_t flags;
    float minMoveSpeed;
    SimulationSystem* system; // null when none
    Vec4 stepDisplacement;
    Vec4 position; // centre of mass, w = 1
    Quaternion orientation;
    Vec4 linearVelocity; // world space
    Vec4 angularVelocity;
    Vec4 predictedPosition;
    Quaternion predictedOrientation;
    CollisionGeometry* geometry; // null when none
    void* shapeInstance;         // the world-space copy of the shape data
    uint32_t state;
    int32_t shapeType; // ShapeNone when there is no geometry
    Matrix44 rotation;  // body to world
    Matrix44 rotationT; // world to body
    Matrix44 inverseInertiaWorld;

    SimulationWorld* world; // null when outside a world
    BodyNodeLink* nodeLink;
    int32_t tag;
    void* extra;
    uint16_t nodePage; // collision node handle
    uint16_t nodeSlot;
    void* nodePageStorage;
    BodyBounds* bounds;
    Vec4 force; // accumulators
    Vec4 torque;
    Vec4 linearAcceleration; // (0, 0, 0, 1) at rest
    Vec4 angularAcceleration;
    Vec4 previousPosition; // at the end of the previous step
    Vec4 restPosition;     // last given by the position setter
    Quaternion restOrientation;
    float restStartTime;
    float maxAcceleration; // negative: the world's
    float gravityScale;    // 1 at creation
    Vec4 ownGravity;
    uint32_t interactionMask; // 0xFFFF at creation
    uint8_t materialIndex;
    float frictionOverride; // negative: none
    int32_t meshContactLimit;
    int32_t groupId;    // constraint group of this pass, 0 none
    int32_t jointGroup; // bodies joined by joints share it, 0 none
    BodyPartner partners[4];
    int32_t pairHead; // first pair-table entry naming the body, plus one (0: none)
    SimulationContact* supportContact;
    void* handOver; // thread hand-over record
    int32_t bodyId;

    // Links of the world's lists (the heads are sentinel bodies of the world).
    SimulationBody* activeNext;
    SimulationBody* activePrev;
    SimulationBody* secondNext;
    SimulationBody* secondPrev;
    SimulationBody* allNext;
    SimulationBody* allPrev;

    // Lifecycle: the node's box, the hold on destruction, response groups and the destroy callback.
    BodyBounds ownBounds; // bounds points here for a body made by qBodyCreate
    int32_t holdCount;
    uint32_t userId;
    uint32_t collideGroup; // bit 0x1 while static or frozen
    uint32_t collideMask;  // 1
    void (*destroyCallback)(SimulationWorld* world, SimulationBody* body);
    // Sleeping: the ring of bodies put to sleep together, the callback, the frame it happened.
    SimulationBody* sleepNext;
    void (*sleepCallback)(SimulationWorld* world, SimulationBody* body);
    uint32_t sleepStamp;
    // Contacts: normal snapping tolerances, the filter (with flag 0x8000) and callback, and the pose and
    // motion length the collision pass takes.
    float floorSnap;
    float wallSnap;
    SimBodyContactFn contactFilter;
    SimBodyContactFn contactCallback;
    Vec4 stepStartPosition;
    Quaternion stepStartOrientation;
    float motionLength;
    // A ragdoll body's parent: each sub-step turns the body's x axis onto the parent's (null: none).
    SimulationBody* alignTarget;
    // The controllers attached to the body, run after gravity each sub-step (head first).
    SimulationForceGenerator* controllers;
    // The partner slots as the last rebuild from the entry list left them, and that list's world (null: none
    // kept). While the slots still read so and no entry before a slot's came or went, a rebuild keeps them.
    BodyPartner listedPartners[4];
    const SimulationWorld* listedWorld;
};

// A body that takes part in solving as a moving body.
inline bool qBodyIsMoving(const SimulationBody* body)
{
    return body && (body->flags & (BodyDynamic | BodyFrozen)) == BodyDynamic;
}
