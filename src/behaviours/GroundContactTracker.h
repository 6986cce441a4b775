// Tracks the ground a character's body stands on from its contacts, remembering a lost contact for a
// few frames, and feeds the character's locomotion with it.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

struct SimulationBody;

enum : uint32_t
{
    GROUND_FORGET_CONTACT = 0x1,
    GROUND_DYNAMIC_CONTACT = 0x4,
    GROUND_COPY_SURFACE_VELOCITY = 0x10,
    GROUND_COUNT_AIRBORNE = 0x20,
    GROUND_BY_CONTACTS = 0x40,
};

class GroundContactTracker
{
  public:
    GroundContactTracker() = default;
    virtual ~GroundContactTracker() = default;

    // One frame of frameSeconds: the body's current contact, or the remembered one counting down.
    virtual void Update(float frameSeconds);
    // Standing: a remembered surface, or a body the simulation calls grounded.
    bool OnGround() const;

    SimulationBody* body = nullptr; // the character's
    Vec4 normal = {0, 1, 0, 0};
    Vec4 point = {0, 0, 0, 1};
    Vec4 surfaceVelocity = {0, 0, 0, 0};
    float weight = 1.0f;
    SimulationBody* other = nullptr;
    int32_t material = 0;
    uint32_t flags = 154;
    uint8_t memory = 10; // frames a lost contact is still ground
    float countdown = 0.0f;
    float airborne = 0.0f; // seconds
    bool remembered = false;
    Vec4 surfaceOut = {0, 0, 0, 0}; // the copy flag 0x10 writes
    float feedValues[3] = {0.3f, 0.01f, 0.01f};
};
