// Stopping a world's simulation thread, and the per-body hand-over record a threaded world keeps.
#pragma once

#include <cstdint>

struct SimulationBody;
struct SimulationWorld;
struct ThreadContext;

// Creates the semaphore (maximum 1) and the thread "SimulationThread"; 1 on success. A failed start leaves
// no semaphore and no block behind and answers 0.
int qSimulationStartThread(SimulationWorld* world);
// The thread: one world step per release of the semaphore with the request's values; leaves on quit
// (returns 2, the kernel's leave).
int32_t qSimulationThreadMain(ThreadContext* context, void* world);
// The requester's side: writes the request and releases the semaphore (a release while one is pending is
// lost). 0 for a world without a running thread.
int qSimulationRequestStep(SimulationWorld* world, float dt, int32_t flags, uint32_t solverMode);
// 1 when no request is pending or running; the world may then be read.
int qSimulationThreadIdle(const SimulationWorld* world);

// Returns at once when no thread runs; refuses (one log line) on the simulation thread itself, which would
// wait for itself. Otherwise asks the thread to stop and polls every 10 ms, servicing the kernel. Returns 1.
int qSimulationStopThread(SimulationWorld* world);
// {position, (0, 0, 0, 1), (0, 0, 0, 1), 0, 0}; null when the allocation fails.
void* qBodyCreateThreadRecord(SimulationBody* body);
