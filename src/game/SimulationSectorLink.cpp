// The sectors' simulation link: static collision nodes in the simulation behaviour's world.
#include "game/SimulationSectorLink.h"

#include "physics/dynamics/qSimulationWorld.h"
#include "world/Sector.h"

#include <atomic>

namespace
{
// The world look-up set by SetSimulationWorldOf, held atomically so that setting and reading it
// from different threads do not race on the pointer.
std::atomic<SimulationWorldOfFn> sWorldOf{nullptr};

class SimulationSectorLink : public SectorSimulationLink
{
  public:
    bool CreateStaticCollision(Sector* sector, CFBehaviour* simulation) override
    {
        SimulationWorldOfFn worldOf = sWorldOf.load();
        SimulationWorld* world = worldOf && simulation ? worldOf(simulation) : nullptr;
        uint32_t word = 0xFFFFFFFF;
        // The sector's collisionNode changes only when the node is created; on failure it keeps
        // its old value.
        if (!qSimulationCreateStaticNode(world, &word))
            return false;
        sector->collisionNode = word;
        return true;
    }
};

SimulationSectorLink sLink;
} // namespace

void SetSimulationWorldOf(SimulationWorldOfFn fn)
{
    sWorldOf.store(fn);
}

void InstallSimulationSectorLink()
{
    SetSectorSimulationLink(&sLink);
}
