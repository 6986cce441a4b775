// A system's joints as a whole: its joint block, the refresh of the joints' limit records, and the springs,
// joint damping and block solve of a soft ragdoll (kind 2).
#pragma once

#include <cstdint>

struct AllocDesc;
struct JointRow;
struct SimulationBody;
struct SimulationSystem;

// Row flag every joint of a system with a joint block carries.
constexpr uint32_t JointInBlock = 0x8000;

// Releases the system's joint block and builds a new one over its joints (options: the block solver's
// flags); every joint then gets 0x8000. 0 when the block cannot be made (the system is left without one).
int qSimSystemBuildJointSolver(SimulationSystem* system, uint32_t options, const AllocDesc* desc);
// Releases the joint block, if any.
void qSimSystemReleaseJointSolver(SimulationSystem* system);

// The limit records of a joint: with recompute the rows are updated first. recompute without full turns
// the limits off (1e6), recompute with full widens each by its present violation, no recompute sets them
// from the rows' angles.
void qJointUpdateLimits(JointRow* joint, bool recompute, bool full);
// qJointUpdateLimits on the joints whose second body (the first when there is none) lies in body's
// sub-tree; null body: every joint.
void qSimSystemUpdateJointLimits(SimulationSystem* system, SimulationBody* body, bool recompute, bool full);

// Springs and joint damping of a system (first rows, and the second row of a hinge with limits).
void qSimSystemSprings(SimulationSystem* system, float dt);
// Kind 2: springs and damping, then the joint block solve unless the system has flag 0x40000.
void qSimSoftRagdollUpdate(SimulationSystem* system, float dt);

// Closes the gap between a joint's two anchors after a row update: with velocity the bodies get the velocity
// that closes it over dt; otherwise the second body moves onto the first's anchor (secondOnly), or both move
// by the shares of their inverse masses. Moved bodies are woken and their collision synchronised.
void qJointSnap(JointRow* joint, float dt, int velocity, int secondOnly);
// qJointSnap (second only) on every joint, in order, whose second body lies in body's sub-tree (null: all).
void qSimSystemSnapJoints(SimulationSystem* system, SimulationBody* body, float dt, int velocity);

// Kind-2 set-up: flag 0x1000, joint factor 45 without row flags 0x8002, the bodies in one sleep ring,
// capsules and compounds given sphere inertia, a body of a joint far lighter in turning (a tenth) than its
// partner raised to a thirtieth of the partner's, and the joint block built (profile storage). Answers
// whether the block was made.
int qSimSystemSetupSoftRagdoll(SimulationSystem* system);
