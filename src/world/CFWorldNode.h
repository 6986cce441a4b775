// World nodes: a node is a small value naming a slot of the world-node pool; its fields are the
// slot's entries in the per-slot arrays of its NodePage.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/BehaviourBlock.h"

class CFBehaviour;
class CFEntityClass;
class CFMode_World;
class CFWorldNode;
class Sector;
class Transform;
struct AllocDesc;
struct AttachmentRecord;
struct DrawRecord;
struct NodePlacementRecord;

// A 2-byte link between node slots {page, slot}; 0xffff (page 255) is none. It carries no serial.
struct NodeLink
{
    uint8_t page;
    uint8_t slot;

    static constexpr NodeLink None() { return {0xFF, 0xFF}; }
    bool IsNone() const { return page == 0xFF; }
    bool operator==(const NodeLink& o) const { return page == o.page && slot == o.slot; }
};

constexpr uint32_t kNullNodeHandle = 0xFFFF; // page 255, slot 255, serial 0

// NodeFeatureFlags (array 2): what the node can do and how it is drawn.
enum : uint32_t
{
    NODE_UPDATE = 0x1,
    NODE_POST_UPDATE = 0x2,
    NODE_RENDER0 = 0x4,
    NODE_RENDER1 = 0x8,
    NODE_RENDER2 = 0x10,
    NODE_RENDER3 = 0x20,
    NODE_RENDER_ANY = 0x3C,
    NODE_VIEW_TESTED = 0x40,
    NODE_IN_VIEW = 0x80,
    NODE_ENTER_SCENE = 0x100,
    NODE_PORTAL_TO_SECTOR = 0x400,
    NODE_PREPARE_RENDER = 0x800,
    NODE_PREPARED_IN_SHADOW_PASS = 0x1000,
    NODE_HAS_ATTACHMENT = 0x2000,
    NODE_TRANSFORM_CHANGED = 0x8000,
    NODE_TEST_VISIBILITY = 0x10000,
    NODE_HAS_POOL_INFO = 0x20000,
    NODE_HAS_PROP = 0x40000,
    NODE_HAS_SHADOW_PROJECTOR = 0x80000,
    NODE_HAS_SHADOW_RECEIVER = 0x100000,
    NODE_HAS_SHADOW_CASTER = 0x200000,
    NODE_HAS_SKY_BOX = 0x400000,
    NODE_HAS_CAMERA = 0x800000,
};

// NodeStateFlags (array 3): the node's own switches.
enum : uint32_t
{
    NODE_STATE_VISIBLE = 0x100,
    NODE_STATE_ENABLED = 0x200,
    NODE_STATE_DRIVEN = 0x400, // the moving transform is advanced by something else
    NODE_STATE_FIXED_BOUNDS = 0x40000, // radius from the box extent
    NODE_STATE_DRAWABLE = 0x80000,
    NODE_STATE_TIMER_RUNNING = 0x200000,
    NODE_STATE_LARGE = 0x8000000, // the box reaches beyond 200 units on some axis
    NODE_STATE_DORMANT = 0x40000000,
    NODE_STATE_SHARES_PARENT_TRANSFORM = 0x80000000,
};

// NodeLifeFlags (array 4).
enum : uint8_t
{
    NODE_LIFE_REPLICATION_MARK = 0x1,
    NODE_LIFE_KEEP_CHILDREN = 0x2,
    NODE_LIFE_REPLICA = 0x4,
    NODE_LIFE_NO_ENTITY_CLASS = 0x8,
    NODE_LIFE_ACTIVE = 0x10,
    NODE_LIFE_PENDING_DELETE = 0x20, // waits in a world's pending-delete list
};

struct NodeBox
{
    Vec4 min, max; // node space
};

// The table at the head of a node page: one array per field, slotsPerPage elements each.
struct NodePage
{
    NodeBox* box;                   // 0
    float* radius;                  // 1
    uint32_t* featureFlags;         // 2
    uint32_t* stateFlags;           // 3
    uint8_t* lifeFlags;             // 4
    BehaviourBlock* behaviours;     // 5 first block of the chain
    DrawRecord** drawRecord;        // 6
    Transform** transform;          // 7 committed
    Transform** pendingTransform;   // 8 pending, of a moving node
    CFBehaviour** region;           // 9 room behaviour
    Sector** sector;                // 10
    uint8_t* stage;                 // 11 next initialisation stage
    uint32_t* nameHash;             // 12
    CFBehaviour** simulationObject; // 13
    CFEntityClass** entityClass;    // 14
    AttachmentRecord** dependants;  // 15
    AttachmentRecord** attachment;  // 16
    NodeLink* categoryNext;         // 17
    NodeLink* categoryPrev;         // 18
    NodeLink* treeLower;            // 19
    NodeLink* treeHigher;           // 20
    NodeLink* treeParent;           // 21
    NodeLink* firstChild;           // 22
    NodeLink* nextSibling;          // 23
    NodeLink* prevSibling;          // 24
    NodeLink* parent;               // 25
    NodeLink* nextPendingDelete;    // 26
    int32_t* reserved;              // 27
    CFWorldNode*** externalRef;     // 28 nulled when the node is destroyed
    uint16_t* refCount;             // 29
    CFWorldNode** object;           // 30 owner of the slot, null when free
    uint16_t* serial;               // 31
};

// A drawable node's draw data, from the draw-record pool.
struct DrawRecord
{
    uint32_t renderWord;
    uint16_t drawListIndex[4];
    CFBehaviour* farRoom;
    int32_t worldValue;
    float size;
    uint8_t cullResult;
    uint8_t viewMask;
    uint8_t lodCount; // levels of detail; a node with more than one joins its sector's detail lists
    CFEntityClass* renderStateClass;
    uint32_t reserved0;
    float drawDistanceSq;
    uint32_t colourValue;
    uint16_t lightValue;
    uint16_t renderMask;
    uint32_t lodIndex;     // the level of detail a prop hands its actor in a world with detail lists
    uint32_t savedLevel;   // the level the render arrays saved for the node
    uint32_t reserved1;
    float fade[2];
    uint32_t reserved2;

    DrawRecord() { Init(); }
    void Init();
};

constexpr uint32_t kDrawRecordRenderWord = 0x604000c0;

// One portal of a room as a node standing at a point sees it.
struct RoomPortalView
{
    CFBehaviour* farRoom;  // behind the portal's plane
    CFBehaviour* nearRoom; // on its normal side
    uint32_t flags;        // transparent 0x1 and 0x100, passable 0x2 and 0x200 (near-side and far-side)
    float signedDistance;  // of the point to the plane, positive on the near side
    bool projectionInside; // whether the point dropped onto the plane lies within the portal's rectangle
};

// Operations of the layers above node storage; each may be null and the step is then skipped.
struct WorldNodeHooks
{
    void (*removeFromNameTree)(CFWorldNode* node);
    void (*removeFromSector)(CFWorldNode* node);
    void (*shutdownActionList)(CFWorldNode* node);
    // Removes and destroys every behaviour of the node, first to last.
    void (*destroyBehaviours)(CFWorldNode* node);
    // Destroy's work before the release: draw set, deactivation, shut-down stages, OnDestroy.
    void (*beforeDestroy)(CFWorldNode* node);
    // The node's serial changed: its sector re-files it.
    void (*serialRenewed)(CFWorldNode* node);
    // The world whose pending-delete list takes the node (by default the active world).
    CFMode_World* (*worldOf)(CFWorldNode* node);
    // The node's action list gets its activation with the three activation values, or its deactivation.
    void (*activateActionList)(CFWorldNode* node, CFMode_World* world, void* main, void* sector);
    void (*deactivateActionList)(CFWorldNode* node);
    // The render-state block of a draw record's render-state class is applied to the display.
    void (*applyRenderStates)(CFEntityClass* renderStates);
    // The node's simulation object (array 13) gets the notification with the value.
    void (*notifySimulationObject)(CFBehaviour* object, int32_t value);
    // The simulation object's suspend switch (set while its node is disabled).
    void (*setSimulationSuspended)(CFBehaviour* object, bool suspended);
    // SetOutOfSimulation (out, keep, recurse) of a simulation object.
    void (*setSimulationExcluded)(CFBehaviour* object, bool out, bool keep, bool recurse);
    // The simulation object follows its node into another world.
    void (*simulationWorldChanged)(CFBehaviour* object, int32_t value);
    // The target node of a node-reference behaviour (kind 20), or null.
    CFWorldNode* (*nodeRefTarget)(CFBehaviour* nodeRef);
    // The target of an observe-node behaviour (kind 22), or null.
    CFWorldNode* (*observedTarget)(CFBehaviour* observe);
    // Whether an overlay behaviour (kind 23) accepts the key.
    bool (*overlayAcceptsKey)(CFBehaviour* overlay, uint32_t key);
    // Whether a room behaviour (kind 32) has its 0x8 mark, and lists the sectors it requires.
    bool (*roomMarked)(CFBehaviour* room);
    bool (*roomSectorsLoaded)(CFBehaviour* room);
    // Whether a room lists the sector among the sectors it requires: -1 when it lists none, else 0 or 1.
    int32_t (*roomListsSector)(CFBehaviour* room, Sector* sector);
    // The node is ready (last stage) and carries pool info: its pool hears it.
    void (*poolReady)(CFWorldNode* node, CFBehaviour* poolInfo);
    // The world matrix of a bone of the node's prop actor; false when there is none.
    bool (*boneMatrix)(CFWorldNode* node, uint32_t boneHash, Matrix44* out);
    // The observe-node behaviour (kind 22) takes the node or the name hash.
    void (*setObserved)(CFBehaviour* observe, CFWorldNode* node, uint32_t nameHash);
    // The action-list behaviour (kind 2) takes the list (null: off).
    void (*attachActionList)(CFWorldNode* node, void* list);
    // Stage 1 of a node whose pending or committed transform moves along a spline path (flag 0x400): the
    // path finds its spline.
    void (*resolveSplinePath)(CFWorldNode* node, CFMode_World* world);
    // Rebuilds roots 0 and 1 (in that order) of a room behaviour's (kind 32) bounds tree.
    void (*rebuildRoomBounds)(CFBehaviour* room);
    // The room a path from one point to another reaches through the room's portals, or null.
    CFBehaviour* (*roomCrossing)(CFBehaviour* room, const Vec4* from, const Vec4* to, bool acrossSectors,
                                 bool anyGroup);
    // The room's portal at that index (from 0) seen from a point: false past the last portal.
    bool (*roomPortalAt)(CFBehaviour* room, int32_t index, const Vec4* point, RoomPortalView* out);
};

void InstallWorldNodeHooks(const WorldNodeHooks& hooks); // non-null entries replace
void ResetWorldNodeHooks();
const WorldNodeHooks& GetWorldNodeHooks();

class CFWorldNode
{
  public:
    uint8_t page = 0xFF;
    uint8_t slot = 0xFF;
    uint16_t serial = 0;
    NodePage* data = nullptr;

    // A new node from the pools: a node object and a slot filled with the creation values; null (with
    // a log line) when either pool has no room.
    static CFWorldNode* Create(bool drawable);
    // A node carrying one behaviour of that class (drawable also when the class record asks); null,
    // leaving no node behind, for an unknown class or a behaviour that cannot be made.
    static CFWorldNode* CreateWithBehaviour(uint32_t classHash, bool drawable, const AllocDesc* desc);
    // Flags, draw record, transform, box and draw values of a node made by code (context: for the
    // render-state class's instance).
    void ApplyPlacementRecord(const NodePlacementRecord& record, void* context);
    // The node object of a link, or null for none, a free slot or a page out of range.
    static CFWorldNode* FromLink(NodeLink link);
    // True when the handle names a live slot. Otherwise the handle becomes 0xffff, unless its page
    // byte was already 255 (left untouched).
    static bool IsValid(uint32_t& handle);
    bool IsValid();

    uint32_t Handle() const { return uint32_t(page) | uint32_t(slot) << 8 | uint32_t(serial) << 16; }
    NodeLink Link() const { return {page, slot}; }

    // Drops one slot reference; at zero the slot is destroyed and the node object given back.
    // Answers the references left.
    uint16_t Release();
    void DestroySlot();
    // Releases this node, the sibling ring it stands in and all their descendants.
    void ReleaseTree();
    // Makes every outstanding handle of the node (and of its children when recursive) stale.
    void RenewSerial(bool recursive);

    // Out of its parent and sector, into the world's pending-delete list (destroyed now when no world
    // takes it).
    void Delete();
    // The pending-delete list's tear-down: behaviours' shut-down, then Release.
    void Destroy();
    // Out of its sibling ring (and sector); both ring links become none.
    void Unlink();
    void SetRegion(CFBehaviour* room);
    // Attaches a behaviour: its node, the block chain, the start-up stages the node has passed
    // (Activate before stage 8) and the node flags of its phases and kind (behaviour layer).
    void AddBehaviour(CFBehaviour* behaviour);
    // Out of its target's ring, back to its store; the node's attachment becomes null (NodeOperations.cpp).
    void Detach();

    // ---- behaviours, attachment, stages and services (NodeOperations.cpp) ----
    // As AddBehaviour, but in the chain's first place (the previous first moves to the first free place);
    // a state machine keeps its detached mark.
    void AddBehaviourFirst(CFBehaviour* behaviour);
    // Takes the behaviour from the other node (or the node it names) without deactivating it, then files
    // it here; no stages run.
    void MoveBehaviourFrom(CFWorldNode* other, CFBehaviour* behaviour);
    // Deactivates (only once the node passed stage 8), unfiles, and with destroy OnDestroy then deletes.
    void RemoveBehaviour(CFBehaviour* behaviour, bool deactivate, bool destroy);
    void SetKindFlag(CFBehaviour* behaviour);
    void ApplyBehaviourPhaseFlags(CFBehaviour* behaviour);
    // 0 without a local transform. Flag ATTACH_KEEP_RELATIVE with a bone keeps the node where it is.
    int32_t AttachToNode(CFWorldNode* target, uint32_t boneHash, uint32_t flags, Transform* offset,
                         bool recursive);
    // Detaches every node attached to this one.
    void DetachAll();
    // Finds the target of the attachment by name hash when it has none yet and takes its transform.
    bool ResolveAttachment();
    // One initialisation stage of the node (activation before stage 8 is the caller's).
    void InitialiseStage(CFMode_World* world, int32_t stage);
    void ShutdownStage(int32_t stage);
    // Children first, then the member, for every member of the ring from this node.
    void ShutdownStageTree(int32_t stage);
    // Flags, transforms, timer, counter, box, entity class and draw record onto the replica.
    void CopyStateTo(CFWorldNode* replica, void* context);
    void SetNodeTimer(float seconds);
    void AddToNodeTimer(float seconds);
    void SetNodeCounter(int32_t value);
    void AddToNodeCounter(int32_t value);
    void SetNodeTimerRunning(bool run);
    void SetObservedNode(CFWorldNode* observed);
    void SetObservedNodeName(uint32_t nameHash);
    // The node's pool-info behaviour, made when missing; null when its class is not registered.
    CFBehaviour* GetPoolInfo();
    void AttachActionList(void* list);
    DrawRecord* GetOrCreateDrawRecord() { return GetDrawRecord(true); }
    // The first behaviour of the kind of the node named by key, else of the node its node reference
    // (kind 20) points to.
    static CFBehaviour* FindBehaviourThroughRef(uint8_t kind, uint32_t nameHash, CFMode_World* world);

    // ---- transforms, movement and attachment (NodeMotion.cpp) ----
    // The pending transform when the committed one is moving and a pending one exists, else the committed.
    Transform* TransformToWrite();
    // The change reaches the simulation object, the behaviours (Refresh) and, with recursive and a
    // delta, the children (their transforms multiplied by the delta).
    void TransformChanged(bool recursive, const Matrix44* delta);
    void PropagateTransform(bool recursive);
    // Moves the transform to write; children follow rigidly.
    void MoveBy(const Vec4* offset, const Quaternion* rotation, int relative, bool recursive);
    // Towards the position with frame-rate independent damping (0 keeps a body's velocity, 1 takes the
    // wanted one), speed and acceleration limits (0 or below: none).
    void MoveTowards(const Vec4& target, const Quaternion* rotation, float maxSpeed, float damping,
                     float maxAcceleration);
    // Advances a moving transform into the pending one, then the behaviours' post-update phase.
    void PostUpdate();
    // Pending into committed, unless the committed transform was set directly this frame.
    void CommitTransform();
    // Recomputes an attached node's transform from its target once per frame stamp.
    void UpdateAttachedTransform(bool recursive);
    // ---- bounds (NodeBounds.cpp) ----
    // The centre of the node's box placed by the committed transform, w = 1; (0, 0, 0, 1) without one.
    void GetBoundsCentre(Vec4* out);
    // Minimum x, y, z then maximum x, y, z of the world-axis box around the placed node box; all six 0
    // without a committed transform.
    void GetWorldBounds(float out[6]);
    // Within the bounding radius of the origin and strictly inside the box, both in node space; false
    // without a committed transform.
    bool ContainsPoint(const Vec4& point);
    // Position, rotation, then the room and sector of the target (or the sector).
    void Place(const Vec4* position, const Quaternion* rotation, CFWorldNode* target, Sector* sector,
               bool recursive);
    void PlaceAtNode(CFWorldNode* target, bool copyRotation, bool copyScale, bool recursive);
    // The behaviours hear of the crossing, then the node moves under the new room's node.
    void ChangeRoom(void* crossing, CFBehaviour* room);
    // A node from the node's pool (or the one given), placed when a position, rotation, target or
    // sector is given, its effects switched on; null when the pool gives none.
    CFWorldNode* Spawn(bool recursive, const Vec4* position, const Quaternion* rotation, CFWorldNode* target,
                       Sector* sector, CFWorldNode* node);
    // Moves a room-following node into the room its step from committed to pending reaches.
    void UpdateRoom(bool copyTransform);
    // The replica name hash: the format split at its first "%s" (the text before it dropped), seeded with
    // the source's name, and "_r<counter>" when a counter value is given (counter < 0: none).
    static uint32_t ReplicaNameHash(uint32_t sourceNameHash, const char* format, int32_t counter);
    // The next value of the replica counter (shared, locked).
    static int32_t NextReplicaCounter();
    static void SetReplicaCounter(int32_t value); // tests
    // A copy of the source (with its children and siblings when asked) beside or under the anchor.
    static CFWorldNode* Replicate(CFWorldNode* source, CFWorldNode* anchor, Sector* sector, bool asSibling,
                                  const char* format, bool withChildren, bool withSiblings, bool addCounter,
                                  int32_t spare, void* context);

    // ---- sectors and the hierarchy (NodeHierarchy.cpp) ----
    // Stores the sector, counts the node in it, files it and its behaviours there, tells the behaviours.
    void SetSector(Sector* sector);
    void RemoveFromSector();
    // Appends the node to the end of the parent's child ring, then SetSector.
    void LinkAsChild(Sector* sector, CFWorldNode* parent);
    // After the anchor (or the last node of the sector's root ring), or as the sector's root node.
    void LinkAsSibling(Sector* sector, CFWorldNode* anchor);
    // Moves the node and its subtree to the end of the new parent's children, into the parent's sector
    // (null: right after the anchor, in the anchor's sector; without one the end of the given sector's
    // root ring, else its own sector's). False for a dead node, or a parent or anchor that is the node or
    // lies below it.
    bool Reparent(CFWorldNode* newParent, Sector* sector = nullptr, CFWorldNode* anchor = nullptr);
    // After the node left `from` for another sector of the same world: the world keeps count of nodes
    // that cross between sectors made in different worlds.
    void TellWorldOfSectorMove(Sector* from);
    static bool IsDescendantOf(CFWorldNode* node, CFWorldNode* ancestor);
    static CFWorldNode* FindInRingByName(CFWorldNode* node, uint32_t nameHash);
    static CFWorldNode* FindAncestorByClass(CFWorldNode* node, uint32_t classHash, int32_t exact);
    // Entity-class match: the class hash, or (not exact) the class's is-a test.
    bool MatchesClass(uint32_t classHash, int32_t exact);
    bool HasKind(uint8_t kind);
    CFBehaviour* FirstBehaviourOfKind(uint8_t kind);
    // Pre-order over the node (when includeSelf) and its descendants; 0 as soon as a callback answers 0.
    static int32_t Visit(CFWorldNode* node, int32_t (*callback)(CFWorldNode*, void*), void* user,
                         int32_t includeSelf);
    // Descendants with the kind (50: any); the array is allocated under "WorldNode" (null for none).
    static int32_t CollectChildrenWithKind(CFWorldNode* node, uint8_t kind, CFWorldNode*** outArray,
                                           int32_t* outCount);
    static int32_t CollectChildrenWithKindInto(CFWorldNode* node, uint8_t kind, CFWorldNode** array,
                                               int32_t limit);
    // The name tree: answers the node the new one was placed under (none when not linked).
    static NodeLink InsertIntoNameTree(CFWorldNode* root, CFWorldNode* node);
    static void RemoveFromNameTree(CFWorldNode* node, CFMode_World* world);
    static int32_t CountNameTree(CFWorldNode* node);
    // Unhooks every node of the tree under `root` from it in one walk, nothing re-inserted: for a world
    // about to free all its nodes. The caller forgets the root.
    static void DissolveNameTree(CFWorldNode* root);
    CFBehaviour* FindBehaviourByClass(uint32_t classHash, int32_t exact, CFBehaviour* after);
    CFBehaviour* GetRoom();
    CFBehaviour* GetRegion(bool followAttachment);
    static CFBehaviour* FindSimulation(CFWorldNode* node, bool useWorldDefault);
    float GetLargestExtent();
    CFWorldNode* GetLookAtTarget();
    static bool IsSectorLoaded(CFWorldNode* node);
    static bool IsUpdateSuppressed(CFWorldNode* node, bool sectorAllows, bool sectorVisible,
                                   bool inCurrentSector, CFBehaviour* currentRoom);

    // ---- state (NodeState.cpp) ----
    void Activate(CFMode_World* world, void* mainContext, void* sectorContext);
    void Deactivate();
    void ActivateRing(CFMode_World* world);
    void DeactivateRing();
    void RestartStage(int32_t stage);
    void SetFlags(uint32_t value, uint32_t mask, bool recursive, bool notify);
    // Stores a whole state word: a change of the enabled or visible bit goes through SetEnabled or
    // SetVisible (its behaviours hear of it), then the node is registered with its sector again.
    void SetFlagsWord(uint32_t newWord, uint32_t oldWord);
    void SetVisible(bool visible, bool recursive);
    void SetEnabled(bool enabled, bool recursive);
    void SetEnabledAndVisible(bool enabled, bool visible, bool recursive, bool includeSimulation);
    void ResetBehaviours(bool recursive);
    void RestartEffects(bool recursive);
    void SwitchOnEffects(bool recursive);
    void SwitchOffEffects(bool recursive);
    void NotifySimulationObjects(int32_t value, bool recursive);
    void AddToWorld(CFMode_World* world);
    void RemoveFromWorld(CFMode_World* world);
    void MoveToWorld(CFMode_World* oldWorld, CFMode_World* newWorld);
    bool UpdateBounds();
    bool IsVisible();
    bool ApplyRenderStates();
    bool QueryBehaviours(void* object, void* value);
    void SetEntityClass(CFEntityClass* entityClass);
    CFWorldNode* InitialisePoolInfo(CFMode_World* world, int32_t stage);
    CFWorldNode* FetchFromPool(int32_t which);
    CFWorldNode* AcquirePooledNode();
    CFWorldNode* ReleaseToPool();
    CFWorldNode* SetPooledState(int32_t value);
    CFWorldNode* SetPoolMember(void* record);
    bool IsInRenderMask(uint32_t worldRenderMask);
    // Bit 0 drawn, bit 1 updated, bit 2 post-updated.
    int32_t GetCategory()
    {
        if (!data)
            return 0;
        const uint32_t state = StateFlags();
        const uint32_t features = FeatureFlags();
        int32_t category = 0;
        if ((state & NODE_STATE_VISIBLE) && (features & 0x7C) && data->drawRecord[slot])
            category |= 1;
        if ((state & NODE_STATE_ENABLED) && (features & NODE_UPDATE))
            category |= 2;
        if ((state & NODE_STATE_ENABLED) && (features & NODE_POST_UPDATE))
            category |= 4;
        return category;
    }
    // The world of the node's sector, else the hooks' world.
    CFMode_World* World();

    // The draw record, taken from its pool on first use when create is set; null otherwise.
    DrawRecord* GetDrawRecord(bool create);

    // Field access (the node must be valid).
    uint32_t& FeatureFlags() { return data->featureFlags[slot]; }
    uint32_t& StateFlags() { return data->stateFlags[slot]; }
    uint8_t& LifeFlags() { return data->lifeFlags[slot]; }
    uint32_t& NameHash() { return data->nameHash[slot]; }
    Transform*& CommittedTransform() { return data->transform[slot]; }
    Transform*& PendingTransform() { return data->pendingTransform[slot]; }
    Sector*& NodeSector() { return data->sector[slot]; }
    CFBehaviour*& Region() { return data->region[slot]; }
    CFEntityClass*& EntityClass() { return data->entityClass[slot]; }
    BehaviourBlock& Behaviours() { return data->behaviours[slot]; }
    uint16_t& RefCount() { return data->refCount[slot]; }
    uint16_t SlotSerial() const { return data->serial[slot]; }
    NodeLink& FirstChild() { return data->firstChild[slot]; }
    NodeLink& NextSibling() { return data->nextSibling[slot]; }
    NodeLink& PrevSibling() { return data->prevSibling[slot]; }
    NodeLink& Parent() { return data->parent[slot]; }
    NodeLink& NextPendingDelete() { return data->nextPendingDelete[slot]; }
    CFWorldNode**& ExternalRef() { return data->externalRef[slot]; }
    uint16_t AddRef() { return ++data->refCount[slot]; }

  private:
    // The handle names a live slot (data refreshed from the pool).
    bool Live();
    // Delete with the world whose pending list takes the node and its children.
    void DeleteFrom(CFMode_World* world);
    void ClearHandle();
};

