// The simulation services over the dynamics layer: bodies made from shape setups with their own geometry,
// worlds made by qSimulationCreate and stepped by qSimulationStep, the listeners, contacts, filters and
// the ray and sweep queries. Main thread only, between steps.
#pragma once

#include "physics/SimulationServices.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

struct CollisionGeometry;
struct JointRow;
struct SimulationContact;
struct SimulationListener;

class DynamicsSimulationServices final : public SimulationServices
{
  public:
    DynamicsSimulationServices();
    ~DynamicsSimulationServices() override;

    // ---- bodies ----
    SimulationWorld* BodyWorld(SimulationBody*) override;
    void BodyWake(SimulationBody*) override;
    void BodySleep(SimulationBody*) override;
    bool BodyIsAsleep(SimulationBody*) override;
    bool BodyUpdatedLastStep(SimulationBody*) override;
    uint32_t BodyFlags(SimulationBody*) override;
    void BodySetFlags(SimulationBody*, uint32_t mask, uint32_t values) override;
    void BodySetCollisionFlags(SimulationBody*, uint32_t mask, uint32_t values) override;
    void BodySetFilter(SimulationBody*, uint32_t group, uint32_t mask) override;
    Vec4 BodyPosition(SimulationBody*) override;
    Quaternion BodyOrientation(SimulationBody*) override;
    void BodySetPosition(SimulationBody*, const Vec4&, int32_t reference) override;
    void BodySetOrientation(SimulationBody*, const Quaternion&, int32_t reference) override;
    Vec4 BodyLinearVelocity(SimulationBody*) override;
    void BodySetLinearVelocity(SimulationBody*, const Vec4&) override;
    Vec4 BodyAngularVelocity(SimulationBody*) override;
    void BodySetAngularVelocity(SimulationBody*, const Vec4&) override;
    bool BodyGravityDirection(SimulationBody*, Vec4*) override;
    float BodyRadius(SimulationBody*) override;
    void BodySyncCollision(SimulationBody*) override;
    bool BodyGroundContact(SimulationBody*, SimGroundContact*) override;
    void BodyClearContacts(SimulationBody*) override;
    bool BodyFirstContact(SimulationBody*, SimGroundContact*) override;
    int32_t BodyShapeType(SimulationBody*) override;
    int32_t ContactBetween(SimulationBody*, SimulationBody*) override;
    bool ContactValue(SimulationBody* own, SimulationBody* other, float* value) override;
    void BodySetContactFilters(SimulationBody*, SimContactFilterFn, SimContactFilterFn, void* user) override;
    // The handler is told of each contact ring of the body, the body first, whichever body of the pair it is.
    void BodySetContactHandler(SimulationBody*, SimContactHandlerFn, void* user) override;
    void* BodyUser(SimulationBody*) override;
    void BodyResetMotion(SimulationBody*) override;
    void BodyDestroy(SimulationBody*) override;
    Vec4 BodyReferencePosition(SimulationBody*, int32_t reference) override;
    // A fresh geometry over a copy of the source's shape record, with the source's mass and mass properties.
    void BodyCopyProperties(SimulationBody* target, SimulationBody* source) override;

    SimulationBody* BodyCreate(const SimBodySetup&) override;
    void BodySetShape(SimulationBody*, const SimBodySetup&) override;
    void BodySetUser(SimulationBody*, void*) override;
    void BodySetGravityScale(SimulationBody*, float) override;
    void BodySetScale(SimulationBody*, float) override;
    Vec4 BodyInertia(SimulationBody*) override;
    void BodySetInertia(SimulationBody*, const Vec4&) override;
    void BodySetBounds(SimulationBody*, const Vec4& minimum, const Vec4& maximum) override;
    void BodySetMaterial(SimulationBody*, int32_t) override;
    bool BodyGravity(SimulationBody*, Vec4* gravity, float* scale) override;
    void BodyApplyForce(SimulationBody*, const Vec4&) override;
    void BodySetContactCallback(SimulationBody*, void* user) override;

    // ---- systems ----
    // Kind 1 (buoyancy) is a body of fluid of the setup's shape; kind 3 a system of no bodies of its own.
    // Kind 2 (a rag doll) is built from its model's checked description (setup.model, a SimRagdollModel).
    SimulationSystem* SystemCreate(const SimSystemSetup&) override;
    void SystemSetParameters(SimulationSystem*, const SimSystemSetup&) override;
    void SystemSetUser(SimulationSystem*, void*) override;
    void SystemSetFlags(SimulationSystem*, uint32_t mask, uint32_t value) override;
    void SystemSetCollisionFlags(SimulationSystem*, uint32_t mask, uint32_t value) override;
    void SystemSetType(SimulationSystem*, int32_t) override;
    void SystemWake(SimulationSystem*) override;
    void SystemDestroy(SimulationSystem*) override;
    SimulationWorld* SystemWorld(SimulationSystem*) override;
    int32_t SystemType(SimulationSystem*) override;
    void SystemSetPosition(SimulationSystem*, const Vec4&, bool teleport) override;
    void SystemSetTransform(SimulationSystem*, const Quaternion&) override;
    void SystemSleep(SimulationSystem*) override;
    int32_t SystemBodyCount(SimulationSystem*) override;
    SimulationBody* SystemBody(SimulationSystem*, int32_t) override;
    SimulationBody* SystemRoot(SimulationSystem*) override;
    void SystemSetJointFactor(SimulationSystem*, float) override;

    // ---- worlds ----
    SimulationWorld* CreateWorld(const SimWorldSetup&) override;
    void DestroyWorld(SimulationWorld*) override;
    void SetScale(SimulationWorld*, int32_t preset, float length, float value, float inverse,
                  float step) override;
    void SetGravity(SimulationWorld*, const Vec4&) override;
    // The rest thresholds: linear and angular speed, linear and angular acceleration (stored squared),
    // rest time (kept when not positive), drift and turn.
    void SetTolerances(SimulationWorld*, const float* seven) override;
    // The masked bits of the world's step flags.
    void SetWorldFlags(SimulationWorld*, uint32_t mask, uint32_t value) override;
    SimIntegrateFn SetIntegrator(SimulationWorld*, SimIntegrateFn) override;
    void IntegrateBody(SimulationWorld*, SimulationBody*, float dt, bool factors) override;
    int32_t StepCounter(SimulationWorld*) override;
    float LookAhead(SimulationWorld*) override;
    Vec4 WorldGravityDirection(SimulationWorld*) override;
    int32_t StepWorld(SimulationWorld*, float dt) override;
    int32_t WorldBodies(SimulationWorld*, SimulationBody** out, int32_t capacity) override;
    void AddBody(SimulationWorld*, SimulationBody*) override;
    void RemoveBody(SimulationWorld*, SimulationBody*) override;
    void AddSystem(SimulationWorld*, SimulationSystem*) override;
    void RemoveSystem(SimulationWorld*, SimulationSystem*) override;
    void AddListener(SimulationWorld*, SimBodyLeftFn, void* user) override;
    void RemoveListener(SimulationWorld*, SimBodyLeftFn, void* user) override;
    float GlobalMinimum() override { return globalMinimum; }
    void SetGlobalMinimum(float value) override { globalMinimum = value; }

    // ---- materials ----
    // The shared table's first entry; a world's own table is valid for that world.
    SimMaterialHandle DefaultMaterial() override;
    bool MaterialValid(const SimMaterialHandle&, SimulationWorld*) override;
    // The tables carry no mark of their own: every valid entry serves moving bodies.
    bool MaterialMarked(const SimMaterialHandle&) override;

    // ---- joints ----
    // Kinds 0, 1, 5, 6, 7, 11, 12, 16, 17, 18, 19 and 20 with their values in the bodies' frames; contract
    // flag 0x8000 switches the joint off beside its enabled bit 0x1.
    SimulationJoint* JointCreate(const SimJointSetup&) override;
    void JointSetRowFactors(SimulationJoint*, const float* five) override;
    void JointSetBreakLimit(SimulationJoint*, float) override;
    uint32_t JointFlags(SimulationJoint*) override;
    void JointSetFlags(SimulationJoint*, uint32_t mask, uint32_t value) override;
    bool JointInSystem(SimulationJoint*) override;
    void JointAdd(SimulationWorld*, SimulationJoint*) override;
    void JointRemove(SimulationJoint*) override;
    void JointDestroy(SimulationJoint*) override;

    // ---- collision nodes ----
    // Nodes of the collision pool by their words; the services destroy only the nodes they made.
    uint32_t CollisionNodeCreate(uint32_t state, const Vec4* boxMin, const Vec4* boxMax) override;
    void CollisionNodeDestroy(uint32_t) override;
    uint32_t CollisionNodeStateWord(uint32_t) override;
    bool CollisionNodeBox(uint32_t, Vec4* min, Vec4* max) override;
    bool CollisionNodeInWorld(uint32_t) override;
    void CollisionNodeAddToWorld(SimulationWorld*, uint32_t) override;
    void CollisionNodeRemoveFromWorld(uint32_t) override;
    // Only within one collision world.
    void CollisionNodeSetParent(uint32_t node, uint32_t parent) override;
    void CollisionNodeRefresh(uint32_t, int32_t kind) override;
    int32_t CollisionNodeChildCount(uint32_t) override;
    int32_t CollisionNodeSplit(uint32_t compound, int32_t limit, uint32_t* nodes, int32_t capacity) override;

    // ---- queries ----
    int32_t RayTest(SimulationWorld*, const Vec4& start, const Vec4& ray, void* query, void* callback,
                    void* value, SimulationBody* ignored, SimRayHit* nearest) override;
    int32_t SweepTest(SimulationWorld*, const Vec4& start, const Vec4& ray, float radius,
                      SimulationBody* ignored, SimRayHit* nearest) override;

    // Told once per dynamic body the services made, after the step in which it is first found asleep.
    using BodyRestFn = void (*)(SimulationBody* body, void* user);
    void SetFirstSleepListener(BodyRestFn listener, void* user);

    // What the services keep beside a body they made.
    struct BodyRecord
    {
        CollisionGeometry* geometry = nullptr;
        alignas(16) unsigned char shape[64] = {};
        void* user = nullptr;
        SimContactHandlerFn handler = nullptr;
        void* handlerUser = nullptr;
        void* callbackUser = nullptr; // the contact callback record's user word
        SimContactFilterFn filterA = nullptr;
        SimContactFilterFn filterB = nullptr;
        void* filterUser = nullptr;
        Vec4 lastPosition = {0, 0, 0, 1};
        bool sleptOnce = false;
    };
    // A joint the services made: its rows, its bodies as created (a static body leaves the rows for their
    // static slot) and the switches behind the rows' enabled bit.
    struct JointRecord
    {
        JointRow* row = nullptr;
        SimulationBody* bodies[2] = {};
        bool enabled = true; // the caller's bit 0x1
        bool off = false;    // the caller's bit 0x8000
        bool orphan = false; // one of its bodies was destroyed: it never joins a world again
    };
    JointRecord* JointOf(SimulationJoint* joint);
    struct ListenerRecord;
    struct WorldRecord
    {
        int32_t steps = 0;
        std::vector<std::unique_ptr<ListenerRecord>> listeners;
    };
    BodyRecord* RecordOf(SimulationBody* body);

  private:
    static int BodyFilter(SimulationWorld*, SimulationBody* self, SimulationBody* other, void*, int, int);
    static int BodyContact(SimulationWorld*, SimulationBody* self, SimulationBody* other, void*, int, int);
    static void ListenerCall(SimulationWorld*, SimulationBody* body, void* user);
    CollisionGeometry* MakeGeometry(const SimBodySetup& setup, BodyRecord* record);

    void JointApplySwitch(JointRecord* record);
    void JointsLoseBody(SimulationBody* body);

    std::map<SimulationBody*, std::unique_ptr<BodyRecord>> bodies;
    // The ring of contacts the handlers are being told of (null outside BodyContact).
    SimulationContact* reported = nullptr;
    int reportedCount = 0;
    std::map<SimulationJoint*, std::unique_ptr<JointRecord>> joints;
    // The systems the services made, with their user words.
    std::map<SimulationSystem*, void*> systems;
    std::map<SimulationWorld*, WorldRecord> worlds;
    // The collision nodes the services made, by word.
    std::set<uint32_t> nodes;
    float globalMinimum = 0.0f;
    BodyRestFn restListener = nullptr;
    void* restUser = nullptr;
};
