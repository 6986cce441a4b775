// The cone limit of a joint row applied for one step as a force between its tips and a velocity damper.
#pragma once

struct JointLimitRecord;
struct JointRow;
struct SimulationBody;
struct SimulationWorld;

void qJointLimitApply(SimulationWorld* world, JointRow* row, SimulationBody* a, SimulationBody* b,
                      JointLimitRecord* limit, float dt);
