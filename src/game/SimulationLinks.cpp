// The simulation services korvo runs with, and the links of sectors and scripts to them. Until the
// dynamics layer installs its implementation of the contract, the null form stands: no world is joined
// (simulation objects stay out), nothing is created and rays hit nothing.
#include "game/SimulationLinks.h"

#include "behaviours/CFSimulationObject.h"
#include "game/SimulationSectorLink.h"
#include "physics/SimulationServices.h"
#include "scripting/lua/ScriptRayTest.h"

namespace
{
class NullSimulation final : public SimulationServices
{
};

class ScriptSimulation final : public ScriptSimulationLink
{
  public:
    int32_t RayTest(CFBehaviour* simulation, const Vec4& start, const Vec4& direction, CollisionQuery* query,
                    ScriptBodyHitFn hit, void* user, CFWorldNode*) override
    {
        SimulationWorld* world = SimulationWorldOfBehaviour(simulation);
        if (!world)
            return 0;
        return Sim().RayTest(world, start, direction, query, reinterpret_cast<void*>(hit), user, nullptr, nullptr);
    }
};
} // namespace

void InstallSimulationLinks()
{
    static NullSimulation none;
    static ScriptSimulation script;
    InstallSimulationServices(&none);
    SetSimulationWorldOf(SimulationWorldOfBehaviour);
    SetScriptSimulationLink(&script);
}
