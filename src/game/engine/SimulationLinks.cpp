// The simulation services korvo runs with, and the links of sectors and scripts to them: the services over
// the dynamics layer, so simulation objects join their simulation behaviour's world and rays hit bodies.
#include "game/engine/SimulationLinks.h"

#include "behaviours/CFSimulationObject.h"
#include "game/engine/SimulationSectorLink.h"
#include "physics/DynamicsSimulationServices.h"
#include "physics/collision/CollisionQuery.h"
#include "kernel/services/qkLog.h"
#include "navigation/NavShapeQuery.h"
#include "navigation/NavigationBehaviours.h"
#include "physics/collision/CollisionNode.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qSimulationQueries.h"
#include "physics/dynamics/qSimulationWorld.h"
#include "scripting/lua/ScriptRayTest.h"
#include "world/CFBehaviour.h"
#include "world/CFWorldNode.h"

namespace
{
// The script's hit callback and its user word, behind the world's per-body callback.
struct ScriptHits
{
    // May be null; the adapters then report nothing to the script.
    ScriptBodyHitFn hit;
    void* user;
};

// The body's user is taken as the owning behaviour; the result is null when there is no owner, no
// node, or the node is no longer valid.
CFWorldNode* NodeOfBody(SimulationBody* body)
{
    auto* owner = static_cast<CFBehaviour*>(Sim().BodyUser(body));
    return owner && owner->node && owner->node->IsValid() ? owner->node : nullptr;
}

// Hands each hit body's contacts to the script with that body's node, which may be null, and
// always returns 1, whereas NavBoxOwner can return 0 when its visitor declines.
int RayHits(SimulationWorld*, SimulationBody* body, const Vec4&, const Vec4&, ContactRecord* results,
            int count, void* user)
{
    auto* s = static_cast<ScriptHits*>(user);
    if (s->hit)
        s->hit(NodeOfBody(body), results, count, s->user);
    return 1;
}

int SweepHits(SimulationWorld*, SimulationBody* body, int, const void*, const Vec4&, ContactRecord* results,
              int count, void* user)
{
    auto* s = static_cast<ScriptHits*>(user);
    if (s->hit)
        s->hit(NodeOfBody(body), results, count, s->user);
    return 1;
}

// Only a behaviour in the node's simulation-object slot that derives from SimulationObjectBase
// yields a body; a null or invalid node gives null, which RayTest passes as no body to ignore.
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
    // Returns 0 without querying when the behaviour has no world or there is no query. Otherwise
    // it returns the world's result. hits lives on the stack, so the user pointer given to RayHits
    // is valid only during this call.
    int32_t RayTest(CFBehaviour* simulation, const Vec4& start, const Vec4& direction, CollisionQuery* query,
                    ScriptBodyHitFn hit, void* user, CFWorldNode* ignored) override
    {
        SimulationWorld* world = SimulationWorldOfBehaviour(simulation);
        if (!world || !query)
            return 0;
        ScriptHits hits = {hit, user};
        return qSimulationRayTest(world, start, direction, query, RayHits, &hits, BodyOfNode(ignored));
    }
    // Works like RayTest for a shape swept along direction, except that no body is left out.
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
// RayTest and SweepTest do not use this; InstallSimulationLinks installs it, and NavBoxOwner uses
// its records to keep to the bodies these services made.
DynamicsSimulationServices sDynamics;

// One line per dynamic body when it first comes to rest: its node and where it rests.
void LogFirstRest(SimulationBody* body, void*)
{
    // The log shows name hash 0 when the body has no valid node.
    CFWorldNode* node = NodeOfBody(body);
    const Vec4 p = Sim().BodyPosition(body);
    qkLog("Simulation: node %08x first sleeps at (%.3f, %.3f, %.3f)\n", node ? node->NameHash() : 0u, p.x, p.y,
          p.z);
}

// The navigation builder's box query: the bodies the services made whose nodes the box touches, with their
// world-space shapes.
struct NavBoxVisit
{
    tarsktech::gameai::NavShapeVisitor visit;
    void* user;
};

// Skips bodies without a dynamics record or shape instance by returning 1. The node flags are the
// collision node's categories, or 0 when its handle is not valid. The visitor's false answer
// becomes 0.
int NavBoxOwner(SimulationWorld*, void* owner, const CollisionBox*, void* value)
{
    auto* body = static_cast<SimulationBody*>(owner);
    if (!body || !sDynamics.RecordOf(body) || !body->shapeInstance)
        return 1;
    const CollisionNodeHandle node = qBodyNode(body);
    tarsktech::gameai::NavShapeOwner shape;
    shape.owner = body;
    shape.node = qCollisionNodeWord(node);
    shape.nodeFlags = qCollisionNodeValid(node) ? qCollisionNodeCategories(node) : 0u;
    shape.shapeType = body->shapeType;
    shape.shapeData = body->shapeInstance;
    auto* v = static_cast<NavBoxVisit*>(value);
    return v->visit(shape, v->user) ? 1 : 0;
}

// Returns at once on null bounds or a null visitor. Each bound is three floats, widened into a
// point with w set to 1.
void NavBoxQuery(SimulationWorld* world, const float* bmin, const float* bmax, uint32_t group, uint32_t mask,
                 tarsktech::gameai::NavShapeVisitor visit, void* user)
{
    if (!world || !bmin || !bmax || !visit)
        return;
    CollisionBox box;
    box.min = {bmin[0], bmin[1], bmin[2], 1.0f};
    box.max = {bmax[0], bmax[1], bmax[2], 1.0f};
    NavBoxVisit v = {visit, user};
    qSimulationBoxQuery(world, box, group, mask, nullptr, 0, NavBoxOwner, &v);
}
} // namespace

// The services are installed before the first-sleep listener is set on them. script is a
// function-local static, so the pointer handed to SetScriptSimulationLink stays valid after this
// returns.
void InstallSimulationLinks()
{
    static ScriptSimulation script;
    InstallSimulationServices(&sDynamics);
    sDynamics.SetFirstSleepListener(LogFirstRest, nullptr);
    tarsktech::gameai::SetNavBoxQuery(NavBoxQuery);
    tarsktech::gameai::SetNavSimulationWorldOf(SimulationWorldOfBehaviour);
    SetSimulationWorldOf(SimulationWorldOfBehaviour);
    SetScriptSimulationLink(&script);
}
