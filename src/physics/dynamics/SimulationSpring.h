// A spring between two bodies (joint kind 22): one record of its own, kept in the world's spring list.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct SimulationBody;

struct alignas(16) SimulationSpring
{
    SimulationBody* bodyA;
    SimulationBody* bodyB;
    uint32_t flags; // 0x1 active, 0x4 breakable, 0x8 stiffness absolute, 0x400000 own damping
    int32_t kind;   // 22
    Vec4 anchorA;   // body frames
    Vec4 anchorB;
    float stiffness;
    float damping;
    float restLength;     // 0: none
    float breakThreshold; // against the squared force
    SimulationSpring* prev;
    SimulationSpring* next;
};
