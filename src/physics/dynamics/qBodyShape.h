// Re-evaluating a body's shape after its geometry changed, and shifting its centre of mass with the
// reference point. Main thread between steps, or the simulation's own passes.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct SimulationBody;

// Nothing for shape types 18 and 19. With flags bit 0x1 the geometry's mass properties are recomputed from
// its shape data while the body origin stays put (the centre of mass moves with the data), the body is
// woken and its node takes the new radius. Then the shape is placed at position and orientation (null:
// the body's, after the change).
void qBodyUpdateShape(SimulationBody* body, const Vec4* position, const Quaternion* orientation,
                      uint32_t flags);
// The geometry's reference point and centre of mass move by offset (space 0: the body's frame, 1: world).
// Unless keepPosition the body moves with them (woken); updateInertia shifts the inertia by parallel axes.
void qBodyShiftCentreOfMass(SimulationBody* body, const Vec4& offset, int space, bool keepPosition,
                            bool updateInertia);
