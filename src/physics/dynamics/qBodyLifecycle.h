// A rigid body's life: creation with its collision node, its geometry, its flags with their side effects,
// waking, scaling its shape and destruction. The dynamics core reaches the creation, flag and wake entries
// through SimWorldHooks (qSimulationWorldLayerInstall).
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct AllocDesc;
struct CollisionGeometry;
struct SimulationBody;

// storage null: allocated (desc or the "Simulation" category) with room for its own empty geometry when
// geometry is null; a caller's storage gets flag 0x80000000. Null position or orientation: the origin,
// the identity. Null when allocation or the collision node fails.
SimulationBody* qBodyCreateRecord(void* storage, CollisionGeometry* geometry, const Quaternion* orientation,
                                  const Vec4* position, uint32_t flags, int material, int32_t userData,
                                  const AllocDesc* desc);
// Gives the body its geometry (null: flag 0x2 and shape type 18) and places it with its reference point at
// position.
void qBodySetGeometry(SimulationBody* body, CollisionGeometry* geometry, const Vec4& position);
// flags = (flags & ~mask) | (mask & values), each changed bit with its side effects.
void qBodyChangeFlags(SimulationBody* body, uint32_t mask, uint32_t values);
// qBodyWakeBody without force: the hook table's wake.
void qBodyWakeUp(SimulationBody* body);
// Scales the geometry: volume by f^3, inertia by f^2, radius and offsets by f; the mass stays.
void qBodyScaleShape(SimulationBody* body, float factor);
// Takes the geometry away, keeping the body at its reference point: contacts released, the node out of
// the collision world, the instance freed, the geometry handed to out or (flag 0x20000000 and no out)
// destroyed; shape type 18. A body without a geometry of its own only clears out.
void qBodyReleaseGeometry(SimulationBody* body, CollisionGeometry** out);
// Friction, gravity scale, material, contact limit, move threshold, response group and mask, snaps, the
// flags under 0x070FFFFF (with their side effects) and the high half of the collision bits.
void qBodyCopySettings(SimulationBody* to, const SimulationBody* from);
// Leaves the world, gives up geometry and node; a body in caller memory gets state 0x40000000.
void qBodyDestroy(SimulationBody* body);
