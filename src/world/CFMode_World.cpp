// The world mode object: construction from the start-up options, destruction of a world built fully
// or in part, the world name and folder, and starting a world through the mode stack.
#include "world/CFMode_World.h"
#include "world/PortalViews.h"
#include "world/RoomPortalStore.h"
#include "world/WorldFrame.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/ModeStack.h"
#include "kernel/qkMemory.h"
#include "kernel/qkRegion.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkTaskPool.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace
{
constexpr float kDefaultFps = 60.0f;
} // namespace

// The budget is fixupTime × 10 / fps; with the defaults 85 and 60 that is 850 / 60 ≈ 14.17. The
// test `!(fps > 0.0f)` also catches NaN, which fails every comparison, so a NaN option falls back
// to kDefaultFps as well.
float CFMode_World::ComputeLoadBudget(int32_t fixupTime, float fps)
{
    if (!(fps > 0.0f))
    {
        qkLog("CFMode_World: fps %g is not above 0, %g used for the load budget\n", double(fps),
              double(kDefaultFps));
        fps = kDefaultFps;
    }
    return float(fixupTime) * 10.0f / fps;
}

CFMode_World::CFMode_World(uint32_t flagsIn, const char* modeName)
    : CFMode(modeName), worldStream(this, nullptr, 0), worldFlags(flagsIn | WORLD_ALWAYS),
      entityClasses(0, this)
{
    worldBehaviours.Init();

    requestedStages = (requestedStages & ~MODE_STAGE_BIT8) | MODE_STAGE_BIT7;
    // If either WORLD_NOT_RENDERED or WORLD_NOT_UPDATED is set, the mode asks only for the update
    // stage and gets no controller or render input.
    if (!(flagsIn & (WORLD_NOT_RENDERED | WORLD_NOT_UPDATED)))
    {
        requestedStages |= 0xB; // controllers, update and render
        inputMask |= MODE_INPUT_CONTROLLERS | MODE_INPUT_RENDER;
    }
    else
        requestedStages |= 1u << MODE_STAGE_UPDATE;
    pauseGroups = 3;
    flags |= MODE_FLAG_WORLD;

    // Each option is read under a long and a short name with a default. The fixup time is not
    // stored; it only feeds the load budget below.
    const int32_t fixupTime = ConfigStore::GetInt("fixuptime", "ft", 85);
    manageLights = ConfigStore::GetInt("managelights", "ml", 2);
    maxVisibleNodes = ConfigStore::GetInt("maxvisiblenodes", "maxvisn", 1024);
    loadBudgetMs = ComputeLoadBudget(fixupTime, ConfigStore::GetFloat("fps", "f", kDefaultFps));

    // WORLD_LOCK_PRESENT is set only when the critical section was created, so DeleteLock never
    // deletes one that was never made.
    lockState = WORLD_LOCK_ALIVE;
    if (qkInitCriticalSection(&lockSection, lockSpin))
        lockState |= WORLD_LOCK_PRESENT;

    RoomLimits limits;
    // This is called from the constructor, so the virtual resolves to CFMode_World::GetRoomLimits
    // and not to a derived override.
    GetRoomLimits(&limits);
    // If the allocation fails, roomStore stays null and the destructor skips it. The placement-new
    // object is torn down there by an explicit ~RoomStore before qkFree.
    if (void* memory = qkAllocate(sizeof(RoomStore), qkAllocDesc(QK_AD_SPATIAL), QK_KIND_OBJECT,
                                  alignof(RoomStore), "RoomStore", __LINE__))
    {
        roomStore = new (memory) RoomStore{limits, PortalGraph{}};
        // Each room may bring zones; as many as portals is the same bound the rooms' slots give.
        roomStore->graph.Init(limits.rooms, limits.portals, limits.portals);
    }
    CreateWorldRoomPortalStore(this, limits.rooms, limits.portals, limits.occluders);
}

void CFMode_World::DeleteLock()
{
    if (!(lockState & WORLD_LOCK_PRESENT))
        return;
    if (qkDeleteCriticalSection(&lockSection))
        lockState &= ~WORLD_LOCK_PRESENT;
    else
        lockState |= WORLD_LOCK_DELETE_FAILED;
}

CFMode_World::~CFMode_World()
{
    // The deletion hook runs first, while every part of the world still exists.
    RunWorldDeletedHook(this);
    ReleaseWorldPortalWalk(this);
    ReleaseVisibleActorList(0);
    ReleaseVisibleActorList(1);
    // Every pointer is checked: a world may be destroyed before it was fully built.
    ClearCrossSectorRecords();
    DestroyImports();
    DestroySectors();
    DestroyWorldRoomPortalStore(this);
    ReleaseWorldFileData();
    ReleaseWorldFileResource();
    qkFree(passTable);
    passTable = nullptr;
    currentPass = nullptr;
    // The owned objects' destroy callbacks run here, before the ownedObjects table itself is freed
    // further down.
    DestroyOwnedObjects();
    DeleteLock();
    qkFree(renderCallbacks);
    renderCallbacks = nullptr;
    DestroyDrawList(static_cast<DrawList*>(drawList));
    drawList = nullptr;
    DestroyDrawList(static_cast<DrawList*>(offscreenDrawList));
    offscreenDrawList = nullptr;
    qkFree(ownedObjects);
    ownedObjects = nullptr;
    qkFree(spawnedNodes);
    spawnedNodes = nullptr;
    spawnedNodeCount = spawnedNodeCapacity = 0;
    qkFree(cullingPlanes);
    cullingPlanes = nullptr;
    // The task goes back only while its pool stands; a shut-down task system took it already.
    if (staticVisibilityTask && qkTaskPoolExists(2))
        qkFreeTask(static_cast<Task*>(staticVisibilityTask), 3);
    staticVisibilityTask = nullptr;
    qkFree(defaultLightList);
    defaultLightList = nullptr;
    // All 16 slots are freed whatever animationTaskCount says; an empty slot is null.
    for (void*& task : animationTasks)
    {
        qkFree(task);
        task = nullptr;
    }
    if (roomStore)
    {
        roomStore->~RoomStore();
        qkFree(roomStore);
        roomStore = nullptr;
    }
    // The world's first behaviour block is embedded; further blocks came from the heap.
    for (BehaviourBlock* b = worldBehaviours.next; b;)
    {
        BehaviourBlock* next = b->next;
        qkFree(b);
        b = next;
    }
    worldBehaviours.next = nullptr;
    DeleteLock();
    for (WorldSectorCell* c = sectorHead; c;)
    {
        WorldSectorCell* next = c->next;
        qkFree(c);
        c = next;
    }
    sectorHead = sectorTail = nullptr;
    sectorCount = 0;
    // WORLD_LOCK_ALIVE is cleared last, once everything else is gone.
    lockState &= ~WORLD_LOCK_ALIVE;
}

// ---- names ----

void CFMode_World::SetWorldName(const char* name, const char* folder, int32_t)
{
    // The folder and name are joined with a backslash into 256 bytes (snprintf truncates), then
    // lowercased. For example, folder "Data" and name "Maps/Town" give "data\maps/town". A null
    // name leaves the name and folder empty. The third argument is ignored.
    char buffer[256];
    if (!name)
        buffer[0] = '\0';
    else if (folder && folder[0])
        snprintf(buffer, sizeof buffer, "%s\\%s", folder, name);
    else
        snprintf(buffer, sizeof buffer, "%s", name);
    for (char* c = buffer; *c; ++c)
        *c = char(tolower(static_cast<unsigned char>(*c)));

    // The cut is the last backslash or slash, so the base after it becomes the world name ("town"
    // in the example above).
    char* cut = nullptr;
    for (char* c = buffer; *c; ++c)
        if (*c == '\\' || *c == '/')
            cut = c;
    const char* base = cut ? cut + 1 : buffer;
    // snprintf returns the untruncated length, so a return of 64 or more means the name was cut to
    // 63 characters.
    if (snprintf(worldName, sizeof worldName, "%s", base) >= int(sizeof worldName))
        qkLog("CFMode_World: WARNING - world name %s is longer than %d characters, kept as %s\n", base,
              int(sizeof worldName) - 1, worldName);

    if (!cut)
    {
        SetWorldFolder("");
        return;
    }
    // This starts at the cut and walks back over any run of separators, ending the folder there.
    // For example, "data\\\town" leaves "data", and SetWorldFolder then adds one backslash.
    for (size_t i = size_t(cut - buffer) + 1; i > 0 && (buffer[i - 1] == '\\' || buffer[i - 1] == '/'); --i)
        buffer[i - 1] = '\0';
    SetWorldFolder(buffer);
}

void CFMode_World::SetWorldFolder(const char* path)
{
    worldFolder[0] = '\0';
    if (!path || !path[0])
        return;
    // Room is kept for the closing backslash.
    size_t n = strlen(path);
    // A path that already ends in a backslash may use all 127 characters. Any other path is capped
    // at 126 so the backslash still fits. For example, 200 characters give 126 plus '\\', which is
    // 127 plus the NUL. Because the path is non-empty, keep is at least 1.
    const bool ends = path[n - 1] == '\\' && n <= sizeof worldFolder - 1;
    const size_t keep = ends ? n : (n > sizeof worldFolder - 2 ? sizeof worldFolder - 2 : n);
    memcpy(worldFolder, path, keep);
    worldFolder[keep] = '\0';
    if (worldFolder[keep - 1] != '\\')
    {
        worldFolder[keep] = '\\';
        worldFolder[keep + 1] = '\0';
    }
}

Sector* CFMode_World::FindSectorByHash(uint32_t hash) const
{
    // FindWorldSector takes a non-const world, so constness is cast away for the lookup.
    return FindWorldSector(const_cast<CFMode_World*>(this), hash);
}

Sector* CFMode_World::FindSectorByName(const char* name) const
{
    // The match is by name hash alone.
    return FindSectorByHash(qkNameHash(name));
}

CFWorldNode* CFMode_World::FindNodeByName(const char* name, int32_t searchMode)
{
    // This asks for no sector output and passes no context node.
    return FindNode(qkNameHash(name), nullptr, nullptr, searchMode);
}

// ---- operations with a body here ----

int32_t CFMode_World::CloseWorldRegion()
{
    // This returns 0 without touching anything when the mode has no region or when another region
    // is current on its heap.
    if (!worldRegion || !qkIsCurrentRegion(worldRegion))
        return 0;
    qkCloseRegion(worldRegion, 0);
    return 1;
}

void CFMode_World::BeginWorldRegion()
{
    if (worldRegion)
        qkBeginRegion(worldRegion);
}

void CFMode_World::GetEntityClassAllocDesc(AllocDesc* out)
{
    if (out)
        *out = *qkAllocDesc(QK_AD_ENTITY_CLASS);
}

void CFMode_World::GetRoomLimits(RoomLimits* out)
{
    // Portals and occluders are per-room counts times the rooms. The defaults 30 and 8 give 240 of
    // each. worldName points into this object's own buffer.
    const int32_t rooms = ConfigStore::GetInt("maxroomsperworld", "maxrpw", 30);
    out->worldName = worldName;
    out->rooms = rooms;
    out->portals = rooms * ConfigStore::GetInt("maxportalsperroom", "maxppr", 8);
    out->occluders = rooms * ConfigStore::GetInt("maxoccludersperroom", "maxopr", 8);
}

// ---- pending deletions ----

bool CFMode_World::IsPendingDelete(const CFWorldNode* node) const
{
    if (!node)
        return false;
    // This is a linear walk of the singly linked pending list through node links.
    for (CFWorldNode* n = pendingDestruction; n; n = CFWorldNode::FromLink(n->NextPendingDelete()))
        if (n == node)
            return true;
    return false;
}

void CFMode_World::ForgetPendingDelete(const CFWorldNode* node)
{
    if (!node || !pendingDestruction)
        return;
    CFWorldNode* previous = nullptr;
    for (CFWorldNode* n = pendingDestruction; n; n = CFWorldNode::FromLink(n->NextPendingDelete()))
    {
        if (n == node)
        {
            // The predecessor, or the head when the node is first, is relinked past the node. The
            // node's link and its pending flag are then cleared. Only the first match is removed.
            CFWorldNode* next = CFWorldNode::FromLink(n->NextPendingDelete());
            if (previous)
                previous->NextPendingDelete() = next ? next->Link() : NodeLink::None();
            else
                pendingDestruction = next;
            n->NextPendingDelete() = NodeLink::None();
            n->LifeFlags() &= uint8_t(~NODE_LIFE_PENDING_DELETE);
            return;
        }
        previous = n;
    }
}

void CFMode_World::ProcessPendingDeletes()
{
    while (CFWorldNode* node = pendingDestruction)
    {
        // The node is unlinked and its flag cleared before Destroy runs. Because the head is
        // reread on each pass, nodes queued during Destroy are destroyed in this same loop.
        pendingDestruction = CFWorldNode::FromLink(node->NextPendingDelete());
        node->NextPendingDelete() = NodeLink::None();
        node->LifeFlags() &= uint8_t(~NODE_LIFE_PENDING_DELETE);
        node->Destroy();
    }
}

// ---- starting a world ----

CFMode_World* StartWorldMode(ModeStack* stack, const ClassFactoryEntry* record, uint32_t classHash,
                             const char* worldName, const char* folder, int32_t fileKind)
{
    // Checked before anything is queued, so a refused start leaves no mode behind.
    if (!worldName)
    {
        qkLog("StartWorldMode: ERROR - no world name\n");
        return nullptr;
    }
    if (!stack)
        return nullptr;
    // This is the fallback class used when no hash, or an unmakeable class, is given.
    const uint32_t worldHash = qkNameHash("CFMode_World");
    CFMode* mode = nullptr;
    // A factory-made mode that flags itself rejected is deleted. One whose push cannot be queued
    // is released. Either way it drops through to the plain-world fallback.
    if (record && record->create)
    {
        mode = static_cast<CFMode*>(record->create(0, 0, nullptr, record));
        if (mode && (mode->flags & MODE_FLAG_REJECTED))
        {
            delete mode;
            mode = nullptr;
        }
        if (mode && !stack->QueuePush(nullptr, mode, 1, 0))
        {
            mode->Release();
            mode = nullptr;
        }
    }
    else
        mode = stack->CreateModeByHash(nullptr, classHash ? classHash : worldHash, 1, 0);
    // For example, a classHash with no registered class yields null here, and a plain CFMode_World
    // is made instead.
    if (!mode)
        mode = stack->CreateModeByHash(nullptr, worldHash, 1, 0);
    if (!mode)
        return nullptr;

    auto* world = dynamic_cast<CFMode_World*>(mode);
    // A mode without MODE_FLAG_WORLD, or one that is not a CFMode_World, is taken off the queue
    // again and null is returned.
    if (!(mode->flags & MODE_FLAG_WORLD) || !world)
    {
        stack->QueueRemove(mode, 0);
        return nullptr;
    }
    int32_t value = 0;
    // Only file kinds 7 and 8 reach SetWorldName; every other kind passes 0.
    if (fileKind == 7 || fileKind == 8)
    {
        if (fileKind == 7)
            world->worldFlags &= ~WORLD_KEEP_PACKAGES;
        else
            world->worldFlags |= WORLD_KEEP_PACKAGES;
        value = fileKind;
    }
    world->SetWorldName(worldName, folder ? folder : "", value);
    return world;
}

void RegisterWorldModeClasses()
{
    // Alignment and size are registered so the factory can allocate or placement-construct the
    // full object.
    RegisterModeFactory("CFMode_World", alignof(CFMode_World), true, 0, uint32_t(sizeof(CFMode_World)),
                        FactoryCreateOf<CFMode_World>, FactoryPlacementOf<CFMode_World>);
}
