// The world mode: owns one world (its file, sectors, nodes, viewports, draw list and frame tasks).
// This holds the object, its construction and destruction, the world name and folder, and the table
// of its operations; loading, the frame and rendering fill the operations in later.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "app/CFMode.h"
#include "app/VertexPool.h"
#include "kernel/qmTypes.h"
#include "kernel/services/qkLock.h"
#include "registry/EntityClassRegistry.h"
#include "world/BehaviourBlock.h"
#include "world/Frustum.h"
#include "world/PortalGraph.h"
#include "world/TokenStream.h"
#include "world/WorldFile.h"
#include "world/WorldFrame.h"
#include "world/WorldDrawList.h"

class CFActorResource;
class CFBehaviour;
class CFCamera;
class CFDisplayContext;
class CFWorldNode;
class ModeStack;
class Sector;
struct AllocDesc;
struct HeapRegion;
struct ClassFactoryEntry;
struct NodePlacementRecord;
struct PackageEntry;
struct WorldImport;

// World flags.
enum : uint32_t
{
    WORLD_SECTOR_PACKAGES = 0x1,
    WORLD_NOT_UPDATED = 0x2,
    WORLD_POST_PROCESSING = 0x8,
    WORLD_LOCALISED_PACKAGES = 0x10,
    WORLD_NOT_RENDERED = 0x20,
    WORLD_ROOM_VISIBILITY = 0x40,
    WORLD_PACKAGE_FLAG_100 = 0x800,
    WORLD_KEEP_PACKAGES = 0x1000,
    WORLD_OWN_REGION = 0x2000,
    WORLD_DEFAULT_LIGHTS_LAST = 0x4000,
    WORLD_TRACK_ROOMS = 0x10000,
    WORLD_SECTORS_FROZEN = 0x20000,
    WORLD_LISTENER_FIXED = 0x40000,
    WORLD_REGION_NOT_OWNED = 0x80000,
    WORLD_DRAW_LIST_UNSORTED = 0x100000,
    WORLD_OFFSCREEN_VIEWS = 0x200000,
    WORLD_DETAIL_LISTS = 0x200000, // the same bit: such worlds' sectors keep level-of-detail lists
    WORLD_REFLECTION_PLANES = 0x400000,
    WORLD_RESOLVE_NODE_REFERENCES = 0x1000000,
    WORLD_VISIBILITY_STARTED = 0x8000000,
    WORLD_ADVERT_TARGET = 0x10000000,
    WORLD_ALWAYS = 0x20000000,
};

// World lock state bits.
enum : uint32_t
{
    WORLD_LOCK_ALIVE = 0x1,
    WORLD_LOCK_PRESENT = 0x2,
    WORLD_LOCK_DELETE_FAILED = 0x20,
};

constexpr uint32_t kWorldLockSpin = 4000;
constexpr uint32_t kWorldPhaseNone = 11;
constexpr uint32_t kWorldPhaseUpdateLast = 8; // node deletions wait while the phase is at most this

struct RoomLimits
{
    const char* worldName;
    int32_t rooms;
    int32_t portals;
    int32_t occluders;
};

// The room-and-portal store; its contents belong to the rooms and portals.
struct RoomStore
{
    RoomLimits limits;
    PortalGraph graph; // sized from the limits when the store is made
};

struct WorldViewport
{
    CFDisplayContext* displayContext;
    CFBehaviour* camera;
    CFBehaviour* room;
};

struct WorldSectorCell
{
    Sector* sector;
    WorldSectorCell* next;
};

// An object the world owns: destroy(object) runs when the world's content is cleared or the world goes.
// An off-screen view request: the record a behaviour that draws the scene into a render target keeps
// (a second base of the camera plane). kind 3 for camera planes; mode is the owner's request mode.
// With kinds, the view draws only the nodes that the sectors' kind lists of those kinds name through the
// node's first behaviour of the kind, in render variants 0 to 2; without, every node of the drawn sectors.
struct OffscreenSceneRequest
{
    int32_t kind = 0;
    int32_t mode = 0;
    int32_t open = 0;
    const uint8_t* kinds = nullptr;
    int32_t kindCount = 0;
};

struct WorldOwnedObject
{
    void* object;
    void (*destroy)(void* object);
};

class CFMode_World : public CFMode
{
  public:
    explicit CFMode_World(uint32_t worldFlags = 0, const char* modeName = "CFMode_World");
    ~CFMode_World() override;
    // Asks for the world file and the reference package; Update then drives the load states.
    void Activate(int32_t value) override;
    // Clocks, viewport rooms, listener, contexts, the load state's work, lighting, queued destructions.
    void Update() override;
    // The world's viewports, draw list and render passes (WorldRender.cpp).
    void Render() override;
    // Clears the content, gives back the world's packages and returns the load state to 0.
    void OnRemoved(int32_t value) override;

    // ---- the 72 operations added to CFMode, in order ----
    virtual void OnWorldHeader() {}
    // Once per load, after the stages: the environment sector and the per-load world flags.
    virtual void PrepareWorld();
    virtual void CreateCodeSectors(int32_t count);
    virtual int32_t QueryHook(int32_t, int32_t) { return 0; }
    // Through the world's name tree; the node's sector is written to the optional output.
    virtual CFWorldNode* FindNode(uint32_t nameHash, Sector** outSector, CFWorldNode* context,
                                  int32_t searchMode);
    virtual CFWorldNode* FindNextNode(uint32_t, int32_t, CFWorldNode*) { return nullptr; }
    // 1 when the sector became the environment sector; the display context eases to its environment
    // (at once for the first one).
    virtual int32_t SetEnvironmentSector(Sector* sector);
    // 1 when the room became current: the old room's exit list, the new room's enter list, its sector,
    // its wanted sectors and imports, then its environment (WorldRooms.cpp).
    virtual int32_t SetCurrentRoom(CFBehaviour* room);
    virtual void ApplyRoomEnvironment();
    virtual void ActivateRoomSectors(CFBehaviour* room);
    virtual void StreamRoomImports(CFBehaviour* room);
    virtual void OnImportAttached(void* listener);
    virtual void CloseImport(void* listener);
    virtual void SetWorldName(const char* name, const char* folder, int32_t value);
    virtual void SetSoundBanks(const char* const* names, int32_t count);
    virtual void RunActorPrep();
    virtual void RunAnimationPrep();
    // The script pass: runs the installed world script pass with the frame's seconds.
    virtual void UpdateSectorActivity();
    virtual void UpdateLoadStopped() {}
    virtual void UpdateSectors();
    virtual void ProcessLoadedSectors() {}
    virtual void RunConditionBehaviours();
    virtual void PostUpdateSectors();
    virtual void RunSectorLatePhases();
    virtual void LoadWorldChunks();
    virtual void WaitForWorldFile();
    virtual void InitialiseStages();
    virtual void RenderWorld();
    // False while the display renders this world per eye.
    virtual bool CanStartVisibility();
    // Whether Render draws each viewport once per eye: the display renders stereoscopically and this
    // mode has flag 0x20 or the display's preset renders per eye.
    bool RendersPerEye() const;
    virtual CFCamera* GetViewportCamera(int32_t index, CFBehaviour** outBehaviour);
    virtual CFCamera* GetViewportCameraOnly(int32_t index) { return GetViewportCamera(index, nullptr); }
    virtual void StartVisibility() {}
    virtual void ComputeStaticVisibility(int32_t index, CFCamera* camera);
    virtual void CollectVisibleActors();
    // Opens the frame's visible-actor list: list 0 is given back and the buffer index moves to 1.
    virtual void AssignRenderTargets();
    virtual void RunPreRenderBehaviours();
    virtual void RenderPasses();
    virtual int32_t BeginPass() { return 1; }
    virtual void EndPass() {}
    virtual void PrepareDrawList();
    virtual void DrawListWalker();
    // Draws the current visible actors of drawable nodes that carry a prop through the prop's Render2, the
    // first 256 far to near by their node's depth and those beyond them first in list order; each first
    // gets the callback (actor, user) when one is given.
    virtual void RenderSortedActors(void (*callback)(CFActorResource* actor, void* user), void* user);
    virtual void ApplyViewport(int32_t index, CFCamera* camera, int32_t flag);
    virtual void RenderWhileStopped() {}
    virtual void RenderWhileWaiting() {}
    virtual void RenderWhileStarting() {}
    virtual void OnCameraChangedRoom(CFCamera*, CFBehaviour*, CFBehaviour* room) { SetCurrentRoom(room); }
    // A node made by code: in the sector (main sector by default) under the parent (or at the end of the
    // sector's root ring), named, with an entity class (the given one instantiated, else class hash A
    // from the world's registry), by node class B or the class's behaviour class, placed by the record
    // and brought up to the world's stage. Null without a record or when no node can be made.
    virtual CFWorldNode* CreateNode(Sector* sector, CFWorldNode* parent, const char* name, uint32_t classHash,
                                    uint32_t nodeClassHash, const NodePlacementRecord* record, uint32_t flags,
                                    CFEntityClass* entityClass);
    // 1 when every stage is done, 0 when the budget ran out first.
    virtual int32_t RunStageInitialisation();
    // Light lists (WorldLightLists.cpp): the lights reaching the node (the camera without one) that
    // share a bit with the mask, faded in and out by the list's step; answers the list's count.
    virtual int32_t SelectLights(CFWorldNode* node, void* list, uint32_t mask, float range);
    virtual void ResetLightList(void* list);
    virtual void ApplyLightList(void* list, CFWorldNode* node);
    virtual void GetAmbientColour(CFWorldNode* node, uint8_t* rgb);
    // Null without memory or for a capacity outside 1..255.
    virtual void* CreateLightList(int32_t capacity, int32_t fadeStep);
    virtual int32_t GetDefaultRegionSize() { return defaultRegionSize * 1000; }
    virtual int32_t GetRegionUsed() { return GetDefaultRegionSize(); }
    // Closes the mode's region without shrinking when it is its heap's current region: 1, else 0.
    virtual int32_t CloseWorldRegion();
    // Makes the mode's region (when it has one) its heap's current region.
    virtual void BeginWorldRegion();
    virtual int32_t IsFlagClear(uint32_t flag) { return flag == 0 ? 1 : 0; }
    // The camera's walk through the current room's portals since the last frame.
    virtual void UpdateCurrentRoom();
    virtual void RecordCrossSectorNode(CFWorldNode* node, Sector* from, Sector* to);
    virtual void GetEntityClassAllocDesc(AllocDesc* out);
    // A node for a record (kind, name hash, entity class, type hash, node class hash) made by a derived
    // mode, or null to let the reader make it.
    virtual CFWorldNode* NodeCreationHook(int32_t, uint32_t, CFEntityClass*, uint32_t, uint32_t) { return nullptr; }
    // A constructed sector (not yet in the sector list): of the sector class registered under the hash,
    // else (no class, or its factory made nothing) a plain one. Null only without memory.
    virtual Sector* CreateSector(const char* name, uint32_t sectorClassHash);
    virtual void InitialiseSectorStage(int32_t stage, Sector* sector);
    virtual bool IsReadyToStart(int32_t force);
    virtual void OnStage(int32_t) {}
    virtual void OnSectorReady(Sector* sector);
    virtual void ReleaseRenderTargets() {}
    virtual void OnWorldEvent(int32_t) {}
    virtual bool HasSectorList(int32_t) { return false; }
    virtual void GetRoomLimits(RoomLimits* out);
    // The visibility step of one viewport (and eye) once its camera is current: the view's frustum and
    // the sectors' walks against it; Render runs it before RenderWorld. Null camera: the viewport's.
    virtual void DetermineVisibility(int32_t viewport, CFCamera* camera);
    // Right after the world file's header class (the world's settings) was read; null without one.
    virtual void OnWorldSettingsLoaded(CFEntityClass*) {}
    // Once the file's chunks are read, before the initialisation stages.
    virtual void OnWorldStarted() {}
    // Once per initialisation stage, before the sectors' stage calls.
    virtual void InitialiseWorldStage(int32_t) {}
    // One step of reading the world file's chunks (behaviours are made by class name here); 1 when done.
    virtual int32_t BuildStep() { return ReadWorldChunks(); }
    // The running world's draw (load state 4 with sectors).
    virtual void DrawWorld();
    // The update of a world whose sectors are frozen or not updated.
    virtual void UpdatePaused() {}

    // The per-camera start of visibility: notes the camera (the viewport's when null), marks the step
    // begun (WORLD_VISIBILITY_STARTED) and builds the view frustum.
    void PrepareView(int32_t viewport, CFCamera* camera);

    // SetWorldName's folder half: at most 127 characters ending in one backslash; null empties it.
    void SetWorldFolder(const char* path);
    Sector* FindSectorByName(const char* name) const;
    Sector* FindSectorByHash(uint32_t hash) const;
    CFWorldNode* FindNodeByName(const char* name, int32_t searchMode);

    // Loading may spend `loadBudgetMs` per call; 0 or below means no limit.
    bool LoadBudgetSpent(float elapsedMs) const { return loadBudgetMs > 0.0f && elapsedMs >= loadBudgetMs; }
    // The load budget of these options: fixup time x 10 / frames per second (60 when 0 or below).
    static float ComputeLoadBudget(int32_t fixupTime, float fps);

    // ---- the world file ----
    // Opens the stream over the file's data (kept by the caller, read in place) and reads the header;
    // 1 when accepted. A text file starts with "#"; anything else is read as binary.
    int32_t OpenWorldFile(const void* data, size_t size, int32_t flag);
    // 1 when reading has finished (end tag or load state 2), 0 when the budget ran out first.
    int32_t ReadWorldChunks();
    void ReadWorldSettings();
    void ReadSector();
    void ReadEntityData();
    void ReadEntityClassChunk();
    // Node records of a sector: a count, then the records (children nested under parent, in room).
    void ReadNodeRecords(CFWorldNode* parent, Sector* sector, CFBehaviour* room, int32_t depth);
    // One frame of the load states: 0 waits, 1 reads, 5 initialises, 3 starts, 4 runs, 2 stays stopped.
    void RunLoadStates();
    // The name tree of every sector's nodes, balanced by name hash.
    void BuildNodeTree();
    // 1 once the header's sound packages are requested and settled.
    int32_t LoadWorldSoundPackages();
    // Stops the read with load state 2 and one log line: world, chunk, offset or line, reason.
    void StopWorldFile(const char* chunk, const char* reason);
    // Destroys the sectors, their nodes and the file's objects; a load in progress stops (flag 0x80).
    void ClearContent();
    // Frees the entity-data table, the record block and the world class of the last file.
    void ReleaseWorldFileData();
    // Drops the world's reference to its world-file resource.
    void ReleaseWorldFileResource();
    // Copies the active camera's position (recomputed first when dirty) into the last camera position.
    void NoteCameraPosition();

    // Keeps a spawned node (by handle) until the content is cleared, which destroys it; false without memory.
    bool AddSpawnedNode(CFWorldNode* node);
    // Destroys the spawned nodes still alive and empties the list.
    void DestroySpawnedNodes();
    // Hands the world an object to destroy with its content; false when the table (one entry per render
    // callback, made at activation) is missing or full.
    bool AdoptObject(void* object, void (*destroy)(void* object));
    // Destroys the owned objects, the last first.
    void DestroyOwnedObjects();

    // Open imports whose world has started attach their sectors here (once per frame).
    void PollImports();
    // Closes the open imports and frees every import record.
    void DestroyImports();
    // Destroys every sector but the root, then the root, and empties the sector list.
    void DestroySectors();
    // Gives back the references of the pending cross-world records and empties the store.
    void ClearCrossSectorRecords();

    // Destroys the queued nodes (head first).
    void ProcessPendingDeletes();
    // Visible-actor lists (WorldVisibleActors.cpp): two, the engine's buffer index choosing the current
    // one; a listed actor is held by a reference. Queue adds an actor once; Release clears each listed
    // actor's visibility, lets go of it and empties the current list. Main thread.
    void QueueVisibleActor(CFActorResource* actor);
    void ReleaseVisibleActors();
    void ReleaseVisibleActorList(int32_t index);
    const std::vector<CFActorResource*>& VisibleActors() const;
    std::vector<CFActorResource*> visibleActorLists[2];
    bool IsPendingDelete(const CFWorldNode* node) const;
    // Takes the node out of the pending-delete list when it is there.
    void ForgetPendingDelete(const CFWorldNode* node);

    void EnterWorldLock() { qkEnterCriticalSection(&lockSection); }
    void LeaveWorldLock() { qkLeaveCriticalSection(&lockSection); }

    // ---- fields ----
    TokenStream worldStream;
    int32_t loadState = 0; // the world stream's state word
    uint16_t loadFlags = 0;
    uint16_t loadLimit = 0x7FFF;
    WorldSectorCell* sectorHead = nullptr;
    WorldSectorCell* sectorTail = nullptr;
    int32_t sectorCount = 0;
    uint32_t worldFlags;
    Sector* mainSector = nullptr;
    Sector* environmentSector = nullptr;
    void* defaultLightList = nullptr;
    uint32_t sectorFlagUnion = 0;
    uint32_t sectorFlagsDirty = 1;
    uint8_t ambientColour[3] = {};
    void* drawList = nullptr;
    uint32_t drawListNeedsSorting = 0;
    uint32_t visibilityFrame = 0;
    CFBehaviour* currentRoom = nullptr;
    void* renderCallbacks = nullptr;
    int32_t renderCallbackCount = 0;
    uint32_t portalViewCount = 0;
    uint32_t currentPhase = kWorldPhaseNone;
    int32_t currentViewport = 0;
    uint32_t activeViewportMask = 0;
    Vec4 lastCameraPosition = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 1.0f};
    void* passTable = nullptr;
    void* currentPass = nullptr;
    uint8_t passCount = 0;
    uint8_t currentPassIndex = 0;
    CFWorldNode* lastLitNode = nullptr;
    WorldViewport viewports[4] = {};
    CFWorldNode* nodeTreeRoot = nullptr;
    // Search mode 13: the world's own resolver (name hash, context node or null, user value).
    CFWorldNode* (*nodeResolver)(uint32_t nameHash, CFWorldNode* context, void* user) = nullptr;
    void* nodeResolverUser = nullptr;
    float worldExtent = 100.0f;
    float clock = 0.0f; // sixtieths of a second, advanced every frame; scripts wait on it
    char worldName[64] = {};
    int32_t manageLights;
    int32_t currentStage = 0;
    WorldSectorCell* stageCursor = nullptr;
    int32_t stagesBegun = 0;
    float loadBudgetMs;
    void* recordBlock[3] = {};
    int32_t vertexPoolSize[2] = {};
    char soundPackageList[128] = {};
    // What the list's words became: packages owned by this world (legacy sound path) or sound banks.
    PackageEntry* headerSoundPackages[6] = {};
    void* headerSoundBanks[6] = {};
    char worldFolder[128] = {};
    void* worldFileResource = nullptr;
    uint32_t worldFileUserData = 0;
    HeapRegion* worldRegion = nullptr; // the mode's memory region, if any
    int32_t regionSize = -1;
    EntityClassRegistry entityClasses;
    void* referencePackage = nullptr;
    uint32_t lockState = 0;
    uint32_t lockSpin = kWorldLockSpin;
    CriticalSection lockSection;
    uint16_t nextRenderCallbackId = 1;
    int32_t maxVisibleNodes;
    CFWorldNode* pendingDestruction = nullptr;
    char spriteBatchClass[64] = "CFBehaviourSpriteBatches";
    float referenceScreen[2] = {640.0f, 480.0f};
    uint32_t headerDisplayValue = 0;
    int32_t defaultRegionSize = 0;
    void* worldScriptObject = nullptr;
    void* animationTasks[16] = {};
    int32_t animationTaskCount = 0;
    void* staticVisibilityTask = nullptr; // a task of the visibility pool (2), or null without one
    // Plane store of the culling volume, reserved on activation.
    Vec4* cullingPlanes = nullptr;
    int32_t cullingPlaneCapacity = 0;
    BehaviourBlock worldBehaviours;
    RoomStore* roomStore = nullptr;
    int32_t codeSectorCount = 0;
    WorldFileState fileState;
    // Nodes moved to a sector of another world, waiting to be settled: {node, sector it came from}.
    struct CrossSectorRecord
    {
        CFWorldNode* node;
        Sector* sector;
    };
    CrossSectorRecord* crossSectorRecords = nullptr;
    int32_t crossSectorCount = 0;
    int32_t crossSectorCapacity = 0;
    // The world's own dynamic vertex pools (3D, 2D), made by PrepareWorld when the settings chunk sizes
    // them, and the pool generated geometry goes to (a private pool or the display's shared 2D pool).
    VertexPool privatePools[2];
    VertexPool* activePool = nullptr;
    // Open world imports and records kept for reuse (WorldImports.cpp).
    WorldImport* openImports = nullptr;
    WorldImport* freeImports = nullptr;
    // The packages of SetSoundBanks; handed back when the content is cleared.
    PackageEntry* soundPackages[6] = {};
    // Handles of the nodes spawned into the world.
    uint32_t* spawnedNodes = nullptr;
    int32_t spawnedNodeCount = 0;
    int32_t spawnedNodeCapacity = 0;
    // Objects owned by the world, as many as there are render callbacks at most.
    WorldOwnedObject* ownedObjects = nullptr;
    int32_t ownedObjectCount = 0;
    // The view volume of the viewport being drawn, the camera it came from, and the word the visibility
    // tasks wait on (published with release ordering).
    Frustum viewFrustum = {};
    CFCamera* viewCamera = nullptr;
    std::atomic<uint32_t> visibilityReady{0};

    // ---- the frame and rendering (WorldFrame.cpp, WorldRender.cpp, WorldDrawList.cpp) ----
    // The running world's sequence (load state 4).
    void RunRunningWorld();
    // Conditions, script pass, post-update and late passes; answers 1.
    int32_t RunLatePhases();
    void SetViewportActive(int32_t index);
    void SetViewportCamera(CFBehaviour* camera, int32_t index);
    void AddNodeToDrawList(CFWorldNode* node, int32_t clipIndex, int32_t secondClipIndex);
    void RemoveNodeFromDrawList(CFWorldNode* node);
    // 0 when the table is full; else the id (the next counter value when id is 0).
    uint32_t AddRenderCallback(int32_t layer, RenderCallbackFn function, void* user, uint8_t callbackFlags,
                               uint32_t id);
    int32_t RemoveRenderCallback(uint32_t id);
    // From the world's 2D private pool when it is sized, else the display's shared 2D pool; null when
    // there is no room for max(count, 1) vertices (*outFree then 0).
    uint8_t* ReserveDynamicVertices(uint32_t* outFree, uint32_t count);
    // name labels the draw (kept in lastDynamicCommitName for tools and tests).
    void CommitDynamicVertices(uint32_t count, uint32_t primitive, const char* name = nullptr);
    VertexPool* DynamicVertexPool();
    // The render-pass table: count records of which the first byte is the flags (0x4 on, 0x2 ambient).
    void SetPasses(WorldPassRecord* passes, uint8_t count);

    // ---- off-screen views (WorldOffscreen.cpp) ----
    // Opens the request; declined (false) while another request is open anywhere, so an off-screen view
    // never starts another one inside itself. Main thread only.
    bool BeginOffscreenSceneRender(OffscreenSceneRequest* request, int32_t kind, int32_t mode);
    // Every world mode of this world's stack (this world alone without one) that has off-screen views
    // (WORLD_OFFSCREEN_VIEWS) and is rendered draws itself into the current target with the frustum.
    void RenderOffscreenViews(const Frustum& frustum);
    // One world's draw of an open request: the nodes within the frustum, in a draw list of its own; the
    // main view's list and its nodes' draw bookkeeping are as they were afterwards.
    virtual void RenderOffscreenView(const Frustum& frustum);
    void EndOffscreenSceneRender(OffscreenSceneRequest* request);
    // The open request, or null.
    static OffscreenSceneRequest* OpenOffscreenRequest();
    // A sector's pre-render work, run by RunPreRenderBehaviours for each sector in list order before the
    // viewports draw (the game installs the environment maps' faces). Null: none.
    using SectorPreRenderHook = void (*)(CFMode_World* world, Sector* sector);
    static void SetSectorPreRenderHook(SectorPreRenderHook hook);
    void* offscreenDrawList = nullptr; // the off-screen views' own draw list (a DrawList)

    const char* lastDynamicCommitName = nullptr;
    WorldFrameLists frameLists;
    int32_t renderCallbackUsed = 0;
    WorldPassRecord* passRecords = nullptr; // not owned
    int32_t announcedStage = -1; // the last stage InitialiseWorldStage was told of

  private:
    void DeleteLock();
};

// Starts a world: creates the mode (through the factory record, else the class of that hash, else
// "CFMode_World"; hash 0 asks for "CFMode_World"), queues its push and names it. Null without a name
// (checked first), when no class can be made, or when the mode does not render (it is removed again).
// File kind 7 clears world flag 0x1000, kind 8 sets it.
CFMode_World* StartWorldMode(ModeStack* stack, const ClassFactoryEntry* record, uint32_t classHash,
                             const char* worldName, const char* folder, int32_t fileKind);

// The per-frame script pass of a running world, installed by the scripting layer (null: none).
using WorldScriptPass = void (*)(CFMode_World* world, float frameSeconds);
void SetWorldScriptPass(WorldScriptPass pass);

// A sector's visibility walk against the view frustum, installed by the layer that culls nodes (null:
// sectors are not walked).
using WorldSectorVisibilityWalk = void (*)(CFMode_World* world, Sector* sector, const Frustum& frustum);
void SetWorldSectorVisibilityWalk(WorldSectorVisibilityWalk walk);

// Registers "CFMode_World" with the mode class factory.
void RegisterWorldModeClasses();
// Installs the world's FindNode (mode 0, the context as start node) into the registry's parameter services.
void WorldInstallFindNodeService();
