// Constraint groups: before each solver pass the live contacts and enabled joint rows are numbered so that
// constraints sharing moving bodies share a number (an island), with the contacts and the joint rows of a
// group on two rings. Joint groups number the bodies joined by joints for the collision filter. The
// counters and head tables are process-wide: one world is grouped at a time.
#pragma once

#include <cstdint>

struct JointRow;
struct SimulationContact;
struct SimulationWorld;

constexpr int SimGroupHeadCount = 256;

extern int32_t SimNextGroupId;
extern SimulationContact* SimContactGroupHeads[SimGroupHeadCount];
extern JointRow* SimJointGroupHeads[SimGroupHeadCount];

// pass 0..2: the solver passes (by the world's solverPassMask); 3: every contact and joint. Returns the
// number of group numbers handed out.
int qSimulationBuildGroups(SimulationWorld* world, int pass);

SimulationContact* qContactGroupFind(SimulationContact* contacts, int32_t id, int32_t lastIndex,
                                     uint32_t skipMask);
JointRow* qJointGroupFind(JointRow* jointList, JointRow* stop, int32_t id, uint32_t skipMask);
int32_t qContactGroupMerge(SimulationContact* contacts, int32_t lastIndex, uint32_t skipMask, int32_t target,
                           int32_t source, SimulationContact* newContact);
int32_t qJointGroupMerge(JointRow* jointList, JointRow* stop, uint32_t skipMask, int32_t target,
                         int32_t source, JointRow* newRow);

// Keep the bodies' jointGroup numbers (1..count, no gaps) as a joint row joins or leaves the world.
void qJointGroupsOnAdd(SimulationWorld* world, JointRow* row);
void qJointGroupsOnRemove(SimulationWorld* world, JointRow* row);
