// A rigid body of a simulation world: the fields its mass properties and shape storage use so far.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct CollisionGeometry;

// Native record; fields in their final order, the rest join them with the body's life cycle.
struct alignas(16) SimulationBody
{
    uint32_t flags;
    CollisionGeometry* geometry; // null when none
    void* shapeInstance;         // the world-space copy of the shape data
    uint32_t state;
    int32_t shapeType; // ShapeNone when there is no geometry
    Vec4 position;     // centre of mass, w = 1
    Quaternion orientation;
    Matrix44 rotation;  // body to world
    Matrix44 rotationT; // world to body
    Matrix44 inverseInertiaWorld;
};
