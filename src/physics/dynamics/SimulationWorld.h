// A simulation world: its scale-derived settings, the fixed step, rest thresholds and the body-removal
// listener list. The fields are plain; setters run on the world's thread between steps.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationContact.h"
#include "physics/dynamics/SimulationJoint.h"

#include <cstdint>
#include <thread>

struct SimulationWorld;
struct ImpactRecord;
struct CollisionWorld;
struct SimMaterial;
struct SimulationSpring;
struct SimulationSystem;
struct WorldContact;

// Velocity integration of one body over a time.
using SimIntegrateFn = void (*)(SimulationWorld* world, SimulationBody* body, float time);

// A body-removal listener node; the world's head is a sentinel whose links point to itself when empty.
struct SimulationListener
{
    SimulationListener* next;
    SimulationListener** prevLink; // the previous node's next, or the head's
    void (*callback)(SimulationWorld* world, SimulationBody* body, void* user);
    void* user;
};

// The world's answer to one impact.
using SimContactResponseFn = void (*)(SimulationWorld* world, ImpactRecord* impact, float weight);

// World flag word bits.
enum : uint32_t
{
    SimWorldNoAngularCoupling = 0x10,
    SimWorldNoRotation = 0x20,
    SimWorldNoLimitDamping = 0x2000,
};

// Solver mode bits.
enum : uint32_t
{
    SolverAccumulate = 0x1,
    SolverIterative = 0x2,
    SolverSinglePointRow = 0x4,
    SolverContactsAlone = 0x8,
    SolverLimitRows = 0x10,
};

// solverPassMask bits: contacts and joints pending for the force, velocity and position passes.
enum : uint32_t
{
    SolverPassContacts0 = 0x1,
    SolverPassJoints0 = 0x8,
    SolverPassImpacts = 0x100,
};

// The simulation thread's record. stopRequest (quit), running (started), busy, requestPending and the
// request fields are shared with the thread: atomic access only (std::atomic_ref).
struct SimThreadRecord
{
    int32_t stopRequest;
    int32_t running;
    void* semaphore; // KernelSemaphore
    int32_t semaphoreCreated;
    void* memoryBlock;
    std::thread::id thread; // a thread that steps the world for its owner (the kernel's own: kernelThread)
    // A request: written before the semaphore is released, read by the thread after its wait.
    float requestTime;
    int32_t requestFlags; // negative keeps the world's flags
    uint32_t requestMode;
    int32_t busy;
    int32_t requestPending;
    void* kernelThread; // ThreadRecord of the kernel while the thread runs
};

// Creation flags (createFlags).
enum : uint32_t
{
    SimCreateSquareMaterials = 0x1,
    SimCreateTriangularMaterials = 0x2,
    SimCreateDeriveMatrix = 0x4,
    SimCreateOneRowPerContact = 0x8,
    SimCreateNoContactRows = 0x10,
    SimCreateNoJointRows = 0x20,
    SimCreateNeverSleep = 0x40,
    SimCreateSimpleSleep = 0x80,
    SimCreateAbsoluteStiffness = 0x100,
    SimCreateThreaded = 0x20000000,
    SimCreateReleased = 0x40000000, // a caller's header after destruction
    SimCreateCallerHeader = 0x80000000,
};

// Per-body force callback and the step-done callback.
using SimBodyCallbackFn = void (*)(SimulationWorld* world, SimulationBody* body, float time);
using SimWorldCallbackFn = void (*)(SimulationWorld* world);
// The contact callbacks: pair acceptance, impulse, raw-contact and record responses.
using SimPairAcceptFn = int (*)(SimulationWorld* world, SimulationBody* a, SimulationBody* b);
using SimContactImpulseFn = void (*)(SimulationWorld* world, SimulationContact* record, bool toB, bool toA,
                                     float impulseScale, float velocityScale);
using SimRawResponseFn = void (*)(SimulationWorld* world, WorldContact* slot, float scale);
using SimRecordResponseFn = void (*)(SimulationWorld* world, SimulationContact* record, float scale);
struct SimContactCallbacks
{
    SimPairAcceptFn pairAccept; // null: every pair is kept
    SimContactImpulseFn impulse;
    SimRawResponseFn rawResponse;
    SimRecordResponseFn recordResponse;
};

// stepFlags bits read here.
enum : uint32_t
{
    SimStepNoGravity = 0x40,
    SimStepRestTiming = 0x100000,
};

struct alignas(16) SimulationWorld
{
    Vec4 gravity;
    uint32_t stepFlags;
    uint32_t solverPassMask; // contacts 0x1..0x4 and joints 0x8..0x20 per solver pass; 0x100 impacts
    float penetrationStiffness;
    float contactRateA, contactRateB;
    float jointStiffnessBase;
    float jointDampingBase;
    float fixedStep;
    float epsilonRate;
    float maxLinearAccel;
    float maxAngularAccel;
    float restLinearSpeed2;
    float restAngularSpeed2;
    float restLinearAccel2;
    float restAngularAccel2;
    float lengthScale;
    float lengthValue;
    float solverTolerance[3];
    float restTime;
    float restDrift2;
    float restTurn;
    SimIntegrateFn integrator; // null: the standard integration
    SimulationListener listeners;

    uint32_t flags;           // SimWorld... bits
    uint32_t solverMode;      // Solver... bits
    uint32_t groupingOptions; // 0x8: contact groups are not merged along joints
    float velocitySnap;       // linear velocity components at most this become 0
    float worldTime;
    float velocityMultipliers[3];
    SimContactResponseFn contactResponse;

    // Body lists: rings through sentinel bodies. The system sublist's head sits in the active ring.
    SimulationBody activeHead;
    SimulationBody systemHead;
    SimulationBody secondHead;
    SimulationBody allHead;
    JointRow jointHead; // sentinel of the joint ring (nextJoint / prevJoint)

    SimulationContact* contacts;
    int32_t contactLast; // index of the last used record, -1 when none
    int32_t contactCount;
    int32_t contactCapacity;
    SimBodyPair* pairs; // one per contact slot
    SimPairLinks* pairLinks; // one per contact slot; null: the table is scanned whole
    int32_t pairFreeFrom;    // every pair-table entry below it is in use
    ImpactRecord* impacts;
    int32_t impactCount;
    int32_t jointGroupCount;

    // Solver arrays, sized for rowCapacity rows (qSolverArraysBind).
    int32_t rowCapacity;
    uint32_t* rowFlags;
    int32_t* rowState;
    int32_t* rowSkip;
    float* rowFriction;
    float* lambda;
    float* w;
    float* deltaLambda;
    float* deltaW;
    float* inverseDiagonal;
    float* rhs;
    Vec4* rowDirection;
    Vec4* rowLeverA;
    Vec4* rowLeverB;
    float* matrix; // room for capacity x capacity; an island of n rows uses n x n, rows of n stride
    float* reduced;
    float* reducedRhs;
    float* reducedSolution;
    float* eliminationCopy;
    float* eliminationRhs;
    int32_t* reducedRows; // the island row each reduced row stands for
    void** rowOwner;      // the contact or joint row each island row came from

    SimThreadRecord thread;

    // The world record as creation lays it out. Several of its values live in the fields above under their
    // solver names: options in solverPassMask, the solver constants in penetrationStiffness and
    // contactRateB, contactCorrection in contactRateA, jointStiffness and jointDamping in
    // jointStiffnessBase and jointDampingBase, velocityDeadZone in epsilonRate, maxLinearSpeed and
    // maxAngularSpeed in maxLinearAccel and maxAngularAccel, passThreshold in solverTolerance, the sleep
    // delay and drifts in restTime, restDrift2 and restTurn, integrateCallback in integrator, simulatedTime
    // in worldTime; the contact constraints are contacts (contactCount, contactLast), the contact pairs
    // pairs, and the joint sentinel jointHead.
    SimMaterial* materials;
    float* materialValues; // null with a caller's table
    int32_t materialCount;
    void* block; // the one allocation below
    uint32_t createFlags;
    int32_t bodyCount;
    WorldContact* contactSlots; // N
    int32_t contactSlotCount;   // raw contacts of the latest collision pass
    int32_t jointCount;
    int32_t jointCapacity;
    JointRow* jointList; // &jointHead
    int32_t springCount;
    SimulationSpring* springList; // sentinel in the block
    int32_t subStepCount;
    float accumulator;
    int32_t pairScratchCapacity; // M
    ContactRecord* pairScratch;
    int32_t matrixSize; // D
    float subStepTime;
    SimBodyCallbackFn forceCallback;
    SimContactCallbacks contactCallbacks;
    SimWorldCallbackFn stepDoneCallback;
    uint32_t userValue;
    CollisionWorld* collisionWorld;
    float viscosity;
    SimulationSystem* systemList; // sentinel in the block
    uint32_t creatorValue;
    float frameTime;
    float dropLineQuiet; // frame time left before another "time dropped" line may be logged
    int32_t systemCount;
    SimulationBody* activeBodies;  // &activeHead
    SimulationBody* drivenBodies;  // &systemHead: the driven bodies' head in the same ring
    SimThreadRecord* threadRecord; // &thread for a threaded world, else null
    int32_t axisMode;
    Vec4 axisMask;
};

// A sentinel body of one of the world's lists.
inline bool qSimulationIsListHead(const SimulationWorld* world, const SimulationBody* body)
{
    return body == &world->activeHead || body == &world->systemHead || body == &world->secondHead ||
           body == &world->allHead;
}

// The values of a new world: listener, body and joint lists empty, no contacts, no solver arrays.
void qSimulationWorldSetDefaults(SimulationWorld* world);
// The shortest fixed step a world takes (10000 steps a second); shorter or non-finite ones are refused.
constexpr float kSimulationMinFixedStep = 1e-4f;
// Whether a fixed step is finite and at least kSimulationMinFixedStep.
bool qSimulationFixedStepValid(float step);
// Scale-derived values, solver profile 0..5 (other: no passes) and the fixed step; returns the profile.
// A step that is not valid is refused with a log line and the world's own step is used in its place.
int qSimulationSetScale(SimulationWorld* world, int profile, float scale, float lengthValue, float step);
// Sets stepFlags 0x40 when x, y and z are all 0, else clears it.
void qSimulationSetGravity(SimulationWorld* world, const Vec4& gravity);
SimulationWorld* qSimulationSetPenetrationStiffness(SimulationWorld* world, float value);
// Rescales the per-step rates by the ratio of the step rates. A step that is not valid is refused with a
// log line and the world keeps its step.
SimulationWorld* qSimulationSetFixedStep(SimulationWorld* world, float step);
// Null restores the standard integration; returns the callback now in use.
SimIntegrateFn qSimulationSetIntegrator(SimulationWorld* world, SimIntegrateFn callback);
// Squares of the speeds, accelerations and drift; restTime (and rest timing) only when t > 0.
void qSimulationSetRestThresholds(SimulationWorld* world, float linearSpeed, float angularSpeed,
                                  float linearAccel, float angularAccel, float restTime, float drift,
                                  float turn);
SimulationListener* qSimulationAddRemoveListener(SimulationWorld* world, SimulationListener* node);
// A node that is not linked is left alone.
SimulationListener* qSimulationRemoveListener(SimulationListener* node);
