// Bodies of fluid: the volume body's contact filter, the buoyant force and the fluid drag.
#pragma once

#include "kernel/qmTypes.h"

struct SimulationBody;
struct SimulationSystem;
struct SimulationWorld;

// 1 when the pair's filters may go on, 0 for the body the system follows.
int qFluidContactFilter(SimulationWorld* world, SimulationBody* volume, SimulationBody* other, void* contacts,
                        int count, int isSecond);
// At most twice the body's weight, along the surface normal at point.
void qFluidBuoyancy(SimulationWorld* world, const Vec4& point, SimulationBody* body, SimulationSystem* system,
                    float volume);
void qFluidDrag(const Vec4& point, SimulationBody* body, SimulationWorld* world, SimulationSystem* system,
                bool angular);
