// A simulation system: a group of bodies, joints and force generators that move as one object, and the
// water volume (type 6) with its surface plane.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/HandlePool.h"

#include <cstdint>

struct SimParticle;
struct SimulationBody;
struct SimulationForceGenerator;
struct JointRow;
struct ShapeTriangleListData;

// System types.
enum : int32_t
{
    SimSystemWater = 6,
};

// Water flag bits.
enum : uint32_t
{
    WaterLevelOrientation = 0x1, // the orientation is exactly (0, 0, 0, +-1)
    WaterFixedLevel = 0x8,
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
};
