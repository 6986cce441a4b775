// The switch that defers collision-node updates while a package binds, and the flush that follows.
#pragma once

// Called by the flush to process the nodes queued meanwhile (installed by the simulation layer).
using SimulationFlushFn = void (*)();
void SimulationSetFlushHandler(SimulationFlushFn fn);
void SimulationDeferNodeUpdates();
void SimulationFlushNodeUpdates();
bool SimulationNodeUpdatesDeferred();
