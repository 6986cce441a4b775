// Joints in a world: the joint-row list ordered by priority, the spring list, joint flags and destruction,
// and the drive pass every sub-step runs over the rows. On the thread that steps the world.
#pragma once

#include <cstdint>

struct JointRow;
struct SimulationSpring;
struct SimulationWorld;

// Every row of the joint joins the list (priority 0: at the front); kind 22 goes to the spring list.
void qSimulationAddJoint(SimulationWorld* world, JointRow* joint, int32_t priority);
// The row that followed the removed rows, or null when none of them was in the list (always null for a
// spring).
JointRow* qSimulationRemoveJoint(SimulationWorld* world, JointRow* joint);
// Leaves its world first; frees the records and, unless the caller owns them, the rows (a caller's rows
// get 0x40000000 on the first row). Nothing for null or a spring.
void qJointDestroy(JointRow* joint);
// new = (old & ~mask) | (mask & value); later rows never take 0x100. Switching 0x1 wakes both bodies.
void qJointSetFlags(JointRow* joint, uint32_t mask, uint32_t value);
void qSimulationAddSpring(SimulationWorld* world, SimulationSpring* spring);
// A spring not in the list is left alone.
void qSimulationRemoveSpring(SimulationWorld* world, SimulationSpring* spring);
// Motors, approach, spin and lock damping, the separation spring and the limit records of every row.
void qSimulationJointDrives(SimulationWorld* world, float dt);
