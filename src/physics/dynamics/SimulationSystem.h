// A simulation system: a group of bodies, joints and force generators that move as one object, and the
// water volume (type 6) with its surface plane.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/HandlePool.h"
#include "physics/collision/MeshFrontier.h"

#include <cstdint>

struct ContactRecord;
struct ShapeBoxData;
struct ShapeTriangleData;
struct SimParticle;
struct SimParticleLink;
struct SimulationBody;
struct SimulationWorld;
struct SimulationForceGenerator;
struct JointRow;
struct JointBlockSolver;
struct ActorInstance;
struct ShapeTriangleListData;

// System types.
enum : int32_t
{
    SimSystemWater = 6,
};

// System kinds (kind).
enum : int32_t
{
    SimKindParticles = 5,
    SimKindFluid = 6,
};

// System flag bits (flags).
enum : uint32_t
{
    SimSystemNoCollision = 0x2, // the system does not collide
    SimSystemWorldOwned = 0x80, // destroyed with its world
    SimSystemRootDriven = 0x100,
    SimSystemFreeBodies = 0x200,
    SimSystemFollowsActor = 0x80000,
    SimSystemNoBlockSolve = 0x40000, // no springs, damping or joint-block solve
    SimSystemScaled = 0x20000,
    SimSystemCallerMemory = 0x80000000,
    SimSystemDestroyed = 0x40000000, // a caller's record after destruction
};

// Water flag bits.
enum : uint32_t
{
    WaterLevelOrientation = 0x1, // the orientation is exactly (0, 0, 0, +-1)
    WaterFixedLevel = 0x8,
};

// A box {min, max}, as a collision node's.
struct alignas(16) BodyBoundsBox
{
    Vec4 min;
    Vec4 max;
};

// The object a system carries along with its displacement.
struct alignas(16) SimAttachedObject
{
    Vec4 position;
    Quaternion orientation;
    uint32_t flags;
    float timer;
    Vec4 displacement; // accumulated from the bodies' step displacements
};

struct alignas(16) SimulationSystem
{
    int32_t type; // 0..6
    uint32_t flags;
    int32_t groupValue;
    int32_t tag;
    SimulationBody** bodies;
    int32_t bodyCount;
    SimulationBody* firstBody;
    SimulationBody* rootBody;
    JointRow** joints;
    int32_t jointCount;
    SimulationForceGenerator** generators;
    int32_t generatorCount;
    Vec4 bodyOffset;
    Quaternion bodyOrientation;
    SimAttachedObject attached;
    void* poseBuffer;
    int32_t attachmentValue;

    // Particles: a lifetime of 0 marks a free slot.
    SimParticle* particles;
    float* lifetimes;
    int32_t particleCapacity;
    int32_t liveParticles;
    uint32_t particleFlags;
    SimParticle* tracedParticle;
    float deformationLimit; // largest relative change of a linked pair's length per step

    // Timed step: the callback runs while callbackCount < callbackGate.
    int32_t callbackGate;
    int32_t callbackCount;
    int32_t subStepCount; // constraint passes per step (flag 0x20)
    float clock;
    float callbackInterval; // 0: every step
    float nextCallbackTime; // clock value of the last interval callback
    void (*callback)(SimulationSystem* system, uint32_t user);
    uint32_t callbackUser;

    // Water volume (type 6).
    Vec4 waterPosition;          // a point of the surface at depth zero
    Quaternion waterOrientation; // its Y axis is the surface normal
    float waterDepth;
    float waterArea;
    float waterVolume;
    float addedVolume; // displaced by floating bodies
    float surfaceHeight;
    SimulationBody* surfaceBody; // plane shape: the water plane
    uint32_t waterFlags;

    // Collision nodes: the system's own, then two more; a triangle list spanned by its bodies (three body
    // indices per triangle, into bodies).
    CollisionNodeHandle nodes[3];
    ShapeTriangleListData* triangleList;
    int32_t* triangleBodies;

    // Links of the world's system list (its head is a sentinel system in the world's block).
    SimulationSystem* listNext;
    SimulationSystem* listPrev;

    // The common header of a made system: bodyOffset is its pivot, firstBody its reference body, nodes[0]
    // its own node (nodes[1], nodes[2] the second and third), generators its controllers, poseBuffer its
    // pose target.
    int32_t kind; // 1, 2, 4, 5 particles, 6 fluid
    int32_t holdCount;
    uint32_t userId;
    uint32_t userData;
    SimulationWorld* world;
    BodyBoundsBox bounds; // of the own node
    float bodyDriveFactor;
    Vec4 position;
    Vec4 followOffset;
    Quaternion followRotation;
    SimulationBody* followBody;
    float massScale;
    float sizeScale;
    float driveStrength;
    void* extra;        // 16-byte aligned, in one allocation with the record when it was allocated
    void* pointerBlock; // bodies, joints and generators
    int (*moveVeto)(SimulationSystem* system, const Vec4& position);
    int (*transformVeto)(SimulationSystem* system, const Quaternion& rotation);
    void (*destroyCallback)(SimulationSystem* system);

    // Particle system (kind 5): the emission clock is clock / callbackInterval / nextCallbackTime with
    // callback and callbackUser.
    int32_t meshCandidateCapacity;
    int32_t linkCapacity;
    int32_t linkPasses;
    int32_t lastLink; // -1 when no link is in use
    int (*collisionCallback)(SimulationSystem* system, SimParticle* particle, float mass, int material,
                             SimulationBody* body, const ContactRecord* contact);
    int (*pairCallback)(SimulationSystem* system, SimParticle* particle, SimParticle* other);
    SimParticleLink* links; // null without particle flag 0x20
    ShapeTriangleData* meshCandidates;
    ShapeBoxData* meshCandidateBounds;
    float gravityFactor;
    float particleMass;
    float particleRadius;
    float collisionSkin;
    float restitution; // 0: the material table's
    float dragFactor;
    Quaternion particleRotation;
    float particleFactor;
    float linkDamping; // per 1/60 s; 1 no damping
    int32_t tracedIndex;

    // Built from an animated model (kind 4): bit 0x1 turns the body drag off; its factor is dragFactor.
    uint32_t dragSwitch;

    // Body of fluid (kind 6): planeAnchor is waterPosition, planeRotation waterOrientation, baseLevel
    // waterDepth, surfaceArea waterArea, restVolume waterVolume, displacedVolume addedVolume, level
    // surfaceHeight, planeBody surfaceBody, planeFlags waterFlags.
    float density;
    float linearDrag;
    float quadraticDrag;

    // The animated model the system exchanges poses with, or null.
    ActorInstance* actor;

    // The system's joints solved as one block (null: none); released with the system.
    JointBlockSolver* jointBlock;

    // The parts of one large triangle mesh near the system's bodies (qMeshCacheBuild); mesh null: none.
    MeshFrontier meshCache;
};
