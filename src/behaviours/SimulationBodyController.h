// The body controller: steers a simulation object's rigid body like a walking character, with a smoothed
// drive velocity, two decaying added terms, ground snapping, launch and landing, and moving platforms.
// Created and run by its simulation object on the main thread.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class SimulationObjectBase;
struct SimulationBody;
struct SimulationWorld;

enum : uint32_t
{
    CONTROLLER_MOVING = 0x1,
    CONTROLLER_GROUNDED = 0x2,
    CONTROLLER_FROM_CONTACT = 0x4,
    CONTROLLER_NO_RISE = 0x8,
    CONTROLLER_OPTION_B = 0x10,
    CONTROLLER_LAUNCHED = 0x20,
    CONTROLLER_ON_PLATFORM = 0x40,
    CONTROLLER_BUILT = 0x80,
    CONTROLLER_PROJECT_DRIVE = 0x100,
    CONTROLLER_NO_PROBE = 0x200,
};

// The leg rig's tuning, in field order, then the legs' nodes (three each: end, middle, root).
struct ControllerLegRig
{
    float values[7] = {9, 60, -30, 10, 90, 30, 10};
    float stiffness = 1.0f;
    float range = 200.0f;
    int32_t enabled = 1;
    int32_t legCount = 0;
    void* legNodes[4][3] = {};
    float pelvisOffset = 0.0f;
    float pelvisSpeed = 0.0f;
    float legOffset[4] = {};
    float legSpeed[4] = {};
};

class SimulationBodyControllerBase
{
  public:
    explicit SimulationBodyControllerBase(SimulationObjectBase* ownerIn) : owner(ownerIn) {}
    virtual ~SimulationBodyControllerBase() = default;
    // Sets bit 0 of the enabled word; whether it changed.
    virtual bool SetEnabled(bool on);
    bool Enabled() const { return enabled & 1; }

    SimulationObjectBase* owner;
    uint32_t enabled = 1;
};

class SimulationBodyController : public SimulationBodyControllerBase
{
  public:
    explicit SimulationBodyController(SimulationObjectBase* owner);
    ~SimulationBodyController() override;

    // The owner's contact filter: only while launched; a contact facing against gravity ends the launch.
    // Always answers 1. normals: contact normals oriented towards the body.
    int32_t TestContact(SimulationBody* body, const Vec4* normals, int32_t count);
    void JoinWorld(SimulationWorld* world, bool join);
    void Reset();
    void FreeLegs();
    void OnTransformPushed(bool positionChanged, bool rotationChanged, float distance2);
    // Before each simulation step; dt is the frame time in seconds.
    void Step(float dt);
    // After each simulation step: takes the ground contact and runs the leg rig.
    void Update();
    void Stop();
    void ApplyVelocity(bool immediate, float dt);
    void SetDirection(const Vec4& direction, bool applyNow);
    void SetTermA(const Vec4& term, bool applyNow, float decay);
    void SetTermB(const Vec4& term, bool applyNow, float decay);
    void SetVelocity(const Vec4& v, bool addTerms, bool storeAsA);
    // Turns the body to the rotation about its reference position (SIM_REFERENCE_*) plus the pivot offset
    // (body frame, may be null): the centre of mass swings round the pivot; the body is woken.
    void RotateBody(const Quaternion& rotation, int32_t reference, const Vec4* pivotOffset);
    void ComputeDrive();
    // Creates the rig when needed and finds up to count legs (three node hashes each) in the actor's
    // nodes through find; a leg with a missing node disables the rig.
    void SetLegs(bool enable, void* (*find)(uint32_t hash, void* user), void* user, const uint32_t* ends,
                 const uint32_t* middles, const uint32_t* roots, int32_t count);

    // The gravity direction: the body's own, else its world's, else (0, -1, 0).
    Vec4 Gravity(SimulationBody* body);

    Vec4 drive = {0, 0, 0, 0};
    Vec4 inputDirection = {0, 0, 0, 1};
    Vec4 groundVector = {0, 0, 0, 0};
    Vec4 termA = {0, 0, 0, 1};
    Vec4 termB = {0, 0, 0, 1};
    Vec4 platformOffset = {0, 0, 0, 0};
    Quaternion platformRotation = {0, 0, 0, 1};
    Vec4 groundNormal = {0, 0, 0, 1};
    Vec4 groundPoint = {0, 0, 0, 1};
    uint32_t flags = 0x9a;
    SimulationBody* groundContact = nullptr;
    SimulationBody* platformBody = nullptr;
    uint32_t groundRecords[2] = {};
    uint8_t groundCounterLimit = 10;
    float groundCounter = 0.0f;
    float launchTime = 0.0f;
    float velocityBlend = 0.3f;
    float decayA = 0.01f;
    float decayB = 0.01f;
    SimulationWorld* listenerWorld = nullptr;
    ControllerLegRig* legs = nullptr;

  private:
    SimulationBody* Body();
    static void OnBodyLeft(SimulationBody* body, void* user);
};
