// A simulation world: its scale-derived settings, the fixed step, rest thresholds and the body-removal
// listener list. The fields are plain; setters run on the world's thread between steps.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct SimulationWorld;
struct SimulationBody;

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
};

// The values of a new world (the listener list empty).
void qSimulationWorldSetDefaults(SimulationWorld* world);
// Scale-derived values, solver profile 0..5 (other: no passes) and the fixed step; returns the profile.
int qSimulationSetScale(SimulationWorld* world, int profile, float scale, float lengthValue, float step);
// Sets stepFlags 0x40 when x, y and z are all 0, else clears it.
void qSimulationSetGravity(SimulationWorld* world, const Vec4& gravity);
SimulationWorld* qSimulationSetPenetrationStiffness(SimulationWorld* world, float value);
// Rescales the per-step rates by the ratio of the step rates.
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
