// Calls from the dynamics core up into the simulation world layer through the installed hook table.
#include "physics/dynamics/SimWorldOps.h"

#include "kernel/services/qkLog.h"

#include <atomic>

// The table is zero-initialised, so every entry starts null and each call below takes its missing
// path until the world layer assigns the entry. Each wrapper reads its entry on every call, so an
// entry set later takes effect on the next call.
SimWorldOps SimWorldHooks = {};

namespace
{
// Counts entries, not calls: each unset entry adds 1 at most once. Three different unset hooks,
// each called many times, read as 3.
std::atomic<int> gMissing{0};

// One line per entry for the life of the process.
void Missing(std::atomic<bool>& logged, const char* name)
{
    // exchange sets the flag and returns its old value in one atomic step. When several threads
    // reach the same unset entry at once, only the one that sees false counts and logs.
    if (!logged.exchange(true))
    {
        gMissing.fetch_add(1);
        // This is the only trace of a missing hook. Later calls through the same entry are silent
        // and still do nothing.
        qkLog("SimWorldOps: %s is not installed; the call does nothing\n", name);
    }
}
} // namespace

// Each expansion gets its own function-local static flag, so the once-only rule holds per wrapper
// rather than across all of them. The do/while(0) lets the macro be used as a single statement
// followed by a semicolon.
#define SIM_HOOK_MISSING(name)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        static std::atomic<bool> logged{false};                                                              \
        Missing(logged, name);                                                                               \
    } while (0)

// The count only grows, from 0 up to the number of distinct unset entries called so far.
int qSimWorldOpsMissingCount()
{
    return gMissing.load();
}

// The void wrappers return a void call so that the hook and the fallback share one if. When the
// hook is set, the missing path is never reached.
void qCollisionNodeDestroy(CollisionNodeHandle* node, const char* name, int flag)
{
    if (SimWorldHooks.collisionNodeDestroy)
        return SimWorldHooks.collisionNodeDestroy(node, name, flag);
    SIM_HOOK_MISSING("qCollisionNodeDestroy");
}

void qCollisionNodeUpdateFlags(CollisionNodeHandle* node, uint32_t m0, uint32_t v0, uint32_t m1, uint32_t v1,
                               int refresh, int recurse)
{
    if (SimWorldHooks.collisionNodeUpdateFlags)
        return SimWorldHooks.collisionNodeUpdateFlags(node, m0, v0, m1, v1, refresh, recurse);
    SIM_HOOK_MISSING("qCollisionNodeUpdateFlags");
}

void qCollisionFlushDeferredRefresh()
{
    if (SimWorldHooks.collisionFlushDeferredRefresh)
        return SimWorldHooks.collisionFlushDeferredRefresh();
    SIM_HOOK_MISSING("qCollisionFlushDeferredRefresh");
}

void qBodyWake(SimulationBody* body)
{
    if (SimWorldHooks.bodyWake)
        return SimWorldHooks.bodyWake(body);
    SIM_HOOK_MISSING("qBodyWake");
}

// A null result may mean the hook is unset rather than that creation failed; the log or
// qSimWorldOpsMissingCount tells that case apart.
SimulationBody* qBodyCreate(void* storage, CollisionGeometry* geometry, const Quaternion* orientation,
                            const Vec4* position, uint32_t flags, int material, int32_t userValue,
                            const AllocDesc* desc)
{
    if (SimWorldHooks.bodyCreate)
        return SimWorldHooks.bodyCreate(storage, geometry, orientation, position, flags, material, userValue,
                                        desc);
    SIM_HOOK_MISSING("qBodyCreate");
    return nullptr;
}

void qBodySetOrientation(SimulationBody* body, const Quaternion& q)
{
    if (SimWorldHooks.bodySetOrientation)
        return SimWorldHooks.bodySetOrientation(body, q);
    SIM_HOOK_MISSING("qBodySetOrientation");
}

void qBodyApplyPosition(SimulationBody* body, const Vec4& position, int flag)
{
    if (SimWorldHooks.bodyApplyPosition)
        return SimWorldHooks.bodyApplyPosition(body, position, flag);
    SIM_HOOK_MISSING("qBodyApplyPosition");
}

void qBodySetFlags(SimulationBody* body, uint32_t mask, uint32_t values)
{
    if (SimWorldHooks.bodySetFlags)
        return SimWorldHooks.bodySetFlags(body, mask, values);
    SIM_HOOK_MISSING("qBodySetFlags");
}

void qBodyRecentreShape(SimulationBody* body, const Vec4& offset, int a, void* b, int c, int d)
{
    if (SimWorldHooks.bodyRecentreShape)
        return SimWorldHooks.bodyRecentreShape(body, offset, a, b, c, d);
    SIM_HOOK_MISSING("qBodyRecentreShape");
}

void qSimulationCorrectVelocityAtPoint(SimulationWorld* world, SimulationBody* a, SimulationBody* b,
                                       const Vec4& point, float factor, const Vec4* vector, float limit,
                                       int flag)
{
    if (SimWorldHooks.simulationCorrectVelocityAtPoint)
        return SimWorldHooks.simulationCorrectVelocityAtPoint(world, a, b, point, factor, vector, limit,
                                                              flag);
    SIM_HOOK_MISSING("qSimulationCorrectVelocityAtPoint");
}

// With the hook unset, callback is never invoked and the result is 0, the same value a callback
// uses to end the step.
int qCollisionNodePairStep(void* context, const CollisionNodeHandle* a, const CollisionNodeHandle* b,
                           uint32_t flagsA, uint32_t flagsB, SimNodePairCallback callback, void* user)
{
    if (SimWorldHooks.collisionNodePairStep)
        return SimWorldHooks.collisionNodePairStep(context, a, b, flagsA, flagsB, callback, user);
    SIM_HOOK_MISSING("qCollisionNodePairStep");
    return 0;
}

// The slider and the spring slider are separate entries, so installing one does not install the
// other, and either wrapper returns null when its own entry is unset.
JointRow* qJointCreateSlider(void* storage, const SimSliderArgs& args)
{
    if (SimWorldHooks.jointCreateSlider)
        return SimWorldHooks.jointCreateSlider(storage, args);
    SIM_HOOK_MISSING("qJointCreateSlider");
    return nullptr;
}

JointRow* qJointCreateSliderSpring(void* storage, const SimSliderArgs& args)
{
    if (SimWorldHooks.jointCreateSliderSpring)
        return SimWorldHooks.jointCreateSliderSpring(storage, args);
    SIM_HOOK_MISSING("qJointCreateSliderSpring");
    return nullptr;
}

void qJointSetRowFactors(JointRow* row, float a, float b)
{
    if (SimWorldHooks.jointSetRowFactors)
        return SimWorldHooks.jointSetRowFactors(row, a, b);
    SIM_HOOK_MISSING("qJointSetRowFactors");
}

void qJointSetSystemGroup(JointRow* row, int32_t value)
{
    if (SimWorldHooks.jointSetSystemGroup)
        return SimWorldHooks.jointSetSystemGroup(row, value);
    SIM_HOOK_MISSING("qJointSetSystemGroup");
}

// With the hook unset, no joint forces are applied for that step and no error reaches the caller.
void qSimulationApplyJointForces(SimulationWorld* world, float step)
{
    if (SimWorldHooks.simulationApplyJointForces)
        return SimWorldHooks.simulationApplyJointForces(world, step);
    SIM_HOOK_MISSING("qSimulationApplyJointForces");
}

void qSimSystemIntegrate(SimulationSystem* system, float step)
{
    if (SimWorldHooks.simSystemIntegrate)
        return SimWorldHooks.simSystemIntegrate(system, step);
    SIM_HOOK_MISSING("qSimSystemIntegrate");
}

void qSimSystemConstraintPass(SimulationSystem* system, float step, int direction)
{
    if (SimWorldHooks.simSystemConstraintPass)
        return SimWorldHooks.simSystemConstraintPass(system, step, direction);
    SIM_HOOK_MISSING("qSimSystemConstraintPass");
}

void qSimSystemSetType(SimulationSystem* system, int type, SimulationBody* body, int snap, int reset)
{
    if (SimWorldHooks.simSystemSetType)
        return SimWorldHooks.simSystemSetType(system, type, body, snap, reset);
    SIM_HOOK_MISSING("qSimSystemSetType");
}

// All ten arguments pass through in order. Without the hook the result is null, even when a system
// was passed in.
SimulationSystem* qSimSystemCreateFromActor(int recordSize, uint32_t systemFlags, SimulationSystem* system,
                                            int kind, const void* description, float massScale,
                                            ActorInstance* actor, int defaultMaterial, void* userData,
                                            float sizeScale)
{
    if (SimWorldHooks.simSystemCreateFromActor)
        return SimWorldHooks.simSystemCreateFromActor(recordSize, systemFlags, system, kind, description,
                                                      massScale, actor, defaultMaterial, userData, sizeScale);
    SIM_HOOK_MISSING("qSimSystemCreateFromActor");
    return nullptr;
}

void qBodyLinkModelNodes(SimulationBody* body, ActorInstance* model, int zero, int32_t ownNode,
                         int32_t linkNode, SimulationBody* parent, const AllocDesc* desc)
{
    if (SimWorldHooks.bodyLinkModelNodes)
        return SimWorldHooks.bodyLinkModelNodes(body, model, zero, ownNode, linkNode, parent, desc);
    SIM_HOOK_MISSING("qBodyLinkModelNodes");
}

// Null when unset; storage and parameters are not touched by the wrapper.
SimulationForceGenerator* qForceGeneratorCreate(void* storage, int kind, const void* parameters, int three,
                                                int32_t userValue)
{
    if (SimWorldHooks.forceGeneratorCreate)
        return SimWorldHooks.forceGeneratorCreate(storage, kind, parameters, three, userValue);
    SIM_HOOK_MISSING("qForceGeneratorCreate");
    return nullptr;
}

// Without its hook the generator is left unbound. It logs separately from qForceGeneratorCreate,
// so each of the two is reported once.
void qForceGeneratorBind(SimulationForceGenerator* generator, SimulationBody* body, void* a, void* b)
{
    if (SimWorldHooks.forceGeneratorBind)
        return SimWorldHooks.forceGeneratorBind(generator, body, a, b);
    SIM_HOOK_MISSING("qForceGeneratorBind");
}
