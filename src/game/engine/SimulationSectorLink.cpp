// The sectors' simulation link: static collision nodes in the simulation behaviour's world.
#include "game/engine/SimulationSectorLink.h"

#include "behaviours/CFSimulationObject.h"
#include "physics/SimulationServices.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/dynamics/qSimulationWorld.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

#include <atomic>

namespace
{
std::atomic<SimulationWorldOfFn> sWorldOf{nullptr};

class SimulationSectorLink : public SectorSimulationLink
{
  public:
    bool CreateStaticCollision(Sector* sector, CFBehaviour* simulation) override
    {
        SimulationWorldOfFn worldOf = sWorldOf.load();
        SimulationWorld* world = worldOf && simulation ? worldOf(simulation) : nullptr;
        uint32_t word = 0xFFFFFFFF;
        if (!qSimulationCreateStaticNode(world, &word))
            return false;
        sector->collisionNode = word;
        return true;
    }
    // A node whose world went first was let go by it and is still ours to destroy.
    void DestroyStaticCollision(Sector* sector) override
    {
        qSimulationDestroyStaticNode(sector->collisionNode);
        sector->collisionNode = 0xFFFFFFFF;
    }
    // The ignored node's body (or system) is left out of the rays with collision flag 0x2000.
    void SetIgnored(CFWorldNode* node, bool on) override
    {
        CFBehaviour* b = node && node->IsValid() ? node->data->simulationObject[node->slot] : nullptr;
        if (!b || !b->IsA(SimulationObjectBase::ClassNameHash()))
            return;
        auto* object = static_cast<SimulationObjectBase*>(b);
        if (SimulationBody* body = object->GetBody())
            Sim().BodySetCollisionFlags(body, 0x2000, on ? 0x2000u : 0u);
        if (SimulationSystem* system = object->GetSystem())
            Sim().SystemSetCollisionFlags(system, 0x2000, on ? 0x2000u : 0u);
    }
    int32_t RayTest(CFBehaviour* simulation, const Vec4& start, const Vec4& ray, void* query, void* callback,
                    void* value, float* fraction, Vec4* point) override
    {
        SimulationWorldOfFn worldOf = sWorldOf.load();
        SimulationWorld* world = worldOf && simulation ? worldOf(simulation) : nullptr;
        if (!world)
            return 0;
        SimRayHit hit{1.0f, {0, 0, 0, 1}, nullptr};
        const int32_t hits = Sim().RayTest(world, start, ray, query, callback, value, nullptr, &hit);
        if (hits > 0)
        {
            *fraction = hit.fraction;
            *point = hit.point;
        }
        return hits;
    }
    bool WantsNearest(void* query) override
    {
        auto* q = static_cast<CollisionQuery*>(query);
        return q && (q->flags & QueryNearest) && q->results;
    }
    // The nearest hit of a later simulation was found along the ray the earlier ones shortened.
    void ScaleResultFraction(void* query, float scale) override
    {
        auto* q = static_cast<CollisionQuery*>(query);
        if (q && q->results)
            q->results[0].time *= scale;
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
