// The stock actions' body services in the running game: the simulation objects' bodies and systems, the
// joints of joint behaviours, the systems' controllers, the shared material table and the node's motion.
#include "game/engine/GameStockBodies.h"

#include "behaviours/CFBehaviourJoint.h"
#include "behaviours/CFSimulationObject.h"
#include "physics/SimulationServices.h"
#include "physics/dynamics/ResponseCurve.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationForceGenerator.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBodyController.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qSimSystemHelpers.h"
#include "physics/dynamics/qSimSystemModes.h"
#include "registry/stock/StockWorld.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{

// A behaviour counts as a simulation object only when its kind byte and its class check both
// agree. A null behaviour, or either check failing, gives null.
SimulationObjectBase* ObjectOf(CFBehaviour* b)
{
    return b && b->kind == BK_SIMULATION_OBJECT && b->IsA(SimulationObjectBase::ClassNameHash())
               ? static_cast<SimulationObjectBase*>(b)
               : nullptr;
}

// Body, system and controller handles cross the stock interface as void pointers. These casts only
// restore the type and check nothing.
SimulationBody* BodyOf(void* body)
{
    return static_cast<SimulationBody*>(body);
}

SimulationSystem* SystemOf(void* system)
{
    return static_cast<SimulationSystem*>(system);
}

SimulationForceGenerator* ControllerOf(void* controller)
{
    return static_cast<SimulationForceGenerator*>(controller);
}

// Every service that takes a handle treats null as nothing to do and returns null, zero or
// nothing. SetMaterialFriction instead ignores rows outside the table.
class GameStockBodies final : public StockBodyServices
{
  public:
    void* Joint(CFBehaviour* b) override
    {
        if (!b || b->kind != BK_JOINT || !b->IsA(BehaviourJointBase::ClassNameHash()))
            return nullptr;
        return static_cast<BehaviourJointBase*>(b)->joint;
    }

    void SetJointFlags(void* joint, uint32_t mask, bool on) override
    {
        // The values are either the whole mask or zero, so all masked bits are set or cleared
        // together. For example, mask 0x6 with on true passes values 0x6, and with on false passes
        // 0.
        if (joint)
            Sim().JointSetFlags(static_cast<SimulationJoint*>(joint), mask, on ? mask : 0u);
    }

    void* System(CFBehaviour* b) override
    {
        SimulationObjectBase* o = ObjectOf(b);
        // Only an object in mode 2 hands out its system. Any other mode reads as having no system.
        return o && o->mode == 2 ? o->GetSystem() : nullptr;
    }

    uint32_t BodyFlags(void* body) override { return body ? Sim().BodyFlags(BodyOf(body)) : 0u; }

    void SetBodyFlags(void* body, uint32_t mask, uint32_t values) override
    {
        if (body)
            Sim().BodySetFlags(BodyOf(body), mask, values);
    }

    void SetBodyVelocity(void* body, const Vec4& v, bool angular, int32_t space) override
    {
        if (!body)
            return;
        if (angular)
            qBodySetAngularVelocity(BodyOf(body), v, space);
        else
            qBodySetLinearVelocity(BodyOf(body), v, space);
    }

    void SetSystemVelocity(void* system, const Vec4& v, bool angular) override
    {
        if (!system)
            return;
        // Absolute: every body takes v; the other velocity is cleared (linear) or follows the turn (angular).
        if (angular)
            qSimSystemSetAngularVelocity(SystemOf(system), v, true, false);
        else
            qSimSystemSetLinearVelocity(SystemOf(system), v, true, false);
    }

    void SetSystemFlags(void* system, uint32_t mask, uint32_t values) override
    {
        if (system)
            Sim().SystemSetFlags(SystemOf(system), mask, values);
    }

    void SetSystemType(void* system, int32_t type, int32_t wake) override
    {
        if (system)
            qSimSystemChangeType(SystemOf(system), type, nullptr, wake, 0);
    }

    void SetGravityMultiplier(void* body, float m) override
    {
        if (body)
            Sim().BodySetGravityScale(BodyOf(body), m);
    }

    int32_t SystemBodyCount(void* system) override
    {
        const SimulationSystem* s = SystemOf(system);
        // A system with no body array reports zero bodies, whatever its count field holds.
        return s && s->bodies ? s->bodyCount : 0;
    }

    void* SystemBody(void* system, int32_t index) override
    {
        const SimulationSystem* s = SystemOf(system);
        // The index must lie in 0..bodyCount-1. With 3 bodies, indexes 0 to 2 return a body, while
        // 3 or -1 return null.
        if (!s || !s->bodies || index < 0 || index >= s->bodyCount)
            return nullptr;
        return s->bodies[index];
    }

    // The root body is held apart from the bodies array, so SystemBodyCount does not count it.
    void* SystemExtraBody(void* system) override { return system ? SystemOf(system)->rootBody : nullptr; }

    void* FindController(void* system, uint32_t nameHash) override
    {
        // The name hash is passed as signed, with its bits unchanged.
        return system ? qSimSystemFindGenerator(SystemOf(system), static_cast<int32_t>(nameHash)) : nullptr;
    }

    int32_t ControllerType(void* controller) override
    {
        return controller ? ControllerOf(controller)->kind : 0;
    }

    void SetControllerPower(void* controller, float power) override
    {
        if (controller)
            qBodyControllerSetPower(ControllerOf(controller), power);
    }

    // Only the engine (kind 4) has a direction: reverse is gear 0; forward keeps a forward gear.
    void SetControllerDirection(void* controller, int32_t direction) override
    {
        if (!controller || ControllerOf(controller)->kind != 4)
            return;
        auto* engine = reinterpret_cast<ControllerEngineParams*>(ControllerOf(controller)->parameters);
        // Direction 1 selects gear 0 (reverse). Direction 0 leaves reverse for gear 1 and leaves
        // any forward gear as it is, so gear 3 stays 3. Other directions change nothing.
        if (direction == 1)
            engine->gear = 0;
        else if (direction == 0 && engine->gear == 0)
            engine->gear = 1;
    }

    // The engine's torque is its curve's scale; each controller holds its own curve, so no other changes.
    void SetControllerTorque(void* controller, float torque) override
    {
        if (!controller || ControllerOf(controller)->kind != 4)
            return;
        ResponseCurve* curve =
            reinterpret_cast<ControllerEngineParams*>(ControllerOf(controller)->parameters)->torqueCurve;
        if (!curve)
            return;
        // A function curve only takes the torque as its scale. A point curve is rebuilt from its
        // own count and points with the torque as the new scale.
        if (curve->flags & ResponseCurveFunction)
            curve->scale = torque;
        else
            qResponseCurveCreate(curve, curve->count, curve->points, torque); // also its scaled bounds
    }

    uint32_t MaterialCount() override { return SimMaterialCount; }

    void SetMaterialFriction(uint32_t row, float friction) override
    {
        // Contacts read the friction field of this table.
        if (row < uint32_t(SimMaterialCount))
            SimMaterialTable[row].friction = friction;
    }

    void SetMotion(CFWorldNode* node, const Vec4& motion) override
    {
        if (!node || !node->IsValid())
            return;
        // Either transform may be the moving one the frame steps; a plain transform keeps no motion.
        for (Transform* t : {node->CommittedTransform(), node->PendingTransform()})
            if (t && (t->flags & TRANSFORM_MOVING))
            {
                Vec4& velocity = static_cast<MovingTransform*>(t)->velocity;
                // Only x, y and z are copied; the velocity's w keeps its previous value.
                velocity.x = motion.x;
                velocity.y = motion.y;
                velocity.z = motion.z;
            }
    }
};

} // namespace

void InstallGameStockBodies()
{
    // A function-local static, so the pointer handed to InstallStockWorld stays valid for the run
    // and repeated calls pass the same object. Only the bodies slot of the value-initialised
    // StockWorld is filled here.
    static GameStockBodies bodies;
    StockWorld w{};
    w.bodies = &bodies;
    InstallStockWorld(w);
}
