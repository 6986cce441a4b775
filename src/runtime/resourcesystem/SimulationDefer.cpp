// Deferred collision-node updates: a main-thread switch and a flush hook.
#include "runtime/resourcesystem/SimulationDefer.h"

namespace
{
bool g_deferred = false;
SimulationFlushFn g_flush = nullptr;
} // namespace

void SimulationSetFlushHandler(SimulationFlushFn fn)
{
    g_flush = fn;
}

void SimulationDeferNodeUpdates()
{
    g_deferred = true;
}

void SimulationFlushNodeUpdates()
{
    g_deferred = false;
    if (g_flush)
        g_flush();
}

bool SimulationNodeUpdatesDeferred()
{
    return g_deferred;
}
