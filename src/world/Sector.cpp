// Sectors: construction and tear-down, packages, stages, settings, moving between worlds and the
// simulation seam. Node lists and categories are in SectorNodes.cpp.
#include "world/Sector.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "world/CFBehaviour.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/NodeLinks.h"
#include "world/NodeWalk.h"
#include "world/WorldFile.h"
#include "world/Transform.h"

namespace
{

// This default link is used whenever no other link is set, so sSimulationLink is never null and
// calls through it need no check.
SectorSimulationLink sNullSimulationLink;
SectorSimulationLink* sSimulationLink = &sNullSimulationLink;

void* SectorContextOf(Sector* sector)
{
    // A sector's context is its package hash carried as a pointer-sized value; a null sector gives
    // 0.
    return reinterpret_cast<void*>(uintptr_t(sector ? sector->packageHash : 0));
}

Sector* SectorRootOf(CFMode_World* world)
{
    return world ? world->mainSector : nullptr;
}

// Lower-cased copy, cut to the buffer.
void LowerCopy(char* out, size_t size, const char* text)
{
    // Copies at most size - 1 characters and always adds the terminator, so size must be at least
    // 1. For example, size 4 with "ROOM" gives "roo".
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i)
        out[i] = char(tolower(static_cast<unsigned char>(text[i])));
    out[i] = '\0';
}

} // namespace

void SetSectorSimulationLink(SectorSimulationLink* link)
{
    sSimulationLink = link ? link : &sNullSimulationLink;
}

SectorSimulationLink* GetSectorSimulationLink()
{
    return sSimulationLink;
}

// ---- construction ----

Sector::Sector(const char* nameIn, CFEntityClass* entityClassIn, CFMode_World* worldIn)
{
    // Every category ring starts empty.
    for (NodeLink& head : categoryHead)
        head = NodeLink::None();
    if (nameIn)
    {
        // Names keep 31 characters.
        snprintf(name, sizeof name, "%s", nameIn);
        nameHash = qkNameHash(name);
    }
    entityClass = entityClassIn;
    world = worldIn;
    extraWorld = worldIn;
    flags = SECTOR_CREATED;
    lastPass = SECTOR_PASS_NONE;
    // Inverted bounds, with min above max, so the first real extent replaces both.
    bounds[0] = {kSectorEmptyBound, kSectorEmptyBound, kSectorEmptyBound, kSectorEmptyBound};
    bounds[1] = {-kSectorEmptyBound, -kSectorEmptyBound, -kSectorEmptyBound, -kSectorEmptyBound};
}

namespace
{
// The handles of the ring that starts at the node and of everything below it.
void SnGatherTree(CFWorldNode* start, std::vector<uint32_t>& out)
{
    // Depth first: each node of the ring is recorded, then its child ring is walked the same way,
    // so the list ends up holding the whole tree.
    if (start && start->IsValid())
        ForEachInRing(start,
                      [&](CFWorldNode* n)
                      {
                          out.push_back(n->Handle());
                          SnGatherTree(CFWorldNode::FromLink(n->FirstChild()), out);
                      });
}
} // namespace

Sector::~Sector()
{
    // The package callback is removed first, so no load or release event reaches this sector while
    // it is being taken apart.
    if ((flags & SECTOR_PACKAGE_CALLBACK) && package)
        package->RemoveCallback(OnPackageEvent, this);
    flags &= ~SECTOR_PACKAGE_CALLBACK;
    // Unless the world keeps packages, the sector's package is marked for release when idle and
    // handed back to the handler.
    if (world && (world->worldFlags & WORLD_SECTOR_PACKAGES) && !(world->worldFlags & WORLD_KEEP_PACKAGES))
    {
        flags &= ~SECTOR_PACKAGE_WANTED;
        if (package)
        {
            package->flags |= PKG_RELEASE_WHEN_IDLE;
            if (CFPackageHandler* handler = CFPackageHandler::Instance())
                handler->LoadPackageEntry(package, 0, world, 1);
        }
    }
    package = nullptr;
    // The static node lives in another sector's world: give it back while that world may still stand.
    if (collisionNode != 0xFFFFFFFF)
        sSimulationLink->DestroyStaticCollision(this);
    // The class is deactivated before it is released; DeactivateClass does nothing unless the
    // active flag is set.
    DeactivateClass();
    if (entityClass)
    {
        CFEntityClass* owned = entityClass;
        entityClass = nullptr;
        owned->Release();
    }
    ReleaseSectorSpriteBatches(this);
    ReleaseResource();
    // Every node of the sector, so that one something still holds forgets the sector going now.
    std::vector<uint32_t> held;
    SnGatherTree(RootNode(), held);
    held.insert(held.end(), deferredNodes.begin(), deferredNodes.end());
    // The rings and kind lists go at once, so the nodes released below leave nothing to search.
    for (int c = 0; c < kSectorCategoryCount; ++c)
    {
        // Each ring is walked from its head, noting each node's handle and unlinking it. The walk
        // stops on a missing node, on returning to the head, or after 0x10000 steps.
        CFWorldNode* n = NodeAtLink(categoryHead[c]);
        for (uint32_t guard = 0; n && guard < 0x10000; ++guard)
        {
            held.push_back(n->Handle());
            CFWorldNode* next = NodeAtLink(n->data->categoryNext[n->slot]);
            n->data->categoryNext[n->slot] = n->data->categoryPrev[n->slot] = NodeLink::None();
            n = next && next->Link() != categoryHead[c] ? next : nullptr;
        }
        categoryHead[c] = NodeLink::None();
    }
    for (int k = 0; k < kSectorKindCount; ++k)
    {
        kindLists[k].items.clear();
        kindCounts[k] = 0;
    }
    cursor = phaseCursor = nullptr;
    if (CFWorldNode* root = RootNode())
    {
        // The root link is cleared before ReleaseTree, so the sector no longer reaches the tree
        // that is being released.
        rootNode = NodeLink::None();
        root->ReleaseTree();
    }
    // The handle holds the page in its low byte, the slot in the next byte and the serial in the
    // top 16 bits. The sector entry is cleared only for a node that is still live and still names
    // this sector, so a reused slot keeps its new owner.
    for (uint32_t handle : held)
        if (NodeHandleLive(handle & 0xFF, (handle >> 8) & 0xFF, uint16_t(handle >> 16)))
        {
            Sector*& sector = GetNodePagePool().PageData(handle & 0xFF)->sector[(handle >> 8) & 0xFF];
            if (sector == this)
                sector = nullptr;
        }
    FreeRenderArrays();
    qkFree(reflectionRecords);
    reflectionRecords = nullptr;
    reflectionCount = 0;
}

void Sector::FreeRenderArrays()
{
    if (!renderArrays)
        return;
    for (int i = 0; i < 3; ++i)
        qkFree(renderArrays[i].nodes);
    qkFree(renderArrays);
    renderArrays = nullptr;
}

bool Sector::AllocateRenderArrays(uint32_t capacity)
{
    // Any earlier arrays are freed first. A capacity of 0 gives three arrays with no storage and
    // returns true; a failed allocation frees everything and returns false.
    FreeRenderArrays();
    renderArrays = static_cast<SectorRenderArray*>(qkAllocate(
        sizeof(SectorRenderArray) * 3, qkAllocDesc(QK_AD_WORLD_NODE), QK_KIND_RAW, 0, "Sector", __LINE__));
    if (!renderArrays)
        return false;
    for (int i = 0; i < 3; ++i)
    {
        renderArrays[i].capacity = 0;
        renderArrays[i].nodes = nullptr;
        if (!capacity)
            continue;
        auto* nodes = static_cast<CFWorldNode**>(qkAllocate(sizeof(CFWorldNode*) * capacity,
                                                            qkAllocDesc(QK_AD_WORLD_NODE), QK_KIND_RAW, 0,
                                                            "Sector", __LINE__));
        if (!nodes)
        {
            FreeRenderArrays();
            return false;
        }
        memset(nodes, 0, sizeof(CFWorldNode*) * capacity);
        renderArrays[i].nodes = nodes;
        renderArrays[i].capacity = capacity;
    }
    return true;
}

void Sector::ReleaseResource()
{
    if (!resource)
        return;
    ResWarehouseHandle* held = resource;
    // The field is cleared before Release, so anything reached from inside Release sees no
    // resource.
    resource = nullptr;
    held->Release();
    delete held;
}

// ---- packages ----

void Sector::BuildPackageName()
{
    // A sector with no world builds its name from an empty folder and an empty world name.
    const char* folder = world ? world->worldFolder : "";
    const char* worldName = world ? world->worldName : "";
    char text[512];
    // For example, packagePath "maps/Town.PAK" with folder "data/" gives "data/town.pak". Without
    // a path, a world with per-sector packages uses folder, world name, '_' and sector name;
    // otherwise the world's own name is used.
    if (packagePath[0])
    {
        // Only the file name after the last separator is taken; it stays inside the data roots.
        const char* file = packagePath;
        for (const char* c = packagePath; *c; ++c)
            if (*c == '\\' || *c == '/')
                file = c + 1;
        if (!file[0] || !strcmp(file, ".") || !strcmp(file, ".."))
        {
            qkLog("Sector::BuildPackageName: ERROR - package path \"%s\" of sector %s names no file\n",
                  packagePath, name);
            packageName[0] = '\0';
            // A hash of 0 marks the failure, and the language is left as it was.
            packageHash = 0;
            return;
        }
        snprintf(text, sizeof text, "%s%s", folder, file);
    }
    else if (world && (world->worldFlags & WORLD_SECTOR_PACKAGES))
        snprintf(text, sizeof text, "%s%s_%s", folder, worldName, name);
    else
        snprintf(text, sizeof text, "%s%s", folder, worldName);
    LowerCopy(packageName, sizeof packageName, text);
    packageHash = qkNameHash(packageName);
    // The language at naming time is kept so that SetPackageWanted can tell the entry whether the
    // language has changed since.
    language = uint32_t(qkGetLanguage());
}

PackageEntry* Sector::RequestPackage(int32_t mode, int32_t flag)
{
    CFPackageHandler* handler = CFPackageHandler::Instance();
    if (!handler)
        return nullptr;
    // A heap is looked up only when a heap hash is set; otherwise null goes to the loader.
    KernelHeap* heap = packageHeapHash ? qkFindHeap(packageHeapHash) : nullptr;
    PackageEntry* entry = handler->LoadPackage(packageName, mode, world, flag, true, heap);
    if (!entry)
        return nullptr;
    // A nonzero mode registers the event callback, and the flag stops it being added twice. Mode 0
    // removes the callback.
    if (mode)
    {
        if (!(flags & SECTOR_PACKAGE_CALLBACK))
        {
            flags |= SECTOR_PACKAGE_CALLBACK;
            entry->AddCallback(OnPackageEvent, this);
        }
    }
    else if (flags & SECTOR_PACKAGE_CALLBACK)
    {
        flags &= ~SECTOR_PACKAGE_CALLBACK;
        entry->RemoveCallback(OnPackageEvent, this);
    }
    return entry;
}

void Sector::OnPackageEvent(const PackageEventRecord& record, void* user)
{
    auto* sector = static_cast<Sector*>(user);
    // A finished load enters the scene and a release leaves it; other events are ignored.
    if (record.event == PKG_EVENT_LOADED)
        sector->EnterScene();
    else if (record.event == PKG_EVENT_RELEASING)
        sector->LeaveScene();
}

void Sector::SetPackageWanted(int32_t want, int32_t force)
{
    // A forced sector stays wanted unless force is passed.
    if ((flags & SECTOR_FORCED_LOADED) && !force)
        want = 1;
    flags = want ? (flags | SECTOR_PACKAGE_WANTED) : (flags & ~SECTOR_PACKAGE_WANTED);
    // The wanted flag is recorded even in a world without per-sector packages, but nothing else
    // happens there.
    if (!world || !(world->worldFlags & WORLD_SECTOR_PACKAGES))
        return;
    // If nothing is held and nothing is wanted, no request is needed.
    if (!package && !want)
        return;
    CFPackageHandler* handler = CFPackageHandler::Instance();
    PackageEntry* entry = handler ? handler->GetPackage(packageName, true) : nullptr;
    if (!entry)
    {
        qkLog("Sector::SetPackageWanted: ERROR - no package entry for %s (sector %s)\n", packageName, name);
        return;
    }
    // The entry is told whether the world uses localised packages and whether the language changed
    // since BuildPackageName.
    entry->SetLocalisedCurrent((world->worldFlags & WORLD_LOCALISED_PACKAGES) != 0,
                               uint32_t(qkGetLanguage()) != language, false);
    entry->flags |= PKG_RELEASE_WHEN_IDLE;
    // Mode 4 asks for the package and mode 0 gives it up.
    PackageEntry* requested = RequestPackage(want ? 4 : 0, 1);
    if (!requested)
        return;
    package = requested;
    if (flags & SECTOR_PACKAGE_FLAG_100)
        package->flags |= 0x100;
    // An unwanted package whose entry is marked for release when idle is no longer held by the
    // sector.
    if (!want && (package->flags & PKG_RELEASE_WHEN_IDLE))
        package = nullptr;
}

void Sector::ForceLoaded(int32_t on)
{
    if (on)
    {
        if (!(flags & SECTOR_FORCED_LOADED))
        {
            flags |= SECTOR_FORCED_LOADED;
            // Only the call that turns forcing on requests the package.
            SetPackageWanted(1, 0);
        }
        return;
    }
    if (!(flags & SECTOR_FORCED_LOADED))
        return;
    flags &= ~SECTOR_FORCED_LOADED;
    if (world && world->currentRoom)
    {
        // A room that lists no sectors, or lists this one, keeps it.
        auto lists = GetWorldNodeHooks().roomListsSector;
        if (!lists || lists(world->currentRoom, this) != 0)
            return;
    }
    else if (world && world->environmentSector == this)
        return;
    SetPackageWanted(0, 0);
}

bool Sector::IsLoaded()
{
    PackageEntry* entry = package;
    // Without per-sector packages, the main sector's package decides for every sector.
    if (world && !(world->worldFlags & WORLD_SECTOR_PACKAGES))
    {
        Sector* root = SectorRootOf(world);
        entry = root ? root->package : nullptr;
    }
    if (!entry)
        return (flags & SECTOR_CODE_CREATED) != 0;
    if (entry->state == PKG_STATE_LOADED)
        return true;
    if (entry->flags & PKG_NO_CONTEXT_NEEDED)
        return true;
    // A package that was not found counts as loaded only for sectors flagged to treat failure that
    // way.
    return (flags & SECTOR_FAILED_COUNTS_LOADED) && (entry->flags & PKG_NOT_FOUND);
}

bool Sector::IsBlockingStart()
{
    Sector* s = this;
    // Blocking is also judged on the main sector when packages are not per sector.
    if (world && !(world->worldFlags & WORLD_SECTOR_PACKAGES))
        s = SectorRootOf(world);
    return s && (s->flags & SECTOR_BLOCKS_START) && !s->IsLoaded();
}

// ---- entity class and stages ----

void Sector::ActivateClass()
{
    if (entityClass)
        entityClass->Activate(world, SectorContextOf(SectorRootOf(world)), SectorContextOf(this));
    // The active flag is set even without a class, and DeactivateClass clears it.
    flags |= SECTOR_CLASS_ACTIVE;
}

void Sector::DeactivateClass()
{
    if (!(flags & SECTOR_CLASS_ACTIVE))
        return;
    if (entityClass)
        entityClass->Deactivate();
    flags &= ~SECTOR_CLASS_ACTIVE;
}

namespace
{
// True while no node slot was taken or freed since `slotChanges` was read (a node then stays live in
// its slot); else the node's own check.
bool SnStillLive(CFWorldNode* node, uint32_t slotChanges)
{
    // Comparing the counter is a quick shortcut; once it has moved, NodeLive decides.
    return GetNodePagePool().slotChanges == slotChanges || NodeLive(node);
}

// The node's stage work from its stage byte up to `stage`; activation comes just before stage 8.
// False when the node died on the way: a node made meanwhile may have taken its object and slot, so
// the serial is compared too, and the newcomer keeps its own stages.
bool RunNodeStages(CFWorldNode* node, Sector* sector, int32_t stage)
{
    CFMode_World* world = sector->world;
    const uint32_t slotChanges = GetNodePagePool().slotChanges;
    const uint16_t serial = node->serial;
    auto alive = [&] { return SnStillLive(node, slotChanges) && node->serial == serial; };
    uint8_t& next = node->data->stage[node->slot];
    // For example, stage byte 7 with stage 9 runs step 7's work, then activation if needed and
    // step 8's work, then step 9's work and pool info, leaving the byte at 10. The byte is
    // advanced only after each step's work is done.
    for (int32_t s = next; s <= stage; ++s)
    {
        if (s == 8 && !(node->LifeFlags() & NODE_LIFE_ACTIVE))
        {
            node->Activate(world, SectorContextOf(SectorRootOf(world)), SectorContextOf(sector));
            if (!alive())
                return false;
        }
        if (!NodeStageIsEmpty(node, s))
        {
            node->InitialiseStage(world, s);
            if (!alive())
                return false;
        }
        if (s == 9)
        {
            node->InitialisePoolInfo(world, s);
            if (!alive())
                return false;
        }
        next = uint8_t(s + 1);
    }
    return true;
}
} // namespace

void Sector::InitialiseStage(int32_t stage)
{
    if (entityClass)
        entityClass->ResolveReferences(world, nullptr, stage);
    // Static collision is registered at stage 0 unless the world is flagged as not updated.
    if (stage == 0 && !(world && (world->worldFlags & WORLD_NOT_UPDATED)))
        RegisterStaticCollision(world);
    // The list is taken out while it is walked, so that a stage walk started from inside this one
    // gathers its own; it goes back afterwards only if the rings are still as it was gathered.
    const NodePagePool& pool = GetNodePagePool();
    StageWalkNodes gathered = std::move(stageWalk);
    stageWalk.valid = false;
    auto stillAsGathered = [&]
    {
        if (gathered.ringEdits != ringEdits || gathered.slotChanges != pool.slotChanges)
            return false;
        for (int c = 0; c < kSectorCategoryCount; ++c)
            if (!(gathered.heads[c] == categoryHead[c]))
                return false;
        return true;
    };
    std::vector<CFWorldNode*>& nodes = gathered.nodes;
    const bool reuse = gathered.valid && stillAsGathered();
    // Refiling a node into another category can move it into a ring that was already walked. The
    // rings are therefore gathered and walked again while any node changes category, for at most
    // 64 rounds.
    for (int round = 0; round < 64; ++round)
    {
        bool changed = false;
        // Round 0 may reuse the list kept from an earlier call when its counters and ring heads
        // still match.
        if (round > 0 || !reuse)
        {
            nodes.clear();
            // The rings followed by link, as NextInCategory does, without going through each node object.
            for (int c = 0; c < kSectorCategoryCount; ++c)
            {
                const NodeLink head = categoryHead[c];
                // The walk stops at a free slot, at a missing node, or on reaching the head again.
                for (NodeLink at = head; !at.IsNone() && pool.IsSlotUsed(at.page, at.slot);)
                {
                    const NodePage* pg = pool.PageData(at.page);
                    CFWorldNode* n = pg->object[at.slot];
                    if (!n)
                        break;
                    nodes.push_back(n);
                    at = pg->categoryNext[at.slot]; // the slot's owner keeps this page's arrays
                    if (at == head)
                        break;
                }
                gathered.heads[c] = head;
            }
            gathered.ringEdits = ringEdits;
            gathered.slotChanges = pool.slotChanges;
        }
        // Most nodes have nothing to do in most stages: their page and slot are read once, and the byte
        // stores to the stage array (which may alias anything) leave nothing else to read again.
        const bool mayBeEmpty = stage != 8 && stage != 9;
        const uint32_t gatheredChanges = gathered.slotChanges;
        for (CFWorldNode* n : nodes)
        {
            if (pool.slotChanges != gatheredChanges && !NodeLive(n))
                continue;
            NodePage* const d = n->data;
            const uint32_t slot = n->slot;
            const uint8_t next = d->stage[slot];
            // Nodes already past this stage, or now filed in another sector, are left alone.
            if (next > stage || d->sector[slot] != this)
                continue;
            // One step with nothing to do (no activation, no pool info) leaves the category as it is.
            if (next == stage && mayBeEmpty && NodeStageIsEmptyAt(d, slot, stage))
            {
                d->stage[slot] = uint8_t(stage + 1);
                continue;
            }
            const int32_t before = n->GetCategory();
            if (RunNodeStages(n, this, stage) && n->GetCategory() != before)
            {
                // A node whose category changed is refiled, which triggers another round.
                InsertNode(n, 1);
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    // A list stored by a nested call is kept. Otherwise this list is stored, marked valid only if
    // the rings still match it.
    if (!stageWalk.valid)
    {
        gathered.valid = stillAsGathered();
        stageWalk = std::move(gathered);
    }
    if (stage == 9 && world && (world->worldFlags & 0x200000))
    {
        uint32_t count = 0;
        for (int c = 0; c < kSectorCategoryCount; ++c)
            for (CFWorldNode* n = NextInCategory(c, nullptr); n; n = NextInCategory(c, n))
                ++count;
        if (AllocateRenderArrays(count))
            for (int c = 0; c < kSectorCategoryCount; ++c)
                for (CFWorldNode* n = NextInCategory(c, nullptr); n; n = NextInCategory(c, n))
                    AddToRenderArrays(n);
    }
}

// ---- settings and worlds ----

void Sector::CopySettingsTo(Sector* other)
{
    if (!other || other == this)
        return;
    memcpy(other->packageName, packageName, sizeof packageName);
    other->packageHash = packageHash;
    other->flags = flags;
    other->settingA = settingA;
    other->settingB = settingB;
    other->settingC = settingC;
    other->colourD = colourD;
    other->colourE = colourE;
    other->colourF = colourF;
    other->colourG = colourG;
    other->colourH = colourH;
    other->colourI = colourI;
    other->colourJ = colourJ;
    memcpy(other->environment, environment, sizeof environment);
    // The class is instantiated before the target's own class is released, so a target that holds
    // the same class still has it while the copy is made.
    CFEntityClass* copy =
        entityClass ? CFEntityClass::Instantiate(entityClass, world, nullptr, nullptr) : nullptr;
    if (other->entityClass)
        other->entityClass->Release();
    other->entityClass = copy;
}

void Sector::SetShown(int32_t on)
{
    flags = on ? (flags | SECTOR_SHOWN) : (flags & ~SECTOR_SHOWN);
}

void Sector::MoveNodes(const Vec4* offset, const Vec4* secondOffset)
{
    auto isZero = [](const Vec4* v) { return !v || (v->x == 0.0f && v->y == 0.0f && v->z == 0.0f); };
    const Vec4 zero = {};
    // A null offset, or one whose x, y and z are all zero, counts as zero, and w is never used.
    // Offsets (1,0,0) and (0,2,0) move each node by (1,2,0).
    const Vec4& a = isZero(offset) ? zero : *offset;
    const Vec4& b = isZero(secondOffset) ? zero : *secondOffset;
    if (isZero(offset) && isZero(secondOffset))
        return;
    CFWorldNode* root = RootNode();
    if (!root)
        return;
    // Only nodes in the root ring have their committed transforms moved and flagged as changed;
    // nodes without a committed transform are skipped.
    ForEachInRing(root,
                  [&](CFWorldNode* n)
                  {
                      Transform* t = n->CommittedTransform();
                      if (!t)
                          return;
                      t->position.x += a.x + b.x;
                      t->position.y += a.y + b.y;
                      t->position.z += a.z + b.z;
                      t->flags |= TRANSFORM_CHANGED;
                  });
}

void Sector::MoveToWorld(CFMode_World* newWorld, const Vec4* a, const Vec4* b)
{
    CFMode_World* oldWorld = world;
    // The old world drops the sector, and any main or environment reference to it, before the
    // resource is released.
    if (oldWorld)
    {
        WorldRemoveSector(oldWorld, this);
        if (oldWorld->mainSector == this)
            oldWorld->mainSector = nullptr;
        if (oldWorld->environmentSector == this)
            oldWorld->environmentSector = nullptr;
    }
    ReleaseResource();
    if (newWorld)
        WorldAppendSector(newWorld, this);
    world = newWorld;
    MoveNodes(a, b);
    // Nodes are told both worlds only after the sector's world field has changed.
    if (CFWorldNode* root = RootNode())
        ForEachInRing(root, [&](CFWorldNode* n) { n->MoveToWorld(oldWorld, newWorld); });
}

namespace
{
// The ring and every descendant are filed into the sector.
void RehomeTree(CFWorldNode* start, Sector* sector, int depth)
{
    // Depth beyond 4096 stops the descent.
    if (depth > 4096)
        return;
    ForEachInRing(start,
                  [&](CFWorldNode* n)
                  {
                      n->SetSector(sector);
                      if (CFWorldNode* child = NodeAtLink(n->FirstChild()))
                          RehomeTree(child, sector, depth + 1);
                  });
}
} // namespace

void Sector::MergeInto(Sector* target, const Vec4* a, const Vec4* b)
{
    // The nodes are moved even when there is no target to merge into.
    MoveNodes(a, b);
    if (!target || target == this)
        return;
    for (uint32_t guard = 0; guard < 0x10000; ++guard)
    {
        CFWorldNode* root = RootNode();
        if (!root)
            break;
        // Into the target's root ring, without a parent.
        root->Unlink();
        root->Parent() = NodeLink::None();
        root->NextSibling() = root->PrevSibling() = root->Link();
        root->LinkAsSibling(target, nullptr);
        if (CFWorldNode* child = NodeAtLink(root->FirstChild()))
            RehomeTree(child, target, 0);
        if (RootNode() == root)
            break; // could not leave: stop rather than spin
    }
}

// ---- objects ----

bool Sector::AddObject(SectorObject* object)
{
    // Null and already listed objects are refused, so each object is listed at most once.
    if (!object || std::find(objects.begin(), objects.end(), object) != objects.end())
        return false;
    try
    {
        // A bad_alloc from push_back is caught, which leaves the list as it was and returns false.
        objects.push_back(object);
    }
    catch (const std::bad_alloc&)
    {
        qkLog("Sector::AddObject: ERROR - no memory for %s's objects\n", name);
        return false;
    }
    return true;
}

bool Sector::RemoveObject(SectorObject* object)
{
    // Only the first match is removed, and the order of the rest is kept.
    auto at = std::find(objects.begin(), objects.end(), object);
    if (at == objects.end())
        return false;
    objects.erase(at);
    return true;
}

void Sector::SortObjects()
{
    if (objects.size() > 1)
        std::stable_sort(objects.begin(), objects.end(),
                         [](const SectorObject* a, const SectorObject* b) { return a->firstKey < b->firstKey; });
}

void Sector::BindObjects(CFMode_World* w)
{
    // A binding may list or drop objects: each pass walks the list as it stood.
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        // Every object sees pass 0 before any object sees pass 1. Each pass copies the list
        // afresh, so objects added during pass 0 take part in pass 1.
        const std::vector<SectorObject*> listed = objects;
        for (SectorObject* object : listed)
            object->BindToWorld(w, pass);
    }
}

// ---- simulation seam ----

void Sector::RegisterStaticCollision(CFMode_World* w)
{
    Sector* mainSector = SectorRootOf(w);
    // Registration needs collision data, no collisionNext of its own, a main sector with
    // collisionNext set, more than two sectors in the world, and an entry in the main sector's
    // kind list 42. The first entry listed is used.
    if (!w || !mainSector || !collisionCount || collisionNext != 0 || !mainSector->collisionNext)
        return;
    if (w->sectorCount <= 2)
        return;
    const std::vector<CFBehaviour*>& sims = mainSector->KindList(42);
    if (sims.empty())
        return;
    if (collisionNode != 0xFFFFFFFF)
        sSimulationLink->DestroyStaticCollision(this); // a second registration must not leak the first node
    collisionNode = 0xFFFFFFFF;
    sSimulationLink->CreateStaticCollision(this, sims.front());
}

int32_t Sector::CastAgainstSimulations(const Vec4& start, const Vec4& rayIn, void* query, void* callback,
                                       void* value, CFWorldNode* ignored)
{
    const std::vector<CFBehaviour*>& sims = KindList(42);
    if (sims.empty())
        return 0;
    // The ignored node is excluded for the whole cast and restored afterwards.
    if (ignored)
        sSimulationLink->SetIgnored(ignored, true);
    Vec4 ray = rayIn;
    float scale = 1.0f;
    int32_t answer = 0;
    const std::vector<CFBehaviour*> copy = sims; // a callback may change the list
    for (CFBehaviour* sim : copy)
    {
        float fraction = 1.0f;
        Vec4 point = {};
        const int32_t hits =
            sSimulationLink->RayTest(sim, start, ray, query, callback, value, &fraction, &point);
        // A simulation with no hit leaves the answer and the ray as they were.
        if (hits <= 0)
            continue;
        // The answer is the hit count of the last simulation that hit.
        answer = hits;
        if (sSimulationLink->WantsNearest(query))
        {
            // For a nearest query, each result gets the product of earlier fractions, and later
            // simulations are tested along a ray cut short at this hit. For example, hits at 0.5
            // and then at 0.4 of the shortened ray pass scale 1 and then 0.5.
            sSimulationLink->ScaleResultFraction(query, scale);
            ray = {point.x - start.x, point.y - start.y, point.z - start.z, ray.w};
            scale *= fraction;
        }
    }
    if (ignored)
        sSimulationLink->SetIgnored(ignored, false);
    return answer;
}
