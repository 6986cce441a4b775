// A force generator: a force of one kind applied each step to one body at a point of its frame.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct SimulationBody;

// A body controller is this record: owner holds its flags (0x1 enabled, 0x2 owns its parameter memory),
// creationValue the creator's value, generatorId the description's user word, point and orientation its
// place in the body's frame, next the body's controller list.
struct alignas(16) SimulationForceGenerator
{
    int32_t owner;
    int32_t kind; // 0..9
    int32_t creationValue;
    int32_t generatorId;
    Vec4 point; // body frame, (0, 0, 0, 1) at creation
    Quaternion orientation;
    SimulationBody* body;
    SimulationForceGenerator* next; // the body's next controller
    uint32_t cleared;               // cleared at creation
    // Layout by kind; the largest stored block (kind 4) is 176 bytes.
    alignas(16) unsigned char parameters[176];
};
