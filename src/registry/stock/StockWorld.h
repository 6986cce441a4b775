// The seam through which the stock conditions and actions reach the world, its nodes and behaviours.
//
// The registry links below the world and behaviour layers, so the stock handlers see nodes, behaviours,
// worlds, transforms, action lists and tween values only as opaque handles and reach them through the
// abstract interfaces below. The world and behaviour layers implement them and install them at start-up
// (InstallStockWorld). Every interface pointer may be null: with none installed nothing resolves,
// actions do nothing and conditions answer false. Every method is called on the main thread.
//
// Handles are the engine's own pointers (CFWorldNode*, CFBehaviour*, ...) passed through unchanged;
// a null handle means "none" everywhere. No method takes ownership unless it says so.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "registry/ParamValues.h"

class ActionContext;
class CFAction;
class CFBehaviour;
class CFMode_World;
class CFWorldNode;
struct AlterValue;
struct NodeReference;
class Transform;

// Behaviour kinds the stock handlers look for.
enum StockBehaviourKind : uint8_t
{
    kKindActionList = 2,
    kKindAudioStreamEmitter = 4,
    kKindCamera = 5,
    kKindCondition = 8,
    kKindController = 9,
    kKindEffect = 13,
    kKindGroup = 14,
    kKindLight = 17,
    kKindJoint = 16,
    kKindNodeRef = 20,
    kKindNodeReferencing = 21,
    kKindOverlay = 23,
    kKindOverlaySet = 24,
    kKindPoolInfo = 25,
    kKindPortal = 26,
    kKindProp = 28,
    kKindReferencePoint = 31,
    kKindRoom = 32,
    kKindSpline = 39,
    kKindSimulationObject = 41,
    kKindSimulation = 42,
    kKindSoundEmitter = 43,
    kKindStateMachine = 44,
    kKindTrigger = 47,
    kKindNoBehaviour = 50,
};

// Node flag words.
enum : uint32_t
{
    kNodeVisible = 0x100,
    kNodeEnabled = 0x200,
    kNodePoolOwner = 0x80000,
    kNodeActionListRuns = 0x100000,
    kNodeTimerRunning = 0x200000,
    kNodePoolSlotLocked = 0x800000,
    kNode2HasPoolInfo = 0x20000, // second word
    kNode2HasProp = 0x40000,     // second word
};

constexpr uint32_t kTransformChanged = 0x800;

// --- 1. Context, references, world, frame -----------------------------------------------------------

// The run context an immediate run may be started with: two words that prefix its events' texts, and the
// event window faQuilmEventWindow stores (flag 0x2 marks it stored).
struct StockRunContext
{
    uint32_t words[2];
    uint32_t flags;
    int32_t windowCount;
    float windowStart;
    float windowEnd;
};

class StockWorldServices
{
  public:
    virtual ~StockWorldServices() = default;
    // ActionContext::GetNode: the context's node, taken from its behaviour on first use; null for none.
    virtual CFWorldNode* GetNode(ActionContext* context) = 0;
    // The world a context runs in (its own, else the active world); null when there is none.
    virtual CFMode_World* GetWorld(ActionContext* context) = 0;
    // NodeReference::Resolve: through the cached handle while valid, else by name hash and search mode in
    // the context node's world (the current world mode without one); the found handle is not stored.
    virtual CFWorldNode* Resolve(NodeReference* reference, CFWorldNode* context) = 0;
    // NodeReference::FindBehaviour: the resolved node's first behaviour of the kind, else the one of the
    // node its first kind-20 link behaviour points to (one link only); null when none.
    virtual CFBehaviour* FindBehaviour(NodeReference* reference, uint8_t kind, CFWorldNode* context) = 0;
    // NodeReference::Set: name hash of the node, search mode 0, its handle (0xFFFF for none).
    virtual void Set(NodeReference* reference, CFWorldNode* node) = 0;
    // The handle of the node that name hash finds in the given node's own world, or 0xFFFF.
    virtual uint32_t ResolveInWorld(CFWorldNode* node, uint32_t nameHash) = 0;
    // CFMode_World::FindNode (slot 27): a node of the world by name hash, or null.
    virtual CFWorldNode* FindNode(CFMode_World* world, uint32_t nameHash, CFWorldNode* context) = 0;
    // The world's sector of that name hash (first in its sector list), or null; Sector::IsLoaded.
    virtual void* FindSector(CFMode_World* world, uint32_t nameHash) = 0;
    virtual bool IsSectorLoaded(void* sector) = 0;
    // Visits the world's sectors in list order: with a behaviour kind below 50, the owner nodes of the
    // sector's behaviours of that kind; with 50, the nodes of the sector's eight node lists in link order.
    virtual void ForEachNode(CFMode_World* world, uint8_t behaviourKind, void (*visit)(CFWorldNode*, void*),
                             void* argument) = 0;
    // FrameTimeStep: seconds of the last frame (1/60 before the first one is measured).
    virtual float FrameTimeStep() = 0;
    // The display manager's frame rate, and the target frame rate (option "fps", default 60).
    virtual float DisplayFrameRate() = 0;
    virtual float TargetFrameRate() = 0;
    // Condition-expression evaluation in a context: true or false.
    virtual bool EvaluateExpression(void* expression, ActionContext* context) = 0;

    // Action lists (CloneActionList, ResetActionList, UpdateActionList).
    virtual CFAction* CloneActionList(CFAction* list, void* sector, CFWorldNode* node) = 0;
    virtual void ResetActionList(CFAction* list) = 0;
    // One step of a list; 1 when every entry is done.
    virtual int UpdateActionList(CFAction* list, ActionContext* context) = 0;

    // World actions on the current world; without a world layer they do nothing. The area is x, y,
    // width, height in a 640 x 480 frame centred on the screen.
    virtual void SetViewportArea(CFMode_World*, int32_t, const float*) {}
    virtual void EnableViewport(CFMode_World*, int32_t, bool) {}
    virtual void RemoveRenderCallback(CFMode_World*, uint32_t) {}
    virtual void ForceSectorLoaded(void*, bool) {}
    // CFMode_World::SetViewportCamera: viewport 0 also makes the camera the active one.
    virtual void SetViewportCamera(CFMode_World*, CFBehaviour*, int32_t) {}
    // The world's set-sound-packages operation with up to four package names.
    virtual void SetSoundPackages(CFMode_World*, const char* const*, int32_t) {}

    // The run context of the context's immediate run, or null when it was started without one.
    virtual StockRunContext* RunContext(ActionContext*) { return nullptr; }
    // qkGenerateEvent: the kernel event of that name with its parameter text.
    virtual void RaiseEvent(const char* /*name*/, const char* /*parameter*/) {}
    // A render callback of the world that runs the list once, immediately, each time it is called.
    virtual void AddRenderCallback(CFMode_World*, uint32_t /*name*/, CFAction* /*list*/, int8_t /*priority*/,
                                   int32_t /*stage*/)
    {
    }
    virtual void CameraWobble(CFMode_World*, float /*amplitude*/, float /*duration*/, uint32_t /*style*/,
                              float /*frequency*/)
    {
    }
    // Queues for removal the first rendering world mode whose world name is the name (ignoring case); a
    // null name: the current world. Nothing when none matches.
    virtual void CloseWorld(CFMode_World* /*current*/, const char* /*name*/) {}
    // Through the world's first post-processing manager, else the pipeline's render-target chain.
    virtual void EnablePostProcessingPipeline(CFMode_World*, void* /*pipeline*/, bool) {}
    // LoadWorldMode: no factory, a "CFMode_World", the name, the folder (null: none), load kind 4.
    virtual void LoadWorld(const char* /*name*/, const char* /*folder*/) {}
    // CFWorldNode::GetRoom: the room cached for the node's slot, else its own room behaviour; null.
    virtual CFBehaviour* GetRoom(CFWorldNode*) { return nullptr; }
    // Room slot 59: the room's required sectors (count may be 0).
    virtual void SetRequiredSectors(CFBehaviour* /*room*/, void* const* /*sectors*/, int32_t /*count*/) {}
    // CFMode_World slot 32: the sectors the room requires are loaded, others of its package let go.
    virtual void LoadSectorsForRoom(CFMode_World*, CFBehaviour* /*room*/) {}
};

// --- 2. Nodes and transforms ------------------------------------------------------------------------

// The node's timer-counter data (behaviour kind 46): the world owns it.
struct StockTimerCounter
{
    float timer;
    float lastStep;
    int32_t counter;
};

class StockNodeServices
{
  public:
    virtual ~StockNodeServices() = default;
    // Flag word 0 or 1, read and written directly (no one is told).
    virtual uint32_t Flags(CFWorldNode* node, int word) = 0;
    virtual void SetFlagsDirect(CFWorldNode* node, int word, uint32_t value) = 0;
    virtual uint32_t NameHash(CFWorldNode* node) = 0;
    virtual void* Sector(CFWorldNode* node) = 0;
    // The node a template outside any sector is linked to through its pool link, or null.
    virtual CFWorldNode* PoolLinkNode(CFWorldNode* node) = 0;

    // The node's transform, and the one handlers write (the second one when the node is enabled, the
    // transform has flag 0x8 and a second one exists). Null when the node has none.
    virtual Transform* GetTransform(CFWorldNode* node) = 0;
    virtual Transform* WritableTransform(CFWorldNode* node) = 0;
    // The offset transform of the node's attachment record, or null when it is not attached.
    virtual Transform* AttachmentOffset(CFWorldNode* node) = 0;
    virtual Vec4 Position(Transform* transform) = 0;
    virtual void SetPosition(Transform* transform, const Vec4& position) = 0; // plain write
    virtual Quaternion Rotation(Transform* transform) = 0;
    virtual void SetRotation(Transform* transform, const Quaternion& rotation) = 0; // marks changed
    virtual Vec4 Scale(Transform* transform) = 0;
    virtual void SetScale(Transform* transform, const Vec4& scale) = 0; // marks changed
    virtual void MarkChanged(Transform* transform) = 0;                 // flag 0x800
    // The motion vector of the node's moving transform (zero without one).
    virtual Vec4 MotionVector(CFWorldNode* node) = 0;
    // The centre of the node's bounding box in world space; false without bounds.
    virtual bool BoundsCentre(CFWorldNode* node, Vec4* out) = 0;
    // A point in world space taken into the node's local space.
    virtual Vec4 ToLocal(CFWorldNode* node, const Vec4& point) = 0;

    // The simulation object (kind 41): nothing without one.
    virtual void SyncFromTransform(CFWorldNode* node, int positionChanged, int rotationChanged,
                                   float squaredDistance) = 0;
    virtual void SetRotateAround(CFWorldNode* node, bool rotateAround) = 0; // the object's flag 0x200

    virtual void SetVisible(CFWorldNode* node, bool visible, bool recursive) = 0;
    virtual bool IsVisible(CFWorldNode* node) = 0;
    virtual void SetEnabled(CFWorldNode* node, bool enable, bool children) = 0;
    virtual void SetEnabledAndVisible(CFWorldNode* node, bool enable, bool visible, bool withSimulation,
                                      bool children) = 0;
    // Bits of the second flag word; notify tells the sector.
    virtual void SetFlags(CFWorldNode* node, uint32_t values, uint32_t mask, bool recursive, bool notify) = 0;
    virtual bool AreRequiredSectorsLoaded(CFWorldNode* node) = 0;

    // rotation null: no target orientation.
    virtual void MoveTowards(CFWorldNode* node, const Vec4& position, const Quaternion* rotation,
                             float maximumVelocity, float smoothing, float acceleration) = 0;
    virtual void MoveToNode(CFWorldNode* node, CFWorldNode* target, bool setOrientation, bool setScale,
                            bool recursive) = 0;
    // The name format has one %s, replaced by the template's name. Null when no copy was made.
    virtual CFWorldNode* Replicate(CFWorldNode* templ, CFWorldNode* parent, void* sector, bool atRoot,
                                   const char* nameFormat, int option1, int option2, int option3, int option4,
                                   int option5) = 0;
    virtual void Delete(CFWorldNode* node) = 0;
    virtual void Detach(CFWorldNode* node) = 0;
    virtual void AttachToNode(CFWorldNode* node, CFWorldNode* parent, uint32_t actorNodeHash,
                              uint32_t flags) = 0;
    virtual void TakeBehaviour(CFWorldNode* target, CFWorldNode* source, CFBehaviour* behaviour) = 0;
    virtual CFWorldNode* GetObservedNode(CFWorldNode* node) = 0;
    virtual void SetObservedNode(CFWorldNode* node, CFWorldNode* observed) = 0; // creates the behaviour
    virtual void ResetBehaviours(CFWorldNode* node, bool recursive) = 0;
    virtual void RenewSerial(CFWorldNode* node, bool withChildren) = 0;
    virtual void SwitchOffEffects(CFWorldNode* node, bool recursive) = 0;
    // SimulationObjectBase::SetExcluded on the node's object (nothing without one).
    virtual void SetSimulationExcluded(CFWorldNode* node, bool exclude, bool second, bool recursive) = 0;

    // The timer-counter data, or null; with create the behaviour is made and attached when missing.
    virtual StockTimerCounter* TimerCounter(CFWorldNode* node, bool create) = 0;
    // Puts the timer-counter behaviour (made when missing) into the update phase.
    virtual void StartTimerUpdates(CFWorldNode* node) = 0;

    // The node's action list (its kind-2 behaviour) or null; attaching null takes it off the node
    // without destroying it (the entries may live on in another list).
    virtual CFAction* GetActionList(CFWorldNode* node) = 0;
    virtual void AttachActionList(CFWorldNode* node, CFAction* list) = 0;

    // Entity class: its class hash (0 without an instance) and the is-a test.
    virtual uint32_t EntityClassHash(CFWorldNode* node) = 0;
    virtual bool EntityClassIsA(CFWorldNode* node, uint32_t classHash) = 0;
    // The kind of the node's first behaviour (50 without one); the first behaviour of a kind, or null.
    virtual uint8_t FirstBehaviourKind(CFWorldNode* node) = 0;
    virtual CFBehaviour* FirstBehaviourOfKind(CFWorldNode* node, uint8_t kind) = 0;
    // The node that owns a behaviour.
    virtual CFWorldNode* BehaviourNode(CFBehaviour* behaviour) = 0;
    // Behaviour slots 66 and 67 of a node-referencing behaviour (kind 21): begin and end a transfer.
    virtual void BeginTransfer(CFBehaviour* behaviour) = 0;
    virtual void EndTransfer(CFBehaviour* behaviour) = 0;

    // The node a node-reference behaviour (kind 20) currently refers to, or null.
    virtual CFWorldNode* ReferredNode(CFBehaviour*) { return nullptr; }
    // CFWorldNode::SetCollisionEnabled: the node's simulation object, its children's with children, and
    // the node its link behaviour (kind 20) points to.
    virtual void SetCollisionEnabled(CFWorldNode*, bool /*enable*/, bool /*children*/) {}
};

// --- 3. Behaviours by kind --------------------------------------------------------------------------

class StockControllerServices // kind 9
{
  public:
    virtual ~StockControllerServices() = default;
    // The input map's channel count, or -1 when the controller has no map.
    virtual int32_t ChannelCount(CFBehaviour* controller) = 0;
    virtual float GetChannelValue(CFBehaviour* controller, int32_t channel, int32_t pad) = 0;
    virtual int GetChannelEdge(CFBehaviour* controller, int32_t channel, int32_t pad) = 0;
};

class StockConditionServices // kind 8
{
  public:
    virtual ~StockConditionServices() = default;
    virtual int32_t State(CFBehaviour* condition) = 0;             // 1: executing
    virtual CFAction* List(CFBehaviour* condition, int which) = 0; // 0 first, 1 second
};

class StockGroupServices // kind 14
{
  public:
    virtual ~StockGroupServices() = default;
    virtual int32_t LastIndex(CFBehaviour* group) = 0; // -1 when empty
    virtual CFWorldNode* Member(CFBehaviour* group, int32_t index) = 0;
};

class StockStateMachineServices // kind 44
{
  public:
    virtual ~StockStateMachineServices() = default;
    virtual uint32_t Flags(CFBehaviour* machine) = 0; // 0x1 enabled, 0x8 resetting, 0x20 finished, 0x100
    virtual void SetFlags(CFBehaviour* machine, uint32_t flags) = 0;
    virtual void Reset(CFBehaviour* machine) = 0;  // behaviour slot 23
    virtual void Update(CFBehaviour* machine) = 0; // behaviour slot 47
    // The current state's count of completed updates; false without a current state.
    virtual bool CurrentStateCompletedUpdates(CFBehaviour* machine, int32_t* out) = 0;
    // States: their count, whether a state's reference word is set, and its lists (0 enter, 1 update, 2
    // exit).
    virtual int32_t StateCount(CFBehaviour* machine) = 0;
    virtual bool StateReferenced(CFBehaviour* machine, int32_t state) = 0;
    virtual CFAction* StateList(CFBehaviour* machine, int32_t state, int which) = 0;
};

struct StockTriggerPlane
{
    float width;
    float height;
    uint32_t axis; // 0 (x, z), 1 (x, y), 2 (z, y)
};

class StockTriggerServices // kind 47
{
  public:
    virtual ~StockTriggerServices() = default;
    virtual bool Contains(CFBehaviour* trigger, const Vec4& point) = 0; // slot 58
    virtual uint32_t TypeWord(CFBehaviour* trigger) = 0;                // 2: a plane
    virtual float PlaneDistance(CFBehaviour* trigger, const Vec4& point) = 0;
    virtual StockTriggerPlane Plane(CFBehaviour* trigger) = 0;
};

// The 15 overlay properties in the order of the overlay's alter operations.
enum class OverlayProperty : uint8_t
{
    Colour,
    RGB,
    Alpha,
    PositionXYZ,
    PositionXY,
    PositionX,
    PositionY,
    PositionZ,
    Scale,
    OrientationX,
    OrientationY,
    OrientationZ,
    OrientationXYZ,
    Time,
    Speed,
};
enum class AlterForm : uint8_t
{
    FromTo, // operations 0-14
    From,   // 15-29
    To,     // 30-44
};

// Arguments of one overlay alter operation: the value parameters in table order (colour and alpha as
// byte values 0..255, the overlay divides them by 127), then the common ones. durationOffset and loop
// are used by the from-to form only.
struct OverlayAlter
{
    OverlayProperty property;
    AlterForm form;
    uint8_t sourceCount;
    uint8_t destinationCount;
    float source[4];
    float destination[4];
    float duration;
    float durationOffset;
    uint32_t style;
    uint32_t loop;
    bool relative;

    int Operation() const { return static_cast<int>(form) * 15 + static_cast<int>(property); }
};

class StockOverlayServices // kinds 23 and 24
{
  public:
    virtual ~StockOverlayServices() = default;
    // The overlay part of an overlay set (kind 24), answered as an overlay handle; null without one.
    virtual CFBehaviour* SetPart(CFBehaviour* overlaySet) = 0;
    virtual void Alter(CFBehaviour* overlay, const OverlayAlter& alter) = 0;
    // String-overlay slots 112 and 113 (FormatOverlayIntegerText / FormatOverlayFloatText).
    virtual void SetIntegerText(CFBehaviour* overlay, int32_t value) = 0;
    virtual void SetFloatText(CFBehaviour* overlay, float value, int32_t places) = 0;
};

class StockLightServices // kind 17
{
  public:
    virtual ~StockLightServices() = default;
    virtual AlterValue* Colour(CFBehaviour* light, int channel) = 0; // 0 red, 1 green, 2 blue
    virtual AlterValue* Intensity(CFBehaviour* light) = 0;
    virtual void MarkChanged(CFBehaviour* light, uint32_t flags) = 0; // 0x7 colour, 0x8 intensity
    virtual void SetGroups(CFBehaviour*, uint16_t) {}
    // The node bounding the light's area of effect (never null here).
    virtual void SetAreaNode(CFBehaviour*, CFWorldNode*) {}
};

class StockPortalServices // kind 26
{
  public:
    virtual ~StockPortalServices() = default;
    // Both directions at once.
    virtual void SetPassable(CFBehaviour* portal, bool on) = 0;
    virtual void SetTransparent(CFBehaviour* portal, bool on) = 0;
};

class StockSplineServices // kind 39
{
  public:
    virtual ~StockSplineServices() = default;
    // CFBehaviourSpline::Evaluate at t (mode 0 distance, 1 milliseconds, 2 per-mille); tangent may be null.
    virtual void Evaluate(CFBehaviour* spline, Vec4* position, float t, uint32_t mode, uint32_t loopMode,
                          Vec4* tangent) = 0;
    virtual float Length(CFBehaviour* spline) = 0;
    virtual float DurationSeconds(CFBehaviour* spline) = 0;
};

class StockPropServices // kind 28
{
  public:
    virtual ~StockPropServices() = default;
    virtual bool IsAnimating(CFBehaviour* prop) = 0;
    // The current transition-condition text of the prop's animation player, or null.
    virtual const char* TransitionConditionText(CFBehaviour* prop) = 0;
};

class NodeReplicaPool;

class StockPoolServices // kind 25
{
  public:
    virtual ~StockPoolServices() = default;
    // The pool-information node list: its nodes and count; null without a list.
    virtual CFWorldNode* const* NodeList(CFBehaviour* poolInfo, int32_t* count) = 0;
    // The replica pool the pool information holds, or null.
    virtual NodeReplicaPool* ReplicaPool(CFBehaviour* poolInfo) = 0;
    // CFWorldNode::GetPoolInfo: made when missing. Gives the node the pool record {node, index, pool, 1,
    // owner node, 0}.
    virtual void SetPoolRecord(CFWorldNode* node, int32_t index, NodeReplicaPool* pool,
                               CFWorldNode* owner) = 0;

    // The pool record of a template's pool information: capacity and reserve size; false without one.
    virtual bool PoolRecord(CFBehaviour*, uint16_t* /*capacity*/, uint16_t* /*reserve*/) { return false; }
    virtual void SetReserveSize(CFBehaviour*, uint16_t) {}
    // The instance at an index of the pool record's instance array; null outside it.
    virtual CFWorldNode* PoolInstance(CFBehaviour*, int32_t) { return nullptr; }
    // PoolSlot::SetLocked on the slot record of an instance's own pool information.
    virtual void SetSlotLocked(CFBehaviour*, bool) {}
    // CFWorldNode::SetPoolNodeLocked: the slot record locked or unlocked, mirrored in node flag 0x800000.
    virtual void SetPoolNodeLocked(CFWorldNode*, bool) {}
    // CFWorldNode::TakeFromPool: a free instance; a node without a pool object hands out itself; null
    // when none is free.
    virtual CFWorldNode* TakeFromPool(CFWorldNode*) { return nullptr; }
    // CFWorldNode::Place at a position, no rotation, under the parent (or none), in the sector.
    virtual void Place(CFWorldNode*, const Vec4& /*position*/, CFWorldNode* /*parent*/, void* /*sector*/,
                       int32_t /*option*/)
    {
    }
    // CFWorldNode::CollectChildrenWithKind: nodes below the node carrying the kind, in tree order, at most
    // max; their count.
    virtual int32_t CollectChildrenWithKind(CFWorldNode*, uint8_t /*kind*/, CFWorldNode** /*out*/, int32_t /*max*/)
    {
        return 0;
    }
};

struct StockHit
{
    Vec4 point;
    float fraction;
};

struct StockContact
{
    float upward;       // the contact normal's upward component from the body's side
    CFWorldNode* other; // the other body's node
    Vec4 data;          // the contact's data relative to the body
};

class StockSimulationServices // kinds 41 and 42
{
  public:
    virtual ~StockSimulationServices() = default;
    // CFWorldNode::FindSimulation (kind 42 from the node up its parents, then the default).
    virtual CFBehaviour* FindSimulation(CFWorldNode* node) = 0;
    virtual bool RayTest(CFBehaviour* simulation, const Vec4& from, const Vec4& vector, StockHit* hit) = 0;
    virtual bool SweepTest(CFBehaviour* simulation, const Vec4& from, const Vec4& vector, float radius,
                           StockHit* hit) = 0;
    // The object's query flag 0x2000 (left out of queries while set); the previous state.
    virtual bool SetQueryExcluded(CFBehaviour* object, bool excluded) = 0;
    virtual int32_t ObjectType(CFBehaviour* object) = 0;
    // Index 0: the object's body; a compound object answers its parts as 1..n; null past the end.
    virtual void* Body(CFBehaviour* object, int32_t part) = 0;
    virtual int32_t BodyType(void* body) = 0;
    // Whether the object reports a contact with the body.
    virtual bool HasContactWith(CFBehaviour* object, void* body) = 0;
    virtual bool GroundContact(void* body, StockContact* out) = 0;
    virtual bool FirstContact(void* body, StockContact* out) = 0;
};

// --- 4. Tween values (AlterValue, AlterPool) --------------------------------------------------------

class StockAlterServices
{
  public:
    virtual ~StockAlterServices() = default;
    // A new value of 1.0 without a pool slot ("Unknown" allocation), and its release (slot freed first).
    virtual AlterValue* Create() = 0;
    virtual void Destroy(AlterValue* value) = 0;
    virtual void FromTo(AlterValue* value, float from, float to, float duration, float startTime,
                        uint32_t curve, uint32_t loopMode, bool relative) = 0;
    virtual void Stop(AlterValue* value) = 0;             // AlterValuesStop
    virtual void Update(AlterValue* value, float dt) = 0; // AlterValuesUpdate of one value
    virtual float Value(AlterValue* value) = 0;
    virtual bool Running(AlterValue* value) = 0; // holds a pool slot (slot index not 0xFFFF)
    // AlterValueSet (not relative): the value at once, a running tween stopped.
    virtual void Set(AlterValue* value, float x)
    {
        Stop(value);
        FromTo(value, x, x, 0.0f, 0.0f, 0, 0, false);
    }
    // AlterValueTo (not relative): from the current value; a duration of 0 or less sets at once.
    virtual void To(AlterValue* value, float to, float duration, uint32_t curve)
    {
        FromTo(value, Value(value), to, duration, 0.0f, curve, 0, false);
    }
};

// --- 5. Props' actors, bodies, effects, cameras, passes and sound -----------------------------------
// Every method has a body that does nothing: a layer fills in what it has, the rest stays inert.

// What qActorEnableNodePhysics is handed besides the node and instance; flags 0x2 limits by angles.
struct StockNodePhysics
{
    bool enable;
    float damping;
    float stiffness;
    float coneAngle;
    float gravity;
    uint32_t flags;
    float limits[4]; // minimum 1, maximum 1, minimum 2, maximum 2
};

class StockActorServices // the actor of a prop (kind 28)
{
  public:
    virtual ~StockActorServices() = default;
    // The actor's first flag word (0x4 bound to its model, 0x8 driven by an anim tree); false when the
    // prop has no actor.
    virtual bool ActorFlags(CFBehaviour*, uint32_t*) { return false; }
    // The anim tree's play request (blend false) or blend-to request; startNode 0: no start node, else
    // the name hash of the tree node to start from.
    virtual void TreeRequest(CFBehaviour*, bool /*blend*/, uint32_t /*startNode*/, uint32_t /*anim*/,
                             float /*speed*/, uint32_t /*loop*/, float /*transition*/)
    {
    }
    // PlayAnimation (second false) or the request by name on any track (second true).
    virtual void PlayAnimation(CFBehaviour*, bool /*second*/, uint32_t /*anim*/, int32_t /*mode*/,
                               int32_t /*flags*/, float /*blend*/)
    {
    }
    virtual void SetDefaultAnimation(CFBehaviour*, uint32_t /*anim*/, bool /*playNow*/) {}
    virtual void SetAnimTree(CFBehaviour*, void* /*tree*/, float /*transition*/) {}
    virtual void SetPropFlags(CFBehaviour*, uint32_t) {}
    // Bound actor: the anim data named animation (when found) becomes the actor's, with defaultAnimation
    // as its default not played; then level 0's mesh and re-registration.
    virtual void SwapMeshAndAnimation(CFBehaviour*, const ResourceRef& /*mesh*/, const ResourceRef& /*animation*/,
                                      uint32_t /*defaultAnimation*/)
    {
    }
    // Unbound actor: CFActorResource::SetMesh(mesh, level 0).
    virtual void SetMesh(CFBehaviour*, const ResourceRef&) {}

    // The actor's animation kind (2: its player is an animation-graph instance); 0 without an actor.
    virtual int32_t AnimationKind(CFBehaviour*) { return 0; }
    // AnimGraphInstance operations on the actor's graph instance (kind 2 only).
    virtual void QueueGraphEvent(CFBehaviour*, const char*) {}
    virtual void AttachGraph(CFBehaviour*, uint32_t /*graph*/, const char* /*referenceNode*/) {}
    virtual void DetachGraph(CFBehaviour*, uint32_t /*graph*/, const char* /*referenceNode*/) {}
    virtual void CreateGraphInstance(CFBehaviour*, uint32_t /*graph*/, const char* /*name*/) {}
    virtual void DestroyGraphInstance(CFBehaviour*, uint32_t /*graph*/, const char* /*name*/) {}
    // ResourceManager::AddDependency(the actor's anim-data resource, data, follow 1).
    virtual void AddAnimationData(CFBehaviour*, void* /*data*/) {}
    // qActorFindNodeByHash in the actor's model instance; false without an actor, instance or node.
    virtual bool FindModelNode(CFBehaviour*, uint32_t /*hash*/, void** /*node*/, void** /*instance*/) { return false; }
    // qActorEnableNodePhysics with no callback and no user value.
    virtual void EnableNodePhysics(void* /*node*/, void* /*instance*/, const StockNodePhysics&) {}
};

class StockBodyServices // bodies, systems and controllers of simulation objects (kind 41)
{
  public:
    virtual ~StockBodyServices() = default;
    // The simulation joint of a joint behaviour (kind 16), or null; qJointSetFlags on it.
    virtual void* Joint(CFBehaviour*) { return nullptr; }
    virtual void SetJointFlags(void*, uint32_t /*mask*/, bool /*on*/) {}
    // The object's system (type 2), or null.
    virtual void* System(CFBehaviour*) { return nullptr; }
    virtual uint32_t BodyFlags(void*) { return 0; }
    virtual void SetBodyFlags(void*, uint32_t /*mask*/, uint32_t /*values*/) {}
    // space 1 world, 0 local.
    virtual void SetBodyVelocity(void*, const Vec4&, bool /*angular*/, int32_t /*space*/) {}
    virtual void SetSystemVelocity(void*, const Vec4&, bool /*angular*/) {}
    virtual void SetSystemFlags(void*, uint32_t /*mask*/, uint32_t /*values*/) {}
    // qSimSystemSetType(system, type, no data, wake, 0).
    virtual void SetSystemType(void*, int32_t /*type*/, int32_t /*wake*/) {}
    virtual void SetGravityMultiplier(void*, float) {}
    // The system's bodies, then its extra body (null without one).
    virtual int32_t SystemBodyCount(void*) { return 0; }
    virtual void* SystemBody(void*, int32_t) { return nullptr; }
    virtual void* SystemExtraBody(void*) { return nullptr; }
    virtual void* FindController(void* /*system*/, uint32_t /*nameHash*/) { return nullptr; }
    virtual int32_t ControllerType(void*) { return 0; }
    // CFSimulationController::SetPower: the field of the controller's type; the body wakes on a change.
    virtual void SetControllerPower(void*, float) {}
    virtual void SetControllerDirection(void*, int32_t) {}
    virtual void SetControllerTorque(void*, float) {}
    // The simulation's material table: its row count and a row's friction.
    virtual uint32_t MaterialCount() { return 0; }
    virtual void SetMaterialFriction(uint32_t, float) {}
    // The node's transform motion (units per frame).
    virtual void SetMotion(CFWorldNode*, const Vec4&) {}
};

class StockEffectServices // effects (kind 13) and effect pools
{
  public:
    virtual ~StockEffectServices() = default;
    virtual void SetOffset(CFBehaviour*, float) {}
    // Behaviour slots 24 and 25 on the node's behaviours, the children's too with recursive.
    virtual void RestartEffects(CFWorldNode*, bool /*recursive*/) {}
    virtual void SwitchOnEffects(CFWorldNode*, bool /*recursive*/) {}
    // CFWorldNode::SpawnEffectFromPool's choice: the node itself, an instance of its pool, or null when
    // the pool hands out nothing.
    virtual CFWorldNode* SpawnEffectFromPool(CFWorldNode* node) { return node; }
    // The pool's exhausted notification (pool object slot 6).
    virtual void PoolExhausted(CFWorldNode*) {}
    // Whether the node has pool information with a slot record.
    virtual bool HasPoolSlot(CFWorldNode*) { return false; }
    // The instance at an index of the node's pool (null beyond it), and the pool's next hand-out.
    virtual CFWorldNode* PoolInstance(CFWorldNode*, int32_t) { return nullptr; }
    virtual CFWorldNode* NextPoolInstance(CFWorldNode*) { return nullptr; }
};

// The tracking camera's settings block as data stores it (104 bytes).
struct StockTrackingSettings
{
    NodeReference trackNode;
    char trackBone[32];
    NodeReference lookNode;
    char lookBone[32];
    float blendRate;
    uint32_t trackMode;
    uint32_t cameraFlags; // 0x1 flag A, 0x2 flag B
    uint32_t lookMode;
};

class StockCameraServices // tracking cameras
{
  public:
    virtual ~StockCameraServices() = default;
    // A "CFBehaviourTrackingCamera" on the node, its entity class "RevovorIzedoDeverizaVizovu" given the
    // settings block, initialised for the world; null when none could be made. The caller owns it.
    virtual CFBehaviour* CreateTrackingCamera(CFMode_World*, CFWorldNode*, const StockTrackingSettings&)
    {
        return nullptr;
    }
    // Behaviour slot 47; true when both targets report reached, or it has none.
    virtual bool UpdateTrackingCamera(CFBehaviour*) { return false; }
    // Releases the entity class and destroys the behaviour.
    virtual void DestroyTrackingCamera(CFBehaviour*) {}
};

// The display layer's post-processing passes the filter actions run, in table order.
enum class StockFilter : uint8_t
{
    DofDownSample,
    DofBlur,
    DofResult,
    HdrFog,
    HdrSampleLuminanceInitial,
    HdrSampleLuminanceFinal,
    HdrAdaptLuminance,
    HdrGauss5x5,
    HdrBrightPassFilter,
    HdrBloomHorizontal,
    HdrBloomVertical,
    HdrDownsample4x4,
    HdrResult,
    SsaoPreCalc,
    Ssao,
    SsaoSoften,
    SsaoCombine,
    Count,
};

// The anti-aliasing constant sets of the current pass, in table order.
enum class StockFilterConstants : uint8_t
{
    DlaaHighPrePass,
    DlaaMainPass,
    Edaa,
    Fxaa,
    Fxaa3,
};

class StockRenderServices // the current pass, HDR settings and post-processing passes
{
  public:
    virtual ~StockRenderServices() = default;
    // The anti-aliasing constants of the pass the context draws, sized by its render target and set by
    // kind through its shaders' constant table; nothing without a pass or a shader.
    virtual void SetFilterConstants(ActionContext*, StockFilterConstants) {}
    // The HDR settings' flag word (0x1 locked); false when there are none.
    virtual bool HdrSettings(uint32_t*) { return false; }
    virtual void StoreHdr(float /*threshold*/, float /*offset*/) {}
    virtual void ProcessHdr() {}
    virtual void RunFilter(StockFilter) {}
    // Stencil shadows: qActorSetExtrude, qActorSetExtrudeScale, qActorShadowPassStart and
    // qActorShadowVolumeStates; qActorShadowPassFill and qActorShadowPassStop.
    virtual void SetShadowExtrude(float /*length*/) {}
    virtual void SetShadowExtrudeScale(float /*scale*/) {}
    virtual void StartShadowPass() {}
    virtual void SetShadowVolumeStates() {}
    virtual void FillShadowPass(int32_t /*alpha*/) {}
    virtual void StopShadowPass() {}
};

// The fields of the 68-byte sound event record the actions fill; the rest stays zero.
struct StockSoundRecord
{
    float minDistance;
    float maxDistance;
    Transform* follow; // the transform whose position the sound follows
    float fade;
};

class StockSoundServices // the two sound paths, emitters, stream groups, reverb and video
{
  public:
    virtual ~StockSoundServices() = default;
    // IsLegacyAudio: the start-up option "legacyaudio".
    virtual bool IsLegacyAudio() { return false; }
    // The node of the application's current play context (its owner set), or null.
    virtual CFWorldNode* PlayContextNode() { return nullptr; }
    // The sound event player: whether there is one, its play (record null: the default 2D record) and
    // its stop.
    virtual bool HasPlayer() { return false; }
    virtual void PlayEvent(uint32_t /*key*/, float /*volume*/, const StockSoundRecord*) {}
    virtual void StopEvent(uint32_t /*key*/, float /*fade*/) {}
    // The legacy path: the active world's sound context.
    virtual void Play2D(uint32_t /*key*/, float /*volume*/, uint32_t /*flags*/) {}
    virtual void Play3D(uint32_t /*key*/, float /*volume*/, const Vec4& /*position*/, float /*minimum*/,
                        float /*maximum*/, uint32_t /*flags*/)
    {
    }
    // Ambient play (-1, key, 0, volume, 0, 0); the voice fades in over fadeMs and starts.
    virtual void PlayAmbient(uint32_t /*key*/, float /*volume*/, uint32_t /*fadeMs*/) {}
    // Every playing voice of the key fades out over fadeMs and stops.
    virtual void StopAmbient(uint32_t /*key*/, uint32_t /*fadeMs*/) {}
    // Sound emitter slot 61: set-playing.
    virtual void SetEmitterPlaying(CFBehaviour*, int32_t /*play*/, int32_t /*pause*/) {}
    // The volume (0..1) of every audio-stream emitter (kind 4) of the node whose stream exists.
    virtual void SetStreamEmitterVolume(CFWorldNode*, float) {}
    // qsEnableGlobalReverb with environment, level and the two further values.
    virtual void EnableGlobalReverb(uint32_t /*environment*/, uint32_t /*level*/, uint32_t, uint32_t) {}
    virtual void PushStreamGroup(const char*, bool /*exclusive*/) {}
    virtual void PopStreamGroup(uint32_t /*nameHash*/) {}
    virtual void PushVideoGroup(const char*) {}
    virtual void PopVideoGroup(uint32_t /*crc*/) {}
    // qdVideoOpenStream into the texture of that name hash; flags 0x200 loops.
    virtual void OpenVideo(uint32_t /*textureHash*/, const char* /*file*/, uint32_t /*flags*/) {}
    virtual void CloseVideo(uint32_t /*nameHash*/) {}
    virtual void PauseVideo(const char* /*name*/, bool /*pause*/) {}
};

// --- Installation -----------------------------------------------------------------------------------

struct StockWorld
{
    StockWorldServices* world;
    StockNodeServices* nodes;
    StockControllerServices* controllers;
    StockConditionServices* conditions;
    StockGroupServices* groups;
    StockStateMachineServices* stateMachines;
    StockTriggerServices* triggers;
    StockOverlayServices* overlays;
    StockLightServices* lights;
    StockSplineServices* splines;
    StockPropServices* props;
    StockPoolServices* pools;
    StockSimulationServices* simulations;
    StockAlterServices* alters;
    StockPortalServices* portals;
    StockActorServices* actors;
    StockBodyServices* bodies;
    StockEffectServices* effects;
    StockCameraServices* cameras;
    StockRenderServices* render;
    StockSoundServices* sound;
};

// Each non-null member replaces the current one. Start-up only; the objects must outlive their use.
void InstallStockWorld(const StockWorld& world);
// Clears every interface (shut-down and tests).
void ResetStockWorld();
const StockWorld& GetStockWorld();

// NodeReference::AssignNode: points a node parameter at a node (name hash, search mode 0, its handle in
// the node's own world, 0xFFFF when not found) or at none (hash 0, handle 0xFFFF). Returns the handle
// word, 0 for none.
uint32_t AssignNode(NodeReference* reference, CFWorldNode* node);
