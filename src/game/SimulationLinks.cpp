// The simulation services korvo runs with, and the links of sectors and scripts to them: the services over
// the dynamics layer, so simulation objects join their simulation behaviour's world and rays hit bodies.
#include "game/SimulationLinks.h"

#include "behaviours/CFSimulationObject.h"
#include "game/SimulationSectorLink.h"
#include "physics/DynamicsSimulationServices.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/dynamics/qSimulationQueries.h"
#include "scripting/lua/ScriptRayTest.h"
#include "world/CFBehaviour.h"
#include "world/CFWorldNode.h"

namespace
{
// The script's hit callback and its user word, behind the world's per-body callback.
struct ScriptHits
{
    ScriptBodyHitFn hit;
    void* user;
};

// Maps a body back to the world node of the behaviour stored as the body's user data; null when
// there is no owner, no node or the node is no longer valid, and the hit callback then receives
// that null.
CFWorldNode* NodeOfBody(SimulationBody* body)
{
    auto* owner = static_cast<CFBehaviour*>(Sim().BodyUser(body));
    return owner && owner->node && owner->node->IsValid() ? owner->node : nullptr;
}

// Forwards a ray hit's contacts to the script callback together with the body's node; it returns 1
// whatever the callback does.
int RayHits(SimulationWorld*, SimulationBody* body, const Vec4&, const Vec4&, ContactRecord* results,
            int count, void* user)
{
    auto* s = static_cast<ScriptHits*>(user);
    if (s->hit)
        s->hit(NodeOfBody(body), results, count, s->user);
    return 1;
}

// The same forwarding as RayHits for a sweep; the shape arguments are not used.
int SweepHits(SimulationWorld*, SimulationBody* body, int, const void*, const Vec4&, ContactRecord* results,
              int count, void* user)
{
    auto* s = static_cast<ScriptHits*>(user);
    if (s->hit)
        s->hit(NodeOfBody(body), results, count, s->user);
    return 1;
}

// The reverse of NodeOfBody: only a behaviour that is a SimulationObjectBase yields a body, so any
// other behaviour in the node's slot, or an invalid node, gives null.
SimulationBody* BodyOfNode(CFWorldNode* n)
{
    CFBehaviour* b = n && n->IsValid() ? n->data->simulationObject[n->slot] : nullptr;
    if (!b || !b->IsA(SimulationObjectBase::ClassNameHash()))
        return nullptr;
    return static_cast<SimulationObjectBase*>(b)->GetBody();
}

class ScriptSimulation final : public ScriptSimulationLink
{
  public:
    int32_t RayTest(CFBehaviour* simulation, const Vec4& start, const Vec4& direction, CollisionQuery* query,
                    ScriptBodyHitFn hit, void* user, CFWorldNode* ignored) override
    {
        // Without a world for the behaviour or a query, the test returns 0 and the callback is
        // never called.
        SimulationWorld* world = SimulationWorldOfBehaviour(simulation);
        if (!world || !query)
            return 0;
        ScriptHits hits = {hit, user};
        return qSimulationRayTest(world, start, direction, query, RayHits, &hits, BodyOfNode(ignored));
    }
    int32_t SweepTest(CFBehaviour* simulation, int32_t shapeType, const void* shapeData,
                      const Vec4& direction, CollisionQuery* query, ScriptBodyHitFn hit, void* user) override
    {
        SimulationWorld* world = SimulationWorldOfBehaviour(simulation);
        if (!world || !query)
            return 0;
        ScriptHits hits = {hit, user};
        return qSimulationSweepTest(world, shapeType, shapeData, &direction, query, SweepHits, &hits,
                                    nullptr);
    }
};
} // namespace

// The service objects are function-local statics, so the pointers handed out stay valid after this
// returns; the world look-up registered here is the one the sector link uses for static collision.
void InstallSimulationLinks()
{
    static DynamicsSimulationServices dynamics;
    static ScriptSimulation script;
    InstallSimulationServices(&dynamics);
    SetSimulationWorldOf(SimulationWorldOfBehaviour);
    SetScriptSimulationLink(&script);
}
