// World activation and the load states: asking for the world file and the reference package, waiting
// for them, reading the file step by step, initialising the stages and starting the world.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/CFMode.h"
#include "app/SoundEventPlayer.h"
#include "app/ConfigStore.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/ModeStack.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkTimer.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkTaskPool.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/WorldSystem.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

namespace
{

constexpr int32_t kLastStage = 9;
constexpr int32_t kPrePassStage = 8;
// Priority 0 asks for an unload; a world asks for its files at the top list.
constexpr int kWorldPackagePriority = 4;
// A package name: the world's folder and name and a short suffix always fit whole.
constexpr size_t kWorldPackageNameSize = sizeof(CFMode_World::worldFolder) + sizeof(CFMode_World::worldName) + 8;
constexpr int32_t kHeaderSoundSlots = 6;
constexpr uint16_t kReadFailureBits = TOKEN_UNSUPPORTED_VARIANT | TOKEN_NODES_INCOMPLETE | TOKEN_CANCELLED |
                                      TOKEN_VERSION_NEWER | TOKEN_VERSION_OLDER;

const char* WlStateName(int32_t state)
{
    switch (state)
    {
    case 0:
        return "waiting for files";
    case 1:
        return "loading";
    case 2:
        return "stopped";
    case 3:
        return "starting";
    case 4:
        return "running";
    case 5:
        return "initialising stages";
    default:
        return "unknown";
    }
}

void WlSetState(CFMode_World* w, int32_t state)
{
    if (w->loadState == state)
        return;
    w->loadState = state;
    // The tick clock in milliseconds: the log's own stamp counts whole seconds, too coarse to time a load.
    const double ms = double(qkGetTicks()) * 1000.0 / double(qkGetTickFrequency() ? qkGetTickFrequency() : 1);
    qkLog("CFMode_World: world %s enters load state %d (%s) at %.3f ms\n", w->worldName, int(state),
          WlStateName(state), ms);
}

bool WlPackageLoaded(const PackageEntry* e)
{
    return e && (e->state == PKG_STATE_LOADED || (e->flags & PKG_NO_CONTEXT_NEEDED));
}

bool WlPackageFailed(const PackageEntry* e)
{
    return e && (e->flags & (PKG_NOT_FOUND | PKG_FAILED));
}

// True when the world holds a request of its own on the entry.
bool WlRequestedBy(const PackageEntry* e, const CFMode_World* w)
{
    if (!e || !(e->flags & PKG_IN_USE))
        return false;
    for (const PackageEntry::Request& r : e->requests)
        if (r.owner == w && r.priority != PKG_EMPTY_PRIORITY)
            return true;
    return false;
}

// True when the package holds reflection records: the world's classes read them in the package's memory.
bool WlPackageHoldsClassData(const PackageEntry* e)
{
    const QkPackage* p = e ? e->context : nullptr;
    if (!p || !p->slots)
        return false;
    for (uint32_t i = 0; i < p->entryCount; ++i)
        if (const QkResourceRecord* r = p->slots[i]; r && r->type == kReflectionDataType)
            return true;
    return false;
}

// Gives a package back to the handler: marked to go once idle and the world's request withdrawn, so it
// is unloaded at once unless another owner still asks for it. Dropping the entry instead would lose a
// loaded package's data to the next entry that takes the slot.
void WlHandBackPackage(CFPackageHandler* handler, PackageEntry* e, CFMode_World* w)
{
    if (!handler || !e || !(e->flags & PKG_IN_USE))
        return;
    e->flags |= PKG_RELEASE_WHEN_IDLE;
    handler->LoadPackageEntry(e, 0, w, 1);
}

CFDataResource* WlFileResource(CFMode_World* w)
{
    return static_cast<CFDataResource*>(w->worldFileResource);
}

bool WlFileHasData(CFMode_World* w)
{
    CFDataResource* r = WlFileResource(w);
    return r && r->Bytes() && r->Size() > 0;
}

uint32_t WlFilePackageHash(CFMode_World* w)
{
    char name[kWorldPackageNameSize];
    snprintf(name, sizeof name, "%s%s_fetm", w->worldFolder, w->worldName);
    return qkNameHash(name);
}

EntityDataAcceptor sEntityDataAcceptor = nullptr;

// One stage of every entity-data object: at stage 0 it finds its anchor and is offered to it and its
// ancestors until one takes it (the sector and the world decline); then its values resolve for the stage.
void WlEntityDataStage(CFMode_World* w, int32_t stage)
{
    WorldFileState& f = w->fileState;
    for (int32_t i = 0; i < f.entityDataCount; ++i)
    {
        EntityDataObject* o = f.entityData[i].object;
        if (!o)
            continue;
        if (stage == 0)
        {
            o->anchor = o->anchorHash ? w->FindNode(o->anchorHash, nullptr, nullptr, 0) : nullptr;
            o->holder = nullptr;
            int32_t depth = 0;
            for (CFWorldNode* n = o->anchor; n && depth < 256 && sEntityDataAcceptor;
                 n = CFWorldNode::FromLink(n->Parent()), ++depth)
                if (sEntityDataAcceptor(n, o, stage))
                {
                    o->holder = n;
                    break;
                }
            if (!o->holder && o->anchor && o->anchor->NodeSector())
                o->anchor->NodeSector()->AcceptEntityData(o, stage);
        }
        if (o->values)
            o->values->ResolveReferences(w, o->anchor, stage);
    }
}

constexpr uint32_t kVisibilityTaskPool = 2;
constexpr int32_t kCullingPlaneReserve = 300;

void WlStaticVisibilityTask(TaskContext* context)
{
    reinterpret_cast<CFMode_World*>(context->words[0])->ComputeStaticVisibility(0, nullptr);
}

} // namespace

void CFMode_World::Activate(int32_t value)
{
    CFMode::Activate(value);
    if (worldFlags & (WORLD_NOT_UPDATED | WORLD_NOT_RENDERED))
    {
        requestedStages &= ~0x9u;
        inputMask &= ~0x9u;
        if (worldFlags & WORLD_NOT_UPDATED)
            requestedStages &= ~0x80u;
    }
    else
    {
        // Contexts the stack could not make stay missing; the world runs without them.
        const bool hadDisplay = displayContext != nullptr;
        CreateContexts();
        if (displayContext && !hadDisplay)
            displayContext->flags = headerDisplayValue ? 0xA : 0x8;
        if (cullingPlaneCapacity < kCullingPlaneReserve)
        {
            qkFree(cullingPlanes);
            cullingPlanes = static_cast<Vec4*>(qkAllocate(sizeof(Vec4) * kCullingPlaneReserve));
            cullingPlaneCapacity = cullingPlanes ? kCullingPlaneReserve : 0;
        }
    }
    if (!(worldFlags & (WORLD_NOT_UPDATED | WORLD_NOT_RENDERED)) && !renderCallbacks)
    {
        const int32_t count = ConfigStore::GetInt("rendercallbacks", "rendercallbacks", 0);
        if (count > 0 && count < 0x10000)
        {
            // One record of {layer, mode, list} and one owned object per callback.
            const size_t bytes = size_t(count) * 3 * sizeof(void*);
            renderCallbacks = qkAllocate(bytes);
            ownedObjects =
                static_cast<WorldOwnedObject*>(qkAllocate(sizeof(WorldOwnedObject) * size_t(count)));
            if (renderCallbacks && ownedObjects)
            {
                memset(renderCallbacks, 0, bytes);
                renderCallbackCount = count;
            }
            else
            {
                qkFree(renderCallbacks);
                qkFree(ownedObjects);
                renderCallbacks = nullptr;
                ownedObjects = nullptr;
            }
        }
    }
    CFPackageHandler* handler = CFPackageHandler::Instance();
    char name[kWorldPackageNameSize];
    if (!worldFileResource)
    {
        snprintf(name, sizeof name, "%s%s_fetm", worldFolder, worldName);
        CFDataResource* r = CFDataResource::ForWorld(qkNameHash(name), worldName);
        if (r)
        {
            if (ResourceManager* rm = ResourceManager::Instance())
            {
                CFResource* kept = rm->Register(r, false, false);
                if (kept != r)
                {
                    delete r;
                    if (kept)
                        kept->AddRef();
                }
                r = static_cast<CFDataResource*>(kept);
            }
            worldFileResource = r;
            NoteCameraPosition();
            if (handler)
                handler->LoadPackage(name, kWorldPackagePriority, this);
        }
    }
    snprintf(name, sizeof name, "%s%s_%s", worldFolder, worldName, "refm");
    if (handler)
        referencePackage = handler->LoadPackage(name, kWorldPackagePriority, this);
    // One task for the world's life: a second activation keeps the one it has.
    if (!staticVisibilityTask)
        if (Task* task = qkAllocTask(kVisibilityTaskPool, "Static Visibility", 0))
        {
            task->function = WlStaticVisibilityTask;
            task->context.words[0] = reinterpret_cast<uintptr_t>(this);
            task->flags = QK_TASK_IN_USE;
            staticVisibilityTask = task;
        }
}

void CFMode_World::WaitForWorldFile()
{
    auto* ref = static_cast<PackageEntry*>(referencePackage);
    if (!worldFileResource || !ref)
        return;
    CFPackageHandler* handler = CFPackageHandler::Instance();
    const PackageEntry* file = handler ? handler->FindPackageByHash(WlFilePackageHash(this)) : nullptr;
    const bool fileGone = !WlFileHasData(this) &&
                          (!file || (file->flags & (PKG_NOT_FOUND | PKG_FAILED)) || WlPackageLoaded(file));
    if (fileGone)
    {
        worldStream.flags |= 0x20;
        qkLog("CFMode_World: ERROR - world %s: its world file cannot arrive\n", worldName);
        WlSetState(this, 2);
        return;
    }
    if (ref->flags & (PKG_NOT_FOUND | PKG_FAILED))
    {
        worldStream.flags |= 0x400;
        qkLog("CFMode_World: ERROR - world %s: its reference package failed\n", worldName);
        WlSetState(this, 2);
        return;
    }
    if (WlFileHasData(this) && WlPackageLoaded(ref))
    {
        const uint32_t capacity = uint32_t(uint64_t(4) * ref->recordCount / 3);
        entityClasses.~EntityClassRegistry();
        new (&entityClasses) EntityClassRegistry(capacity, this);
        fileState.step = 0;
        WlSetState(this, 1);
    }
}

void CFMode_World::LoadWorldChunks()
{
    BeginWorldRegion();
    WorldFileState& f = fileState;
    switch (f.step)
    {
    case 0:
        currentStage = 0;
        f.prePassDone = 0;
        if (WlFileHasData(this))
        {
            CFDataResource* r = WlFileResource(this);
            if (!OpenWorldFile(r->Bytes(), r->Size(), 0))
                WlSetState(this, 2);
            else
                f.step = 1;
        }
        break;
    case 1:
        if (WlFileHasData(this) && BuildStep())
        {
            if (f.failure || (worldStream.flags & kReadFailureBits))
                WlSetState(this, 2);
            else
                f.step = 2;
        }
        break;
    case 2:
    {
        CFPackageHandler* handler = CFPackageHandler::Instance();
        PackageEntry* e = handler ? handler->FindPackageByHash(WlFilePackageHash(this)) : nullptr;
        // Reference data placed in the world file's package stays with it until the world goes.
        if (e && WlPackageLoaded(e) && !(e->flags & PKG_RELEASE_WHEN_IDLE) && !WlPackageHoldsClassData(e))
        {
            WlHandBackPackage(handler, e, this);
            e = handler->FindPackageByHash(WlFilePackageHash(this));
        }
        // A package that stays (others hold it) does not hold the world back.
        if (!e || WlPackageLoaded(e) || (e->flags & (PKG_NOT_FOUND | PKG_FAILED)))
            f.step = 3;
        break;
    }
    case 3:
        OnWorldStarted();
        BuildNodeTree();
        stageCursor = sectorHead;
        announcedStage = -1;
        f.step = 4;
        break;
    case 4:
        if (RunStageInitialisation())
            f.step = 5;
        break;
    case 5:
        if (LoadWorldSoundPackages())
            f.step = 6;
        break;
    case 6:
        PrepareWorld();
        f.step = 7;
        break;
    default:
        WlSetState(this, 5);
        break;
    }
}

int32_t CFMode_World::RunStageInitialisation()
{
    const uint64_t start = qkGetTicks();
    auto spent = [&] { return LoadBudgetSpent(qkTicksToMilliseconds(qkTicksDiff(start, qkGetTicks()))); };
    WorldFileState& f = fileState;
    // Tells each sector it is ready, from the cursor on; false when the budget ran out on the way.
    auto readyPass = [&]
    {
        while (stageCursor)
        {
            Sector* s = stageCursor->sector;
            stageCursor = stageCursor->next;
            OnSectorReady(s);
            if (spent())
                return false;
        }
        f.prePassDone = 1;
        return true;
    };
    while (currentStage <= kLastStage)
    {
        if (!f.prePassDone && currentStage >= kPrePassStage)
        {
            if (!readyPass())
                return 0;
            stageCursor = sectorHead;
        }
        if (announcedStage != currentStage)
        {
            announcedStage = currentStage;
            InitialiseWorldStage(currentStage);
        }
        while (stageCursor)
        {
            Sector* s = stageCursor->sector;
            stageCursor = stageCursor->next;
            InitialiseSectorStage(currentStage, s);
            if (spent())
                return 0;
        }
        WlEntityDataStage(this, currentStage);
        stageCursor = sectorHead;
        ++currentStage;
    }
    if (!f.prePassDone && !readyPass())
        return 0;
    return 1;
}

void SetEntityDataAcceptor(EntityDataAcceptor acceptor)
{
    sEntityDataAcceptor = acceptor;
}

void CFMode_World::InitialiseSectorStage(int32_t stage, Sector* sector)
{
    if (sector)
        sector->InitialiseStage(stage);
}

int32_t CFMode_World::LoadWorldSoundPackages()
{
    const bool legacy = IsLegacyAudio();
    // The list is walked while no slot holds anything: a refused first word does not walk it again.
    bool walked = false;
    for (int32_t slot = 0; slot < kHeaderSoundSlots; ++slot)
        walked = walked || headerSoundPackages[slot] || headerSoundBanks[slot];
    if (soundPackageList[0] && !walked)
    {
        CFPackageHandler* handler = legacy ? CFPackageHandler::Instance() : nullptr;
        const char* at = soundPackageList;
        const char* end = soundPackageList + strnlen(soundPackageList, sizeof soundPackageList);
        for (int32_t slot = 0; slot < kHeaderSoundSlots; ++slot)
        {
            if (headerSoundPackages[slot] || headerSoundBanks[slot])
                continue;
            while (at < end && *at == ' ')
                ++at;
            char word[128];
            size_t n = 0;
            while (at < end && *at != ' ' && n < sizeof word - 1)
                word[n++] = *at++;
            word[n] = '\0';
            if (!n)
                continue;
            // The handler keeps names from data inside the data roots; a refused word leaves its slot empty.
            if (legacy && handler)
                headerSoundPackages[slot] = handler->LoadPackage(word, kWorldPackagePriority, this);
            else if (SoundEventPlayer* player = legacy ? nullptr : GetSoundEventPlayer())
                headerSoundBanks[slot] = player->OpenBank(word);
        }
    }
    if (!legacy)
        return 1;
    for (const PackageEntry* e : headerSoundPackages)
        if (e && !WlPackageLoaded(e) && !WlPackageFailed(e))
            return 0;
    return 1;
}

bool CFMode_World::IsReadyToStart(int32_t force)
{
    if (!force && loadState != 4)
        return false;
    // The list's sound packages first; one that failed can never load and holds nothing back.
    if (IsLegacyAudio() && soundPackageList[0])
        for (const PackageEntry* e : headerSoundPackages)
            if (e && !WlPackageLoaded(e) && !WlPackageFailed(e))
                return false;
    for (WorldSectorCell* c = sectorHead; c; c = c->next)
        if ((c->sector->flags & SECTOR_PACKAGE_WANTED) && c->sector->package && !c->sector->IsLoaded())
            return false;
    return true;
}

void CFMode_World::InitialiseStages()
{
    if (!IsReadyToStart(1))
        return;
    OnStage(0);
    for (WorldSectorCell* c = sectorHead; c; c = c->next)
    {
        c->sector->RestartStage(0);
        // Behaviours learn of the restart through their nodes: the root, its ring and every descendant.
        if (CFWorldNode* root = c->sector->RootNode())
            root->RestartStage(0);
    }
    WlSetState(this, 3);
}

namespace
{
WorldScriptPass sWorldScriptPass = nullptr;
} // namespace

void CFMode_World::RunLoadStates()
{
    switch (loadState)
    {
    case 0:
        WaitForWorldFile();
        break;
    case 1:
        LoadWorldChunks();
        break;
    case 5:
        ProcessLoadedSectors();
        InitialiseStages();
        break;
    case 3:
        WlSetState(this, 4);
        [[fallthrough]];
    case 4:
        RunRunningWorld();
        break;
    case 2:
        if (CFPackageHandler* handler = CFPackageHandler::Instance())
            if (PackageEntry* e = handler->FindPackageByHash(WlFilePackageHash(this)))
                if (WlPackageLoaded(e) && !(e->flags & PKG_RELEASE_WHEN_IDLE))
                    WlHandBackPackage(handler, e, this);
        UpdateLoadStopped();
        break;
    default:
        break;
    }
}

void SetWorldScriptPass(WorldScriptPass pass)
{
    sWorldScriptPass = pass;
}

void RunInstalledWorldScriptPass(CFMode_World* world, float frameSeconds)
{
    if (sWorldScriptPass)
        sWorldScriptPass(world, frameSeconds);
}

void CFMode_World::ClearContent()
{
    PushActiveWorld(this);
    // The unload stages: before the first of them at -1 or above, the sectors stop and the entity data
    // lets go of its values.
    for (int32_t stage = -2; stage <= 0; ++stage)
    {
        if (stage == -1)
        {
            for (WorldSectorCell* c = sectorHead; c; c = c->next)
                if (c->sector)
                {
                    ReleaseSectorSpriteBatches(c->sector); // the batch node goes before the sector stops
                    c->sector->ReleaseResource();
                }
            for (int32_t i = 0; i < fileState.entityDataCount; ++i)
                if (EntityDataObject* o = fileState.entityData[i].object; o && o->values)
                {
                    o->values->Release();
                    o->values = nullptr;
                }
        }
        OnStage(stage);
    }
    if (!(worldFlags & WORLD_KEEP_PACKAGES))
    {
        // Sectors with packages of their own give them back when they go; otherwise the root's is the
        // world's.
        if (!(worldFlags & WORLD_SECTOR_PACKAGES) && mainSector && mainSector->package)
        {
            mainSector->package->flags |= PKG_RELEASE_WHEN_IDLE;
            mainSector->RequestPackage(0, 1);
            mainSector->package = nullptr;
        }
        CFPackageHandler* handler = CFPackageHandler::Instance();
        for (PackageEntry*& e : soundPackages)
        {
            if (e && handler)
            {
                e->flags |= PKG_RELEASE_WHEN_IDLE;
                handler->LoadPackageEntry(e, 0, this, 1);
            }
            e = nullptr;
        }
    }
    // The viewports name cameras and rooms of nodes about to go, kept packages or not.
    for (WorldViewport& v : viewports)
    {
        v.camera = nullptr;
        v.room = nullptr;
    }
    currentRoom = nullptr;
    DestroySpawnedNodes();
    DestroySectors();
    mainSector = nullptr;
    environmentSector = nullptr;
    nodeTreeRoot = nullptr;
    stageCursor = nullptr;
    ReleaseWorldFileData();
    if (loadState != 0)
    {
        worldStream.flags |= TOKEN_CANCELLED;
        worldStream.loadState = 2;
        WlSetState(this, 2);
    }
    DestroyOwnedObjects();
    PopActiveWorld();
}

void CFMode_World::OnRemoved(int32_t value)
{
    qkLog("CFMode_World: world %s closed\n", worldName);
    ClearContent();
    loadState = 0;
    worldStream.loadState = 0;
    entityClasses.ReleaseShared();
    if (CFPackageHandler* handler = CFPackageHandler::Instance())
    {
        // Every package the world asked for goes back: the world file (when still loaded), the reference
        // package and the settings' sound packages. Entries the world no longer asks for are left alone.
        PackageEntry* file = handler->FindPackageByHash(WlFilePackageHash(this));
        if (file && (WlPackageLoaded(file) || WlRequestedBy(file, this)))
            WlHandBackPackage(handler, file, this);
        if (auto* ref = static_cast<PackageEntry*>(referencePackage); WlRequestedBy(ref, this))
            WlHandBackPackage(handler, ref, this);
        for (PackageEntry* e : headerSoundPackages)
            if (WlRequestedBy(e, this))
                WlHandBackPackage(handler, e, this);
        handler->ReleaseOwner(this);
    }
    referencePackage = nullptr;
    for (PackageEntry*& e : headerSoundPackages)
        e = nullptr;
    CFMode::OnRemoved(value);
}

void CFMode_World::ReleaseWorldFileResource()
{
    // The world holds one reference; the last one also unregisters the resource.
    if (auto* r = static_cast<CFResource*>(worldFileResource))
        r->Release();
    worldFileResource = nullptr;
}
