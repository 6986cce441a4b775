// Stopping a world's simulation thread, and the per-body hand-over record a threaded world keeps.
#pragma once

struct SimulationBody;
struct SimulationWorld;

// Returns at once when no thread runs; refuses (one log line) on the simulation thread itself, which would
// wait for itself. Otherwise asks the thread to stop and polls every 10 ms, servicing the kernel. Returns 1.
int qSimulationStopThread(SimulationWorld* world);
// {position, (0, 0, 0, 1), (0, 0, 0, 1), 0, 0}; null when the allocation fails.
void* qBodyCreateThreadRecord(SimulationBody* body);
