// Stepping a world: frame time into fixed steps through the accumulator, fixed steps into sub-steps, and the
// sub-step's stages in their order. On the caller's thread, or the world's simulation thread.
#pragma once

#include <cstdint>

struct SimulationWorld;

// Step flags of the step.
enum : uint32_t
{
    SimStepLastSubStep = 0x1,
    SimStepOneSubStep = 0x8,
    SimStepNoDrive = 0x400,
    SimStepNoShapeFollow = 0x800,
    SimStepPaused = 0x10000,
    SimStepLastFixed = 0x40000,
    SimStepActorLinksOff = 0x400000,
    SimStepFirstFixed = 0x800000,
};

// Runs as many fixed steps as the accumulator holds (flags: a negative value keeps stepFlags). Returns the
// sub-steps run; 0 when paused. A frame time that is negative or not finite runs nothing (one log line).
int qSimulationStep(SimulationWorld* world, float dt, int32_t flags, uint32_t solverMode);
// One fixed step in up to subStepCount sub-steps (one with flag 0x8); returns the sub-steps run.
int qSimulationFixedStep(SimulationWorld* world, float step, int32_t flags, uint32_t solverMode);
// The stages of one sub-step; returns the time it consumed.
float qSimulationSubStep(SimulationWorld* world, float left, int32_t flags, uint32_t solverMode);
// Linked bodies at the front of the awake list hand their pose to their nodes (the node moves only in the
// frame's last fixed step). A body outside a system whose link has 0x1 and 0x10 moves its model's root by
// its step displacement; the model's matrices are rebuilt in the frame's last fixed step when the model asks
// for it (flag 0x4) and nothing holds the body. Nothing is moved while the world is paused.
void qSimulationWriteBackNodes(SimulationWorld* world, float dt);
inline void qSimulationSyncLinkedBodies(SimulationWorld* world, float dt)
{
    qSimulationWriteBackNodes(world, dt);
}
// Frees this thread's impact lists, which otherwise stay at their largest size until the thread ends (for a
// process's main thread: after its heaps are checked).
void qSimulationReleaseStepScratch();
