// The stock conditions' and actions' view of simulation objects and simulation behaviours (kinds 41, 42).
#include "behaviours/CFSimulationObject.h"

#include "physics/SimulationServices.h"
#include "registry/stock/StockWorld.h"
#include "world/CFWorldNode.h"

namespace
{
CFSimulationObject* SsObjectOf(CFBehaviour* b)
{
    // Both the kind and the IsA check must pass before the downcast; anything else gives null.
    return b && b->kind == BK_SIMULATION_OBJECT && b->IsA(CFSimulationObject::ClassNameHash())
               ? static_cast<CFSimulationObject*>(b)
               : nullptr;
}

CFWorldNode* SsNodeOfBody(SimulationBody* body)
{
    // A body whose user is not a simulation object gives a null node.
    CFSimulationObject* o = body ? SsObjectOf(static_cast<CFBehaviour*>(Sim().BodyUser(body))) : nullptr;
    return o ? o->node : nullptr;
}

bool SsContact(bool found, const SimGroundContact& c, StockContact* out)
{
    // Nothing is written unless a contact was found and out is given; upward is the normal's y.
    if (found && out)
    {
        out->upward = c.normal.y;
        out->other = SsNodeOfBody(c.other);
        out->data = c.point;
    }
    return found;
}

class SsSimulationServices final : public StockSimulationServices
{
  public:
    CFBehaviour* FindSimulation(CFWorldNode* node) override { return CFWorldNode::FindSimulation(node, true); }
    bool RayTest(CFBehaviour* simulation, const Vec4& from, const Vec4& vector, StockHit* hit) override
    {
        SimulationWorld* w = SimulationWorldOfBehaviour(simulation);
        // Starts at fraction 1 with no body, the far end of the vector; a missing world or a
        // result of 0 or less counts as no hit.
        SimRayHit nearest{1.0f, {0, 0, 0, 1}, nullptr};
        if (!w || Sim().RayTest(w, from, vector, nullptr, nullptr, nullptr, nullptr, &nearest) <= 0)
            return false;
        if (hit)
            *hit = {nearest.point, nearest.fraction};
        return true;
    }
    bool SweepTest(CFBehaviour* simulation, const Vec4& from, const Vec4& vector, float radius, StockHit* hit) override
    {
        SimulationWorld* w = SimulationWorldOfBehaviour(simulation);
        SimRayHit nearest{1.0f, {0, 0, 0, 1}, nullptr};
        // Same as RayTest, with a swept radius.
        if (!w || Sim().SweepTest(w, from, vector, radius, nullptr, &nearest) <= 0)
            return false;
        if (hit)
            *hit = {nearest.point, nearest.fraction};
        return true;
    }
    bool SetQueryExcluded(CFBehaviour* object, bool excluded) override
    {
        CFSimulationObject* o = SsObjectOf(object);
        if (!o)
            return false;
        // Returns the previous setting; flag 0x2000 is set or cleared on the whole system in mode
        // 2, otherwise on each body.
        const bool was = o->queryExcluded;
        o->queryExcluded = excluded;
        const uint32_t value = excluded ? 0x2000u : 0u;
        if (o->mode == 2 && o->system)
            Sim().SystemSetCollisionFlags(o->system, 0x2000, value);
        else
            for (SimulationBody* b : o->Bodies())
                Sim().BodySetCollisionFlags(b, 0x2000, value);
        return was;
    }
    int32_t ObjectType(CFBehaviour* object) override
    {
        CFSimulationObject* o = SsObjectOf(object);
        // 0 for anything that is not a simulation object.
        return o ? o->mode : 0;
    }
    void* Body(CFBehaviour* object, int32_t part) override
    {
        CFSimulationObject* o = SsObjectOf(object);
        if (!o || part < 0)
            return nullptr;
        // Part 0 is the root or main body; part n maps to index n−1, so part 1 gives SystemBody(…,
        // 0) or subBodiesA[0]. Out of range gives null.
        if (o->mode == 2)
        {
            if (!o->system)
                return nullptr;
            if (part == 0)
                return Sim().SystemRoot(o->system);
            return part <= Sim().SystemBodyCount(o->system) ? Sim().SystemBody(o->system, part - 1) : nullptr;
        }
        if (part == 0)
            return o->body;
        return size_t(part) <= o->subBodiesA.size() ? o->subBodiesA[size_t(part) - 1].body : nullptr;
    }
    int32_t BodyType(void* body) override
    {
        return body ? Sim().BodyShapeType(static_cast<SimulationBody*>(body)) : 0;
    }
    bool HasContactWith(CFBehaviour* object, void* body) override
    {
        CFSimulationObject* o = SsObjectOf(object);
        // True only when FindContactWith returns an index of 0 or more.
        return o && body && o->FindContactWith(static_cast<SimulationBody*>(body)) >= 0;
    }
    bool GroundContact(void* body, StockContact* out) override
    {
        SimGroundContact c{};
        // A null body is no contact.
        return body && SsContact(Sim().BodyGroundContact(static_cast<SimulationBody*>(body), &c), c, out);
    }
    bool FirstContact(void* body, StockContact* out) override
    {
        SimGroundContact c{};
        return body && SsContact(Sim().BodyFirstContact(static_cast<SimulationBody*>(body), &c), c, out);
    }
};
} // namespace

void BehavioursInstallSimulationServices()
{
    // Function-local static, so the installed pointer stays valid; only the simulations field of w
    // is filled, the rest stays value-initialised.
    static SsSimulationServices services;
    StockWorld w{};
    w.simulations = &services;
    InstallStockWorld(w);
}
