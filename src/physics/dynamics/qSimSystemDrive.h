// Bodies of a system that follows its actor (flag 0x80000) pulled towards their animated nodes by velocity.
#pragma once

#include "kernel/qmTypes.h"

struct SimulationSystem;

// Bodies in array order up to the first without a driven link (0x20): a position drive (0x4) moves the
// linear velocity 0.3 of the way to the one reaching the middle of the two nodes in 0.1 s (tiny components
// cleared); a rotation drive (0x8) moves the angular velocity towards the one reaching the node's
// orientation in 0.1 s by at most 100 x dt x driveStrength.
void qSimSystemDriveBodies(SimulationSystem* system, float dt);
// Nothing for more than 100 bodies. Joints in order with row flags 0x1 and 0x100000, up to the first weld
// (kind 20), whose bodies are on animated nodes: the second body's angular velocity moves towards the one
// that turns it, in 0.05 s, to the first body's orientation times the nodes' relative rotation, by at most
// dt x 20 x driveStrength x I1 / (I1 + I2). The relative rotation is read from the nodes every step.
void qSimSystemDriveJoints(SimulationSystem* system, float dt, int firstStep);
