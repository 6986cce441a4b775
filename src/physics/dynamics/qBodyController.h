// Body controllers: small engines attached to a body (wings, thrusters, torque motors, a vehicle engine, an
// angle servo, a spin brake, an axis drive, seek-to-target and a user callback), run with the body's forces
// every sub-step. The record is SimulationForceGenerator. On the thread that steps the world.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct ResponseCurve;
struct SimulationBody;
struct SimulationForceGenerator;

// Controller flags (the record's owner word).
enum : uint32_t
{
    ControllerEnabled = 0x1,
    ControllerOwnsMemory = 0x2, // frees its kind-0 curves or its kind-4 torque curve with it
};

// Kinds 1 and 2 (thrusters) and 3 (torque): direction or axis, then power (negative pushes backwards).
struct ControllerThrustParams
{
    float direction[3];
    float power;
};

// Kind 4. Wheels and the list bodies of kinds 5 and 6 are indices into the system array of the controller's
// body (-1: none), so a description's controllers never carry addresses.
struct ControllerEngineParams
{
    Vec4 wheelAxis[4]; // wheel frames
    float throttle;
    int32_t gearCount;
    int32_t gear; // 0 reverse
    uint32_t engineFlags;
    float finalDrive;
    float shiftUpRpm;
    float shiftDownRpm;
    float rpm;
    float differential;
    int32_t wheelCount; // 1..4
    float gripSpeed;
    float spare;
    float gearRatio[7];
    int32_t wheels[7];
    ResponseCurve* torqueCurve;
};

// Engine flags.
enum : uint32_t
{
    EngineAutomatic = 0x1,
    EngineDifferential = 0x2,
    EngineRpmFromSpeed = 0x4,
    EngineNeedsGround = 0x8,
    EngineNeedsGrip = 0x10,
    EngineFrontWheels = 0x20,
    EngineAllWheels = 0x40,
    EngineIdle = 0x80,
};

// Kind 5, the angle servo.
struct ControllerServoParams
{
    float input;
    int32_t jointCount;
    uint32_t servoFlags; // 0x1 rate-limited
    float offset;
    float scale;
    float current;
    float target;
    float maxRate; // radians per second
    int32_t bodyCount;
    int32_t unused[3];
    int32_t joints[4];
    int32_t bodies[4];
};

// Kind 6, the spin brake.
struct ControllerBrakeParams
{
    Vec4 brakeAxis[4]; // body frames
    float strength;
    float spare;
    int32_t bodyCount;
    int32_t mode; // 0 velocity, 1 torque
    float scale;
    float maxBrake; // 0: no limit
    int32_t bodies[4];
    int32_t referenceBody; // -1: none
};

// Kind 8, seek-to-target.
struct ControllerSeekParams
{
    float target[3];
    float speed;
    uint32_t seekFlags; // 0x1 active, 0x10 ignore height
    float rate;
};

// Kind 9: the function's result is the update's.
using ControllerCallbackFn = int (*)(SimulationBody* body, float dt, uint32_t user);
struct ControllerCallbackParams
{
    ControllerCallbackFn function;
    uint32_t user;
};

// A controller of a kind 0..9 (storage null: allocated) with its parameters loaded (null: zeroed), detached.
// Null, with one log line, for a kind outside 0..10 or no memory; kind 10 is made and does nothing.
SimulationForceGenerator* qBodyControllerCreate(void* storage, int32_t kind, const void* parameters,
                                                uint32_t flags, int32_t userValue);
// Detaches first; a controller already in the body's list only takes the body. Null body: nothing.
void qBodyControllerAttach(SimulationForceGenerator* controller, SimulationBody* body, const Vec4* point,
                           const Quaternion* rotation);
void qBodyControllerDetach(SimulationForceGenerator* controller);
// Runs an enabled controller's kind; answers the kind's result (the callback's, else 0).
int qBodyControllerUpdate(SimulationForceGenerator* controller, float dt);
// Every controller of the body in list order.
void qBodyControllersRun(SimulationBody* body, float dt);
// Sets the kind's power value; a changed value wakes the body.
void qBodyControllerSetPower(SimulationForceGenerator* controller, float value);
void qBodyControllerDestroy(SimulationForceGenerator* controller);
// A system scaled by r: a torque motor's power and an engine's torque curve grow by r squared.
void qBodyControllerScale(SimulationForceGenerator* controller, float r);

// The kinds, for tests and callers that run one directly.
void qControllerServo(SimulationForceGenerator* controller, float dt);
void qControllerThrust(SimulationForceGenerator* controller, bool world);
void qControllerTorque(SimulationForceGenerator* controller);
void qControllerEngine(SimulationForceGenerator* controller);
void qControllerDriveWheel(const ControllerEngineParams* engine, SimulationBody* wheel, const Vec4& torque);
void qControllerSpinBrake(SimulationForceGenerator* controller);
void qControllerSeek(SimulationForceGenerator* controller, float dt);

// Fills the forceGeneratorCreate and forceGeneratorBind entries of SimWorldHooks.
void qBodyControllerInstall();
