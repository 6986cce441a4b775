// The two pose exchanges between simulation systems and their animated models, run in batches of systems on
// the engine task pool: actors into systems inside each sub-step, systems into actors after the fixed steps.
#pragma once

#include "kernel/services/qkTaskPool.h"

#include <cstdint>

struct SimulationSystem;
struct SimulationWorld;

// Systems per job batch; the caller waits for each batch before collecting the next.
constexpr uint32_t SimSystemJobBatch = 128;

// Runs fn over systems[0, count) and returns when all are done. user1 is the system array, user2 the job's
// own value. The default runs on task pool 0 with the caller helping, one contiguous slice per runner, each
// runner its own slice first (the same systems every frame), or on the caller without the pool.
using SimSystemJobRunner = void (*)(const char* name, SimulationSystem** systems, uint32_t count,
                                    ParallelForFunction fn, uintptr_t user2);
void qSimSystemSetJobRunner(SimSystemJobRunner runner); // null: the default
void qSimSystemRunJobs(const char* name, SimulationSystem** systems, uint32_t count, ParallelForFunction fn,
                       uintptr_t user2);

// One system's pose onto its actor: root position for a root-driven system, the first body's node, then the
// joints' nodes (or pose, when given, else the system's pose buffer). A system of a type above 1 whose actor
// reports frame time 0 marks the actor as stepped by the physics and gives it the world's frame time.
void qSimSystemUpdateActor(SimulationSystem* system, void* pose);
// Types 0 and 1 on the caller, the others in batched jobs "Simulation Update Actors From Systems".
void qSimulationUpdateActorsFromSystems(SimulationWorld* world);

// Before the fixed steps: each linked body at the head of the awake list whose link follows its actor's motion
// gets an impulse of factor x mass towards that motion's velocity (actor motion x 60 / its frame time, zero
// for frame time 0), less any part pushing into a resting contact with a body of flag 0x2000. factor: the
// system's bodyDriveFactor, or 0.2 when negative or without a system. Answers 1.
int qSimulationDriveLinkedBodies(SimulationWorld* world);

// 1 when a type-0 or type-1 system with bodies takes its pose from its actor in this fixed step.
int qSimSystemNeedsActorPose(const SimulationSystem* system, int lastFixedStep);
// Stage 9: linked bodies follow their actors, then systems that take their pose from their actor or follow
// it run in batched jobs "Simulation Systems Update From Actors": the first are placed at their animated nodes
// (qSimSystemPoseFromLinks), the followers' bodies driven towards them (qSimSystemDriveBodies).
void qSimulationSystemsFromActors(SimulationWorld* world, float dt);
