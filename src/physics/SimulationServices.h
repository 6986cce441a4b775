// The calls the world and behaviour layers make of the simulation layer: bodies, systems of bodies,
// simulation worlds, joints and ray tests, behind one contract. The simulation layer installs its own;
// until then the base answers nothing (no world is joined, rays hit nothing, nothing is created). The
// types are the simulation layer's own and stay opaque here. Main thread only, between steps.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

struct ActorInstance;
struct SimulationBody;
struct SimulationJoint;
struct SimulationSystem;
struct SimulationWorld;

// Body flag bits the callers name.
enum : uint32_t
{
    SIM_BODY_COLLISION_OFF = 0x2,
    SIM_BODY_CONTROLLED = 0x100, // cleared by the controller before each step
    SIM_BODY_MARKER = 0x200,
    SIM_BODY_KINEMATIC = 0x400,
};

// A body's position or orientation reference: its origin, its reference point, its centre of mass.
enum : int32_t
{
    SIM_REFERENCE_ORIGIN = 0,
    SIM_REFERENCE_POINT = 1,
    SIM_REFERENCE_CENTRE_OF_MASS = 2,
};

// The nearest hit of a ray test: its fraction along the ray first, its point after.
struct SimRayHit
{
    float fraction;
    Vec4 point;
    SimulationBody* body;
};

// The contact a body stands on: the normal turned towards the body, the point and the other body.
struct SimGroundContact
{
    Vec4 normal;
    Vec4 point;
    SimulationBody* other;
};

// A collision node as a 32-bit word (index | slot << 16); all bits set for none.
constexpr uint32_t SimNoCollisionNode = 0xFFFFFFFFu;

// A material: an index into a material table (the default pair names the shared table).
struct SimMaterialHandle
{
    int32_t index;
    const void* table;
};

// qSimulationCreate's sizes and flags.
struct SimWorldSetup
{
    int32_t bodies;
    uint32_t flags;
    int32_t contacts;
    int32_t joints;
    int32_t rows;
    int32_t threadOption;
};

// qJointCreate's arguments: two bodies (either may be null: the world), anchors relative to each, the
// creation flags, the kind and its values.
struct SimJointSetup
{
    SimulationBody* a;
    SimulationBody* b;
    Vec4 anchorA;
    Vec4 anchorB;
    uint32_t flags;
    int32_t kind;
    int32_t valueCount;
    float values[24];
};

// qBodyCreate's arguments: the shape and its data, the mass (dynamic bodies take their mass properties
// from the shape and the density), the collision and response flags, the creation bits and the
// placement.
struct SimBodySetup
{
    int32_t shape;         // 3 plane, 7 cylinder, 9 box, 10 sphere, 12 capsule, 16 cone, 18 mesh
    float shapeData[4];    // box: half sizes; cylinder, cone, capsule: radius, height; sphere: radius; plane: normal
    Vec4 shapeOffset;      // the shape's shift from the body's origin (the box's pivot)
    bool shapeRotated;     // the shape is turned by shapeRotation inside the body
    Quaternion shapeRotation;
    bool dynamic;
    float density;
    int32_t material;
    uint32_t collisionFlags;
    uint32_t responseFlags;
    uint32_t creationBits; // 0x70000000 dynamic, 0x30000000 static
    Vec4 position;
    Quaternion rotation;
};

// A rag doll's animated model: the instance, and the description carried beside the model's data in its
// stored form (checked before anything is read from it). Without description bytes the description is the
// loaded simulation-data resource of the name hash dataName.
struct SimRagdollModel
{
    ActorInstance* actor;
    const uint8_t* description;
    uint32_t descriptionBytes;
    uint32_t dataName;
};

// A system's arguments: buoyancy (kind 1) from a shape, or a rag doll (kind 2) from an animated model.
struct SimSystemSetup
{
    int32_t kind;
    int32_t shape;
    float shapeData[4];
    float fluidDensity;
    float dragArea;
    float volume;
    float damping;
    float factor;
    void* model;    // the rag doll's animated model: a SimRagdollModel
    float ratios[2]; // the rag doll's two limb groups
    uint32_t filter;
    Vec4 position;
    Quaternion rotation;
};

// A contact filter: (word not read, first body, second body) -> 1 to let the contact stand.
using SimContactFilterFn = int32_t (*)(void* word, SimulationBody* first, SimulationBody* second);
// Told of each contact of a body: (user word, the body, the other body) -> non-zero to go on.
using SimContactHandlerFn = int32_t (*)(void* user, SimulationBody* own, SimulationBody* other);
// Told when a body leaves the world (the controller's leave-world listener).
using SimBodyLeftFn = void (*)(SimulationBody* body, void* user);
using SimIntegrateFn = void (*)(SimulationWorld* world, SimulationBody* body, float time);

class SimulationServices
{
  public:
    virtual ~SimulationServices() = default;

    // ---- bodies ----
    virtual SimulationWorld* BodyWorld(SimulationBody*) { return nullptr; }
    virtual void BodyWake(SimulationBody*) {}
    virtual void BodySleep(SimulationBody*) {}
    virtual bool BodyIsAsleep(SimulationBody*) { return false; }
    // Whether the body moved in the world's last step.
    virtual bool BodyUpdatedLastStep(SimulationBody*) { return false; }
    virtual uint32_t BodyFlags(SimulationBody*) { return 0; }
    virtual void BodySetFlags(SimulationBody*, uint32_t /*mask*/, uint32_t /*values*/) {}
    // The masked bits of the body's collision node's first flag word (0x2000: left out of ray tests).
    virtual void BodySetCollisionFlags(SimulationBody*, uint32_t /*mask*/, uint32_t /*values*/) {}
    virtual void BodySetFilter(SimulationBody*, uint32_t /*group*/, uint32_t /*mask*/) {}
    virtual Vec4 BodyPosition(SimulationBody*) { return {0, 0, 0, 1}; }
    virtual Quaternion BodyOrientation(SimulationBody*) { return {0, 0, 0, 1}; }
    virtual void BodySetPosition(SimulationBody*, const Vec4&, int32_t /*reference*/) {}
    virtual void BodySetOrientation(SimulationBody*, const Quaternion&, int32_t /*reference*/) {}
    // World-space velocities.
    virtual Vec4 BodyLinearVelocity(SimulationBody*) { return {0, 0, 0, 0}; }
    virtual void BodySetLinearVelocity(SimulationBody*, const Vec4&) {}
    virtual Vec4 BodyAngularVelocity(SimulationBody*) { return {0, 0, 0, 0}; }
    virtual void BodySetAngularVelocity(SimulationBody*, const Vec4&) {}
    // The body's own gravity direction (unit); false when it has none.
    virtual bool BodyGravityDirection(SimulationBody*, Vec4*) { return false; }
    virtual float BodyRadius(SimulationBody*) { return 0.0f; }
    virtual void BodySyncCollision(SimulationBody*) {}
    virtual bool BodyGroundContact(SimulationBody*, SimGroundContact*) { return false; }
    // Drops the body's contacts (a launched body leaves the ground).
    virtual void BodyClearContacts(SimulationBody*) {}
    // The first contact in the body's slots (normal turned towards it, point, other body); false for none.
    virtual bool BodyFirstContact(SimulationBody*, SimGroundContact*) { return false; }
    // The kind of the body's collision shape; 0 for none.
    virtual int32_t BodyShapeType(SimulationBody*) { return 0; }
    // The first contact between the two bodies among the body's four contact slots; -1 for none.
    virtual int32_t ContactBetween(SimulationBody*, SimulationBody*) { return -1; }
    // The value of the contacts between own and other: dot(v_own - v_other, n) at the contact point, n the
    // normal turned towards own; negative while the bodies close. While a contact handler is told of the
    // pair, the contacts it is told of (the most closing one); otherwise the pair's kept contact. False when
    // the bodies have no contact.
    virtual bool ContactValue(SimulationBody* /*own*/, SimulationBody* /*other*/, float* /*value*/) { return false; }
    virtual void BodySetContactFilters(SimulationBody*, SimContactFilterFn, SimContactFilterFn, void* /*user*/) {}
    // The handler the body's contacts are told to (null: none).
    virtual void BodySetContactHandler(SimulationBody*, SimContactHandlerFn, void* /*user*/) {}
    // The user word the body keeps (its simulation object).
    virtual void* BodyUser(SimulationBody*) { return nullptr; }
    virtual void BodyResetMotion(SimulationBody*) {}
    virtual void BodyDestroy(SimulationBody*) {}
    // The body's reference position (SIM_REFERENCE_*); the base answers the origin's.
    virtual Vec4 BodyReferencePosition(SimulationBody* b, int32_t /*reference*/) { return BodyPosition(b); }
    // The source's mass, mass properties and shape record onto the target, its geometry re-registered.
    virtual void BodyCopyProperties(SimulationBody* /*target*/, SimulationBody* /*source*/) {}

    // ---- creation (the simulation objects' bodies and systems) ----
    virtual SimulationBody* BodyCreate(const SimBodySetup&) { return nullptr; }
    // A new shape of the setup's kind and data for the body, with its mass properties.
    virtual void BodySetShape(SimulationBody*, const SimBodySetup&) {}
    virtual void BodySetUser(SimulationBody*, void*) {}
    virtual void BodySetGravityScale(SimulationBody*, float) {}
    virtual void BodySetScale(SimulationBody*, float) {}
    virtual Vec4 BodyInertia(SimulationBody*) { return {0, 0, 0, 0}; }
    virtual void BodySetInertia(SimulationBody*, const Vec4&) {}
    virtual void BodySetBounds(SimulationBody*, const Vec4& /*minimum*/, const Vec4& /*maximum*/) {}
    virtual void BodySetMaterial(SimulationBody*, int32_t) {}
    // Registers a contact callback record for the body, whose user word is given.
    virtual void BodySetContactCallback(SimulationBody*, void* /*user*/) {}
    // The gravity the body feels (world vector) and its gravity scale; false when it has none.
    virtual bool BodyGravity(SimulationBody*, Vec4* /*gravity*/, float* /*scale*/) { return false; }
    virtual void BodyApplyForce(SimulationBody*, const Vec4&) {}
    virtual SimulationSystem* SystemCreate(const SimSystemSetup&) { return nullptr; }
    virtual void SystemSetParameters(SimulationSystem*, const SimSystemSetup&) {}
    virtual void SystemSetUser(SimulationSystem*, void*) {}

    // ---- systems ----
    virtual SimulationWorld* SystemWorld(SimulationSystem*) { return nullptr; }
    virtual int32_t SystemState(SimulationSystem*) { return 0; }
    virtual void SystemSetFlags(SimulationSystem*, uint32_t /*mask*/, uint32_t /*value*/) {}
    virtual void SystemSetCollisionFlags(SimulationSystem*, uint32_t /*mask*/, uint32_t /*value*/) {}
    virtual int32_t SystemType(SimulationSystem*) { return 0; }
    virtual void SystemSetType(SimulationSystem*, int32_t) {}
    virtual void SystemSetPosition(SimulationSystem*, const Vec4&, bool /*teleport*/) {}
    virtual void SystemSetTransform(SimulationSystem*, const Quaternion&) {}
    virtual void SystemSleep(SimulationSystem*) {}
    virtual void SystemWake(SimulationSystem*) {}
    virtual int32_t SystemBodyCount(SimulationSystem*) { return 0; }
    virtual SimulationBody* SystemBody(SimulationSystem*, int32_t) { return nullptr; }
    virtual SimulationBody* SystemRoot(SimulationSystem*) { return nullptr; }
    virtual void SystemDestroy(SimulationSystem*) {}
    // The factor every joint row of the system takes.
    virtual void SystemSetJointFactor(SimulationSystem*, float) {}

    // ---- worlds ----
    virtual SimulationWorld* CreateWorld(const SimWorldSetup&) { return nullptr; }
    virtual void DestroyWorld(SimulationWorld*) {}
    // qSimulationSetScale: preset 0 to 5, length scale, value, inverse value, step.
    virtual void SetScale(SimulationWorld*, int32_t, float, float, float, float) {}
    virtual void SetGravity(SimulationWorld*, const Vec4&) {}
    virtual void SetTolerances(SimulationWorld*, const float* /*seven*/) {}
    virtual void SetWorldFlags(SimulationWorld*, uint32_t /*mask*/, uint32_t /*value*/) {}
    virtual void SetPriority(SimulationWorld*, int32_t) {}
    // The world's per-body integration (null: the standard one); answers the callback set.
    virtual SimIntegrateFn SetIntegrator(SimulationWorld*, SimIntegrateFn) { return nullptr; }
    // The standard integration of one body; without factors the world's axis factors are left out.
    virtual void IntegrateBody(SimulationWorld*, SimulationBody*, float /*dt*/, bool /*factors*/) {}
    virtual int32_t StepCounter(SimulationWorld*) { return 0; }
    virtual float LookAhead(SimulationWorld*) { return 0.0f; }
    virtual Vec4 WorldGravityDirection(SimulationWorld*) { return {0, -1, 0, 0}; }
    // Runs the frame's fixed steps for dt seconds; answers the sub-steps run.
    virtual int32_t StepWorld(SimulationWorld*, float /*dt*/) { return 0; }
    // The world's bodies in list order, up to capacity (out may be null to count); answers how many there are.
    virtual int32_t WorldBodies(SimulationWorld*, SimulationBody** /*out*/, int32_t /*capacity*/) { return 0; }
    virtual void AddBody(SimulationWorld*, SimulationBody*) {}
    virtual void RemoveBody(SimulationWorld*, SimulationBody*) {}
    virtual void AddSystem(SimulationWorld*, SimulationSystem*) {}
    virtual void RemoveSystem(SimulationWorld*, SimulationSystem*) {}
    // Leave-world listeners; the record is the caller's and stays linked until removed.
    virtual void AddListener(SimulationWorld*, SimBodyLeftFn, void* /*user*/) {}
    virtual void RemoveListener(SimulationWorld*, SimBodyLeftFn, void* /*user*/) {}
    // The smallest joint length scale, used while a joint is created.
    virtual float GlobalMinimum() { return 0.0f; }
    virtual void SetGlobalMinimum(float) {}

    // ---- materials ----
    virtual SimMaterialHandle DefaultMaterial() { return {-1, nullptr}; }
    // Whether the handle names an entry of its table (usable in the world, when one is given).
    virtual bool MaterialValid(const SimMaterialHandle&, SimulationWorld* /*world or null*/) { return false; }
    // Whether the table marks the entry as one for moving bodies.
    virtual bool MaterialMarked(const SimMaterialHandle&) { return false; }

    // ---- joints ----
    virtual SimulationJoint* JointCreate(const SimJointSetup&) { return nullptr; }
    virtual void JointSetRowFactors(SimulationJoint*, const float* /*five*/) {}
    virtual void JointSetBreakLimit(SimulationJoint*, float) {}
    virtual uint32_t JointFlags(SimulationJoint*) { return 0; }
    virtual void JointSetFlags(SimulationJoint*, uint32_t /*mask*/, uint32_t /*value*/) {}
    virtual int32_t JointQuery(SimulationJoint*, int32_t, int32_t) { return 0; }
    virtual bool JointInSystem(SimulationJoint*) { return false; }
    virtual void JointAdd(SimulationWorld*, SimulationJoint*) {}
    virtual void JointRemove(SimulationJoint*) {}
    virtual void JointDestroy(SimulationJoint*) {}

    // ---- collision nodes ----
    // A node of the state word outside any world; a box is copied in when given (state 0x440 gives the
    // node a box of its own). SimNoCollisionNode when none can be made.
    virtual uint32_t CollisionNodeCreate(uint32_t /*state*/, const Vec4* /*boxMin*/, const Vec4* /*boxMax*/)
    {
        return SimNoCollisionNode;
    }
    virtual void CollisionNodeDestroy(uint32_t) {}
    virtual uint32_t CollisionNodeStateWord(uint32_t) { return 0; }
    // The node's own box; false when it has none.
    virtual bool CollisionNodeBox(uint32_t, Vec4* /*min*/, Vec4* /*max*/) { return false; }
    virtual bool CollisionNodeInWorld(uint32_t) { return false; }
    // Into the collision world of the simulation world (qCollisionNodeAddToWorld, default parameters).
    virtual void CollisionNodeAddToWorld(SimulationWorld*, uint32_t) {}
    virtual void CollisionNodeRemoveFromWorld(uint32_t) {}
    virtual void CollisionNodeSetParent(uint32_t /*node*/, uint32_t /*parent*/) {}
    // Refreshes the node in its collision world (kind 7: itself, 15: with its subtree).
    virtual void CollisionNodeRefresh(uint32_t, int32_t /*kind*/) {}
    virtual int32_t CollisionNodeChildCount(uint32_t) { return 0; }
    // Splits the compound's children into group nodes made in the given words (none on entry) while they
    // hold more than limit candidates; answers how many words were used, in order.
    virtual int32_t CollisionNodeSplit(uint32_t /*compound*/, int32_t /*limit*/, uint32_t* /*nodes*/,
                                       int32_t /*capacity*/)
    {
        return 0;
    }

    // ---- queries ----
    // qSimulationRayTest: the ray from start along ray; query and callback are the caller's collision
    // query (CollisionQuery) and per-hit callback (SimRayCallbackFn of the dynamics queries), either may be
    // null. With a nearest record the closest hit is written. Answers the hit count.
    virtual int32_t RayTest(SimulationWorld*, const Vec4& /*start*/, const Vec4& /*ray*/, void* /*query*/,
                            void* /*callback*/, void* /*value*/, SimulationBody* /*ignored*/, SimRayHit* /*nearest*/)
    {
        return 0;
    }
    // A sphere of the radius swept from start along ray; as RayTest otherwise.
    virtual int32_t SweepTest(SimulationWorld*, const Vec4& /*start*/, const Vec4& /*ray*/, float /*radius*/,
                              SimulationBody* /*ignored*/, SimRayHit* /*nearest*/)
    {
        return 0;
    }
};

// The installed services; the base (answers nothing) until one is installed. Null restores the base.
inline SimulationServices& NoSimulationServices()
{
    static SimulationServices none;
    return none;
}
inline SimulationServices*& SimulationServicesSlot()
{
    static SimulationServices* current = &NoSimulationServices();
    return current;
}
inline SimulationServices& Sim()
{
    return *SimulationServicesSlot();
}
inline void InstallSimulationServices(SimulationServices* services)
{
    SimulationServicesSlot() = services ? services : &NoSimulationServices();
}
