// Sectors: the parts a world is divided into. A sector owns its nodes' places in eight category rings,
// keeps its behaviours in lists by kind, holds its own package, entity class and settings, and frames
// the per-phase passes over its nodes. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/qmTypes.h"
#include "world/CFWorldNode.h"

class CFBehaviour;
class CFDisplayContext;
struct ViewTestContext;
class CFEntityClass;
struct ClassFactoryEntry;
class CFMode_World;
struct PackageEntry;
struct PackageEventRecord;
class ResWarehouseHandle;

// Sector flags.
enum : uint32_t
{
    SECTOR_OWN_ENVIRONMENT = 0x1,
    SECTOR_RECORD_0x2 = 0x2,
    SECTOR_ENVIRONMENT_DISPLAY = 0x4,
    SECTOR_ROOT = 0x8,
    SECTOR_RECORD_0x10 = 0x10,
    SECTOR_SHOWN = 0x20,
    SECTOR_CREATED = 0x80,
    SECTOR_PACKAGE_WANTED = 0x100,
    SECTOR_FORCED_LOADED = 0x200,
    SECTOR_RECORD_0x400 = 0x400,
    SECTOR_ACTIVE_WHEN_LOADED = 0x800,
    SECTOR_BLOCKS_START = 0x1000,
    SECTOR_PACKAGE_FLAG_100 = 0x2000,
    SECTOR_FAILED_COUNTS_LOADED = 0x4000,
    SECTOR_DORMANT = 0x8000,
    SECTOR_CODE_CREATED = 0x10000,
    SECTOR_CLASS_ACTIVE = 0x20000,
    SECTOR_PASS_RUNNING = 0x40000,
    SECTOR_PACKAGE_CALLBACK = 0x80000,
};

// Passes a sector records as its last one.
enum : uint32_t
{
    SECTOR_PASS_UPDATE = 0,
    SECTOR_PASS_POST_UPDATE = 1,
    SECTOR_PASS_LATE = 2,
    SECTOR_PASS_CONDITIONS = 7,
    SECTOR_PASS_VISIBILITY = 8,
    SECTOR_PASS_NONE = 11,
};

constexpr int kSectorNameSize = 32; // 31 characters and a terminator
constexpr int kSectorPackageNameSize = 128;
constexpr int kSectorKindCount = 50;
constexpr int kSectorCategoryCount = 8;
constexpr float kSectorEmptyBound = 1.1342745e38f;

// Orders two behaviours of one kind: > 0 means `added` goes after `present`.
using BehaviourOrderFn = int32_t (*)(CFBehaviour* added, CFBehaviour* present);
// The per-kind order table (null entries: no order function). Start-up or tests only.
void SetBehaviourKindOrder(uint8_t kind, BehaviourOrderFn fn);
BehaviourOrderFn GetBehaviourKindOrder(uint8_t kind);
// Reads a condition behaviour's priority word (kind 8); without a reader every priority is 0.
void SetConditionPriorityReader(int32_t (*reader)(CFBehaviour* condition));

struct SectorRenderArray
{
    CFWorldNode** nodes;
    uint32_t capacity;
};

// An object a sector lists beside its nodes, ordered by its first key. The sector does not own it.
class SectorObject
{
  public:
    virtual ~SectorObject() = default;
    // Binds the object to the world its sector is in; binding runs two passes (0, then 1).
    virtual void BindToWorld(CFMode_World*, int32_t) {}
    // The load that brought the object's sector has been handed to the world.
    virtual void OnLoadCompleted(int32_t, int32_t) {}

    uint32_t firstKey = 0;
};

// A growable array of behaviour pointers (one per kind).
struct SectorKindList
{
    std::vector<CFBehaviour*> items;
};

// Where Sector::RegisterStaticCollision and Sector::CastAgainstSimulations reach the simulation layer.
// The null form (installed by default) creates nothing and finds no hit.
class SectorSimulationLink
{
  public:
    virtual ~SectorSimulationLink() = default;
    // Creates the sector's static collision node (flags 1089) and adds it under the shared default parent
    // of the simulation behaviour's collision world; false when nothing was made.
    virtual bool CreateStaticCollision(Sector*, CFBehaviour*) { return false; }
    // Removes the sector's static collision node from its world, destroys it and resets the sector's
    // handle to none. Called while the sector stops, before its nodes (and any simulation world they
    // hold) are released.
    virtual void DestroyStaticCollision(Sector*) {}
    // Sets (on) or clears collision flag 0x2000 on the ignored node's body (mode 1) or system (mode 2).
    virtual void SetIgnored(CFWorldNode*, bool) {}
    // One ray test in a simulation behaviour's world with the query's exclusion word extended by 0x2000.
    // Answers the hit count; with a nearest-hit query writes the hit's fraction and point to *fraction
    // and *point.
    virtual int32_t RayTest(CFBehaviour*, const Vec4&, const Vec4&, void*, void*, void*, float* fraction,
                            Vec4* point)
    {
        (void)fraction;
        (void)point;
        return 0;
    }
    // Whether the query asks for the nearest hit (query flag 0x100) and has a result record; the
    // record's fraction may then be rescaled.
    virtual bool WantsNearest(void*) { return false; }
    virtual void ScaleResultFraction(void*, float) {}
};
void SetSectorSimulationLink(SectorSimulationLink* link); // null: the null form
SectorSimulationLink* GetSectorSimulationLink();

class Sector
{
  public:
    Sector(const char* name, CFEntityClass* entityClass, CFMode_World* world);
    Sector(const Sector&) = delete;
    Sector& operator=(const Sector&) = delete;

    // ---- operations, in slot order ----
    virtual ~Sector();
    virtual void RunConditions(uint32_t key);
    virtual void InitialiseStage(int32_t stage);
    virtual int32_t AcceptEntityData(void*, int32_t) { return 0; }
    virtual void RestartStage(int32_t) {}
    virtual void ReleaseResource();
    virtual void ActivateClass();
    virtual void DeactivateClass();
    virtual void Update();
    virtual void PostUpdate();
    virtual void SimulationObjectPassA();
    virtual void SimulationBehaviourPass();
    virtual void SimulationObjectPassB();
    virtual void RunLatePass();
    virtual void SetDormant(int32_t on);
    virtual void SetShown(int32_t on);
    virtual void SetPackageWanted(int32_t want, int32_t force);
    virtual PackageEntry* RequestPackage(int32_t mode, int32_t flag);
    virtual void ForceLoaded(int32_t on);
    virtual void CopySettingsTo(Sector* other);
    virtual void EnterScene();
    virtual void LeaveScene();
    virtual void AddToRenderArrays(CFWorldNode* node);
    virtual void RemoveFromRenderArrays(CFWorldNode* node);
    // Draws the three render arrays (nodes drawn outside the main view) in the display context:
    // view-tested nodes against view, render state 5 tracking the environment-mapped nodes when
    // environmentState is set, and nodes the filter refuses left out (a null filter takes all).
    virtual void RenderArrays(CFDisplayContext* context, const ViewTestContext* view, int32_t environmentState,
                              bool (*filter)(CFWorldNode* node));
    virtual void MoveNodes(const Vec4* offset, const Vec4* secondOffset);
    virtual void MoveToWorld(CFMode_World* world, const Vec4* a, const Vec4* b);
    virtual void MergeInto(Sector* target, const Vec4* a, const Vec4* b);

    // The framework's names: required is the package-wanted flag 0x100; moving to a mode moves the
    // sector, its nodes and their behaviours to that world mode.
    void SetRequired(int32_t required, int32_t force) { SetPackageWanted(required, force); }
    void MoveToMode(CFMode_World* mode, const Vec4* a, const Vec4* b) { MoveToWorld(mode, a, b); }

    // ---- packages ----
    // Package name and hash from the world's folder and name, or from the file name after the path's
    // last separator for a sector whose name carries a path.
    void BuildPackageName();
    bool IsLoaded();
    // The world the sector was made in; an import moves `world` but keeps this.
    CFMode_World* HomeWorld() const { return extraWorld ? extraWorld : world; }
    bool IsBlockingStart();
    // 1 when the sector has flag 0x1000 and was not drawn this frame (the halo walk passes it over).
    int32_t IsHidden() const { return (flags & 0x1000) && !drawnThisFrame ? 1 : 0; }

    // ---- node lists ----
    // Files the node into the ring of its category and its behaviours into the kind lists; while a pass
    // runs (and immediate is 0) it waits in the deferred list.
    void InsertNode(CFWorldNode* node, int32_t immediate);
    void FlushDeferredNodes();
    // Takes the node out of its ring and its behaviours out of the kind lists.
    void RemoveNode(CFWorldNode* node);
    // Kind lists: entering one behaviour (count raised, order kept) and leaving (count lowered).
    void AddToKindList(CFBehaviour* behaviour);
    void RemoveFromKindList(CFBehaviour* behaviour);
    const std::vector<CFBehaviour*>& KindList(uint8_t kind) const
    {
        return kindLists[kind < kSectorKindCount ? kind : 0].items;
    }
    // Conditions: enabled nodes' first, then by priority, higher first.
    void SortConditionList();
    // The three render arrays, `capacity` entries each (replacing any built before); false without memory.
    bool AllocateRenderArrays(uint32_t capacity);

    // ---- level-of-detail lists (SectorDetailLists.cpp) ----
    // Whether the node belongs in them: a draw record with more than one level of detail, in a world
    // whose flags carry WORLD_DETAIL_LISTS.
    bool WantsDetailLists(CFWorldNode* node) const;
    // Appends the node once; false when it is already listed or no memory is left.
    bool AddToDetailLists(CFWorldNode* node);
    // Takes the node out wherever it is listed; false when it was not.
    bool RemoveFromDetailLists(CFWorldNode* node);
    const std::vector<CFWorldNode*>& DetailNodes() const { return detailNodes; }

    // ---- objects ----
    // Appends (false without memory or when already listed) and removes (false when absent).
    bool AddObject(SectorObject* object);
    bool RemoveObject(SectorObject* object);
    // Ascending by first key; objects of equal keys keep their order.
    void SortObjects();
    // Both binding passes over the sector's objects, in list order.
    void BindObjects(CFMode_World* world);
    const std::vector<SectorObject*>& Objects() const { return objects; }

    // ---- categories ----
    void MarkCategoryDirty(CFWorldNode* node);
    void AddToCategory(CFWorldNode* node, int32_t category);
    void RemoveFromCategory(CFWorldNode* node);
    void RefreshBucketFlags();
    CFWorldNode* NextInCategory(int32_t category, CFWorldNode* node);
    CFWorldNode* NextInCategoryWithCursor(int32_t category, CFWorldNode* node, CFWorldNode** cursor);
    // Uses the sector's own iteration cursor, which removals move on.
    CFWorldNode* NextInCategoryWalk(int32_t category, CFWorldNode* node)
    {
        return NextInCategoryWithCursor(category, node, &cursor);
    }
    CFWorldNode* FindNextNode(uint32_t classHash, int32_t exact, CFWorldNode* after);
    // The category whose ring holds the node, or -1.
    int32_t CategoryOf(CFWorldNode* node);

    // ---- passes ----
    // Marks a pass running and records it; answers whether it is the outermost one.
    bool BeginPass(uint32_t pass);
    // Ends a pass begun by BeginPass; the outermost one flushes the deferred nodes.
    void EndPass(bool outermost);
    // The paired pass's room step: roots 0 and 1 of every room's bounds tree are rebuilt, root 0 first
    // (through the room hook; nothing without one).
    void RunPhase55();

    // ---- look-ups ----
    CFWorldNode* FindNodeByName(const char* name);
    CFBehaviour* FindBehaviourByNodeName(const char* name, uint8_t kind, CFWorldNode** outNode);
    CFBehaviour* FindBehaviourByNodeHash(uint32_t hash, uint8_t kind, CFWorldNode** outNode);
    CFWorldNode* RootNode() const { return CFWorldNode::FromLink(rootNode); }

    // ---- simulation ----
    void RegisterStaticCollision(CFMode_World* world);
    int32_t CastAgainstSimulations(const Vec4& start, const Vec4& ray, void* query, void* callback,
                                   void* value, CFWorldNode* ignored);

    // Package-event callback (registered while flag 0x80000 is set).
    static void OnPackageEvent(const PackageEventRecord& record, void* user);

    // ---- fields ----
    char name[kSectorNameSize] = {};
    uint32_t nameHash = 0;
    char packageName[kSectorPackageNameSize] = {};
    char packagePath[kSectorPackageNameSize] = {}; // the record's package path (may be empty)
    PackageEntry* package = nullptr;
    uint8_t settingA = 0, settingB = 0, settingC = 0;
    uint8_t colourD = 0, colourE = 0, colourF = 0;
    uint8_t settingK = 0;
    uint8_t colourG = 0, colourH = 0, colourI = 0;
    int8_t colourJ = 0;
    float environment[3] = {}; // two values and the transition time in seconds
    CFEntityClass* entityClass = nullptr;
    uint32_t language = 0;
    uint32_t fileInfo[2] = {};
    NodeLink rootNode = NodeLink::None();
    CFBehaviour* spriteBatches = nullptr;
    CFWorldNode* phaseCursor = nullptr;
    uint32_t flags = 0;
    uint32_t activityFlags = 0;
    bool drawnThisFrame = true; // kept by whoever draws the sector
    uint32_t lastPass = SECTOR_PASS_NONE;
    CFMode_World* world = nullptr;
    int32_t groupIndex = -1;
    NodeLink categoryHead[kSectorCategoryCount];
    uint32_t categoryFlags[kSectorCategoryCount] = {}; // OR of the ring's node feature flags
    uint32_t categoryUnion = 0;                        // OR of the eight
    uint8_t categoryDirty = 0;
    uint32_t ringEdits = 0;        // counts every ring change (node added to or taken from a ring)
    CFWorldNode* cursor = nullptr; // the node a running category walk visits next
    // The nodes the last stage walk gathered from the rings, in ring order, and what they were gathered
    // under: the next stage reuses them while no ring changed, no head moved and no node slot was taken
    // or freed.
    struct StageWalkNodes
    {
        std::vector<CFWorldNode*> nodes;
        NodeLink heads[kSectorCategoryCount];
        uint32_t ringEdits = 0;
        uint32_t slotChanges = 0;
        bool valid = false;
    } stageWalk;
    // The update pass's rings (categories 2 to 7) in ring order, each node as the addresses of its words
    // in its page, so the pass reads them as an array instead of chasing links and page tables node by
    // node. Kept under the same marks as the stage walk: while no slot is taken or freed, no page storage
    // moves and the addresses hold.
    struct UpdateWalkNodes
    {
        struct Entry
        {
            uint32_t* featureFlags;
            uint32_t* stateFlags;
            BehaviourBlock* behaviours;
            CFWorldNode** object;
        };
        std::vector<Entry> entries;
        uint32_t start[kSectorCategoryCount + 1] = {};
        NodeLink heads[kSectorCategoryCount];
        uint32_t ringEdits = 0;
        uint32_t slotChanges = 0;
        bool valid = false;
    } updateWalk;
    SectorKindList kindLists[kSectorKindCount];
    std::vector<uint32_t> deferredNodes;
    CFMode_World* extraWorld = nullptr;
    CFBehaviour* lightMatrix = nullptr; // the sector's light matrix (kind 18), or null
    uint32_t packageWords[2] = {};
    uint16_t kindCounts[kSectorKindCount] = {};
    Vec4 bounds[2];
    SectorRenderArray* renderArrays = nullptr; // three arrays
    void* reflectionRecords = nullptr;
    int32_t reflectionCount = 0;
    uint32_t packageHeapHash = 0;
    ResWarehouseHandle* resource = nullptr; // owned; released when the sector stops
    int32_t nodeCount = 0;                  // from the sector record
    int32_t liveNodeCount = 0;              // nodes whose sector this is now
    uint32_t spareWord = 0;
    uint32_t packageHash = 0;
    // Collision words (set by the simulation layer): a count and the next word, and the node handle.
    uint16_t collisionCount = 0;
    uint16_t collisionNext = 0;
    uint32_t collisionNode = 0xFFFFFFFF;
    int32_t passDepth = 0;

  private:
    std::vector<SectorObject*> objects;
    std::vector<CFWorldNode*> detailNodes; // nodes with more than one level of detail, in arrival order
    void FreeRenderArrays();
};

// The world-side look-ups sectors give the registry and the stock handlers.
// The sector of that name hash in the active world (first in list order), or null.
Sector* FindActiveSector(uint32_t nameHash);
// The world's sector of that name hash, or null.
Sector* FindWorldSector(CFMode_World* world, uint32_t nameHash);
// The world's sector list: appending (count raised) and removing (count lowered; false when absent).
bool WorldAppendSector(CFMode_World* world, Sector* sector);
bool WorldRemoveSector(CFMode_World* world, Sector* sector);
// The world's sectors in list order: with a kind below 50 the owner nodes of each sector's behaviours of
// that kind; with 50 the nodes of each sector's eight category rings in link order.
void ForEachWorldNode(CFMode_World* world, uint8_t kind, void (*visit)(CFWorldNode*, void*), void* argument);
// Sector classes: a factory constructs a sector of its own class (derived from Sector) for the world, or
// answers null. Registered in the sector factory table under the hash of the class name; null (with a
// log line) without a table or when it is full. Start-up only.
using SectorCreateFn = Sector* (*)(const char* name, CFMode_World* world, const ClassFactoryEntry* entry);
ClassFactoryEntry* RegisterSectorClass(const char* className, uint32_t size, SectorCreateFn create);
// The factory registered under the hash, or null.
SectorCreateFn FindSectorClass(uint32_t classHash);
// Installs the active-world sector look-up into the registry's parameter services.
void WorldInstallSectorServices();
