// Simulation objects (kind 41): a node's physical presence, one rigid body (with an optional companion
// and sub-bodies) or one system of bodies, kept in step with the node: pushes when game code moved the
// node, pulls after each simulation step. The bodies are reached through the simulation services
// (physics/SimulationServices.h). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

class CFCustomResource;
class SimulationBodyController;
class Transform;
struct SimulationBody;
struct SimulationJoint;
struct SimulationSystem;
struct SimulationWorld;
struct SimBodySetup;
struct SimMaterialHandle;

enum : uint32_t
{
    SIMOBJ_DORMANT = 0x1,
    SIMOBJ_OUT = 0x2,
    SIMOBJ_SLEEP_WHEN_MADE = 0x4,
    SIMOBJ_WAS_ASLEEP = 0x8,
    SIMOBJ_OUT_WHILE_DORMANT = 0x10,
    SIMOBJ_COMPOUND = 0x20,
    SIMOBJ_EXTRAPOLATE = 0x80,
    SIMOBJ_FROM_BODY_DATA = 0x100,
    SIMOBJ_PUSH_CENTRE_OF_MASS = 0x200,
    SIMOBJ_NODE_DRIVES = 0x400,
    SIMOBJ_OUT_FOR_NOW = 0x800,
    SIMOBJ_PUSHED = 0x1000,
    SIMOBJ_CHECK_ACTOR = 0x2000,
};

class SimulationObjectBase : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::engine::SimulationObjectBase")

  public:
    explicit SimulationObjectBase(CFWorldNode* node) : CFBehaviour(node, BK_SIMULATION_OBJECT) {}

    virtual void SetMode(int32_t m) { mode = m; }
    virtual bool LoadBody(TokenStream* stream) = 0;
    virtual bool LoadSystem(TokenStream* stream) = 0;
    virtual void FinishCreation() = 0;
    virtual void PushTransformToBody(bool positionChanged, bool rotationChanged, float distance2) = 0;
    virtual void SyncFromNode() {}
    virtual void PullTransformFromBody() {}
    virtual void ResetBodyState() = 0;
    virtual void SetCollisionFilter(uint32_t groupMask, uint32_t group, uint32_t maskMask, uint32_t mask) = 0;
    virtual void SetCompanionFilter(uint32_t groupMask, uint32_t group, uint32_t maskMask, uint32_t mask) = 0;
    virtual void SetController(SimulationBodyController* controller) = 0;
    // Creates and installs a controller (flags a: 0x8, b: 0x10, c: 0x2); enable 0 removes it.
    SimulationBodyController* CreateController(bool enable, bool a, bool b, bool c);
    virtual void EnableJoints(bool enable) = 0;
    // A kinematic companion at the node's transform with the companion filter words; none without a body.
    virtual void CreateCompanion() = 0;
    // The sub-bodies of the kept records (A, then B) at the node's transform; nothing once made.
    virtual void CreateSubBodies() = 0;
    // Every sub-body to node matrix x its local position, node rotation x its local rotation; woken.
    virtual void PlaceSubBodies() = 0;
    virtual void DestroyBodies() = 0;
    virtual void SetOutOfSimulation(bool out, bool keep, bool recurse);
    virtual void SetAwake(bool awake, int32_t a, int32_t b) = 0;
    virtual void SetCollisionEnabled(bool enabled) = 0;
    virtual void SetBodyFlags(uint32_t mask, uint32_t values) = 0;
    virtual void SetDrivenByNode(bool driven, bool pushNow) = 0;
    virtual void AttachToParent(CFWorldNode* node) = 0;
    // Moves every body into the target world; whether the object is in a world afterwards.
    virtual int32_t JoinSimulationWorld(CFWorldNode* node, CFBehaviour* behaviour) = 0;
    virtual bool IsAsleep() = 0;
    virtual bool IsInSimulation() = 0;
    virtual void SetBodyMarker(bool on) = 0;
    virtual SimulationBody* GetBody() = 0;
    virtual SimulationSystem* GetSystem() = 0;
    virtual SimulationBody* GetCompanion() = 0;
    // A system's flags, type, buoyancy and joint factor from its data (the class's values).
    virtual void ApplySystemSettings(CFEntityClass* data) = 0;
    // The material the object's contacts use; the base answers the default pair.
    virtual void GetMaterial(SimMaterialHandle* out);
    // Simulation data handed over after loading (takes the caller's reference when it keeps or applies it).
    virtual void SetSimulationData(CFEntityClass*) {}

    int32_t mode = 1; // 1 body, 2 system
    uint32_t dataTypeHash = 0;
    uint32_t flags = 0;
    int32_t motionType = 1;
    int32_t packageWord = 0;
    void* simulationData = nullptr;
    CFEntityClass* dataClass = nullptr;
    SimulationWorld* world = nullptr;
    uint32_t collisionGroup = 0, collisionMask = 0;
    uint32_t companionGroup = 0, companionMask = 0;
    int32_t systemState = 0;
    int32_t lastStep = -1;
    SimulationBodyController* controller = nullptr;
    bool queryExcluded = false; // collision flag 0x2000 set for the stock conditions' rays
};

// A sub-body's stored record: 48 bytes, the local position (x, y, z, w) then the local rotation
// (x, y, z, w), then words not read here.
constexpr uint32_t SimSubBodyRecordBytes = 48;
// The most sub-bodies of either list a record may ask for.
constexpr uint32_t SimSubBodyLimit = 64;

struct SimSubBody
{
    SimulationBody* body;
    Vec4 localPosition;
    Quaternion localRotation;
    uint32_t group, mask; // kept here when the sub-body has no collision node
};

// The body or system class's values that creation reads (the class's named parameters, with these
// defaults where the class lacks one).
struct SimClassData
{
    uint32_t typeHash = 0;
    uint32_t classFlags = 0; // 0x2..0x80 collision bits, 0x40 contact callback, 0x100 even inertia,
                             // 0x200 own response bits, 0x800 create later
    bool dynamic = false;
    int32_t massMode = 0;
    float density = 1.0f;
    int32_t material = 0;
    uint32_t group = 0;
    uint32_t mask = 0;
    uint32_t collisionNode = 0; // name hash of the node whose collision node gives group and mask
    float size[3] = {1.0f, 1.0f, 1.0f}; // width, height, depth
    float radius = 0.5f;
    float height = 1.0f;
    Vec4 normal = {0, 1, 0, 0};
    float euler[3] = {0, 0, 0}; // degrees
    int32_t pivotAxis = -1;      // 0..2: the box's pivot moves half a size along that axis
    Quaternion rotationOffset = {0, 0, 0, 1};
    float gravityScale = 1.0f;
    float scale = 1.0f;
    int32_t lockMode = 0;
    // systems
    int32_t systemType = 0;
    float fluidDensity = 1.0f;
    float dragArea = 1.0f;
    float volume = 1.0f;
    float damping = 0.0f;
    float factor = 1.0f;
    float ratios[2] = {1.0f, 1.0f};
    // system settings
    int32_t motionType = 0;
    uint32_t dataFlags = 0; // 0x1 asleep, 0x4 system flag 0x800, 0x8 and 0x10 the response pair
    float jointFactor = 1.0f;
    bool outOfSimulation = false;
    float buoyancy[5] = {1.0f, 1.0f, 0.0f, 1.0f, 1.0f}; // area, volume, damping, factor, fluid density
    bool companion = false; // the body has a kinematic companion
};
// The class's values over the defaults above (null class: the defaults).
void ReadSimClassData(CFEntityClass* entityClass, SimClassData* out);

// Creation flags of a body or system made from a class record.
enum : uint32_t
{
    SIMCREATE_DYNAMIC_STATE = 0x2,
    SIMCREATE_FROM_RECORD = 0x20,
    SIMCREATE_FAILED = 0x40,
    SIMCREATE_MADE = 0x80,
    SIMCREATE_LATER = 0x100,
    SIMCREATE_PENDING = 0x800,
};

// The collision flags and response flags a class gives its body.
uint32_t SimCollisionFlagsOf(const SimClassData& data);
uint32_t SimResponseFlagsOf(const SimClassData& data);
// The collision filter word of a system of the type (1 to 4, else the plain word).
uint32_t SimSystemFilterOf(int32_t type);

using SimContactHandlerFn = int32_t (*)(void* user, SimulationBody* own, SimulationBody* other);

// A contact filter: (object, own body, other body, same owner) -> non-zero to let the contact stand.
using SimObjectFilterFn = int32_t (*)(CFBehaviour* object, SimulationBody* own, SimulationBody* other, int32_t same);

// The foot-IK set-up characters hand over: chains of (end, middle, root) bone name hashes and the root kind
// hash; count 0: none.
struct SimFootIkSetup
{
    uint32_t chains[4][3] = {};
    uint32_t count = 0;
    uint32_t root = 0;
};

class CFSimulationObject : public SimulationObjectBase
{
    KORVO_BEHAVIOUR_CLASS(SimulationObjectBase, "CFSimulationObject")

  public:
    explicit CFSimulationObject(CFWorldNode* node) : SimulationObjectBase(node) {}
    ~CFSimulationObject() override;

    void Load(TokenStream* stream) override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void SetDormant(int32_t dormant) override;
    int32_t GetBounds(void* box, void* radius) override;
    // Takes the other object's upper filter bits, its package word and (bodies) its mass and shape.
    void CopyStateFrom(CFBehaviour* other) override;

    bool LoadBody(TokenStream* stream) override;
    bool LoadSystem(TokenStream* stream) override;
    void FinishCreation() override;
    void PushTransformToBody(bool positionChanged, bool rotationChanged, float distance2) override;
    void SyncFromNode() override;
    void PullTransformFromBody() override;
    void ResetBodyState() override;
    void SetCollisionFilter(uint32_t groupMask, uint32_t group, uint32_t maskMask, uint32_t mask) override;
    void SetCompanionFilter(uint32_t groupMask, uint32_t group, uint32_t maskMask, uint32_t mask) override;
    void SetController(SimulationBodyController* controller) override;
    void EnableJoints(bool enable) override;
    void CreateCompanion() override;
    void CreateSubBodies() override;
    void PlaceSubBodies() override;
    void DestroyBodies() override;
    void SetAwake(bool awake, int32_t a, int32_t b) override;
    void SetCollisionEnabled(bool enabled) override;
    void SetBodyFlags(uint32_t mask, uint32_t values) override;
    void SetDrivenByNode(bool driven, bool pushNow) override;
    void AttachToParent(CFWorldNode* node) override;
    int32_t JoinSimulationWorld(CFWorldNode* node, CFBehaviour* behaviour) override;
    bool IsAsleep() override;
    bool IsInSimulation() override;
    void SetBodyMarker(bool on) override;
    // Creation from a class record: the body (shape by class), the system (buoyancy or rag doll) and
    // the class's later changes. CreateSystem answers 0 when a rag doll has no animated model.
    void CreateBody();
    int32_t CreateSystem();
    void CreateLinks() {}
    void ApplyClassChanges(CFEntityClass* entityClass);
    void ApplyClassData(const SimClassData& data);
    void ApplySystemChanges(CFEntityClass* entityClass);
    void SetPlacement(const Vec4& position, const Quaternion& rotation);
    // With a body or system made, only data of its kind changes it ("SimBody" for a body, "SimSystem" for
    // a system, or derived); other data is refused and stays the caller's. Without one, the data is kept
    // and the body made (at once, or once the node's sector is loaded when the class says later), or the
    // system made, with joint mode 2 and the "dummy.sim" resource it holds.
    void SetSimulationData(CFEntityClass* data) override;

    SimulationBody* GetBody() override { return mode == 1 ? body : nullptr; }
    SimulationSystem* GetSystem() override { return mode == 2 ? system : nullptr; }
    SimulationBody* GetCompanion() override { return companion; }
    void ApplySystemSettings(CFEntityClass* data) override;
    void ApplySystemSettingsFrom(const SimClassData& data, bool ragDoll);
    // Its own handle when valid; else a collision node's (kind 7) up the parents, stopping at the node
    // of the simulation (kind 42); else the default pair.
    void GetMaterial(SimMaterialHandle* out) override;
    // Keeps the stored sub-body records (A then B, 48 bytes each) for CreateSubBodies. Counts above
    // SimSubBodyLimit or records past the buffer are refused with a log line; false then.
    bool SetSubBodyRecords(const uint8_t* bytes, size_t size, uint32_t countA, uint32_t countB);

    // The handler every body of the object tells its contacts to (null: none), with its user word.
    void SetContactHandler(SimContactHandlerFn handler, void* user);
    void SetContactFilterA(SimObjectFilterFn callback);
    void SetContactFilterB(SimObjectFilterFn callback);
    // The filters the dispatchers ask: the callback (unless same owner) and then the enabled controller.
    virtual int32_t ContactFilterB(SimulationBody* own, SimulationBody* other, int32_t sameOwner);
    virtual int32_t ContactFilterA(SimulationBody* own, SimulationBody* other, int32_t sameOwner);
    // The first contact of the given body with this object's bodies (body, companion, A then B
    // sub-bodies; every system body in mode 2); -1 without one or without a body in a world.
    int32_t FindContactWith(SimulationBody* other);
    // The first contact of any body of the given system with this object's body (mode 1), or with the
    // root of this object's system when it is in a world, else with each of its bodies (mode 2); -1 none.
    int32_t FindSystemContactWith(SimulationSystem* other);

    // Every body of the object in order: body, companion, A sub-bodies, B sub-bodies (mode 1), or the
    // system's bodies (mode 2).
    std::vector<SimulationBody*> Bodies();

    SimulationBody* body = nullptr;
    SimulationBody* companion = nullptr;
    SimulationSystem* system = nullptr;
    SimulationJoint* joint = nullptr;
    SimObjectFilterFn filterA = nullptr;
    SimObjectFilterFn filterB = nullptr;
    SimContactHandlerFn contactHandler = nullptr;
    void* contactUser = nullptr;
    std::vector<SimSubBody> subBodiesA;
    std::vector<SimSubBody> subBodiesB;
    std::vector<SimSubBody> subBodyRecordsA; // the records sub-bodies are made from (no bodies)
    std::vector<SimSubBody> subBodyRecordsB;
    int32_t materialIndex = -1; // the object's own material ({-1, null}: none)
    const void* materialTable = nullptr;
    float jointFactor = 1.0f; // last applied to the system's joint rows
    int32_t jointMode = 0;    // a system's: 2 unless its data sets joints up
    // The "dummy.sim" resource a system made from data holds (one reference, released with the object).
    CFCustomResource* systemResource = nullptr;

    SimClassData classData;
    uint32_t createFlags = SIMCREATE_MADE;
    uint32_t linkFlags = 0; // 0x10: the node's body comes from elsewhere
    uint32_t initialGroup = 0, initialMask = 0;
    int32_t collisionNodeGroup = -1;
    // The animated model a rag doll is made from (null: none); found on the node's prop when not given.
    void* animatedModel = nullptr;
    // The simulation-data resource named by the system record: the rag doll's description.
    uint32_t systemDataName = 0;
    SimFootIkSetup footIk; // handed over by a character's SetUpFootIK

  private:
    void FillShape(const SimClassData& data, SimBodySetup* setup) const;
    SimulationWorld* CurrentWorld();
    void UpdateNodeTransformFlags(bool inWorld);
    void InstallFilters();
    // The transform pushes and pulls read and write: the second transform when the node asks for it.
    Transform* SourceTransform();
};

// The simulation world a simulation behaviour (kind 42) owns; null for anything else.
SimulationWorld* SimulationWorldOfBehaviour(CFBehaviour* simulation);
// The behaviour-layer hooks of simulation objects: world-file mode, node notifications and suspension.
void BehavioursInstallSimulationObjectHooks();
// Installs the stock services of kinds 41 and 42 (rays, sweeps, query exclusion, bodies and contacts).
void BehavioursInstallSimulationServices();
bool RegisterSimulationObjectClass();
