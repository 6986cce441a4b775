// The world's sector operations: code-created sectors, sector creation and tear-down, the name-tree
// look-up, records of nodes moved across worlds, and the per-sector ready step.
#include <cstdio>
#include <vector>

#include "app/ClassFactory.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "registry/WorldSystem.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeLinks.h"
#include "world/NodeQueries.h"
#include "world/Sector.h"

// Fails with a log and null when there is no table, no name or no create function.
ClassFactoryEntry* RegisterSectorClass(const char* className, uint32_t size, SectorCreateFn create)
{
    ClassFactoryTable* table = GetSectorFactoryTable();
    if (!table || !className || !create)
    {
        qkLog("RegisterSectorClass: ERROR - no sector class table, %s not registered\n",
              className ? className : "(null)");
        return nullptr;
    }
    // The table's create slot has the generic signature; FindSectorClass converts it back.
    return RegisterFactory(table, className, alignof(Sector), true, 0, size,
                           reinterpret_cast<FactoryCreateFn>(reinterpret_cast<void (*)()>(create)), nullptr);
}

SectorCreateFn FindSectorClass(uint32_t classHash)
{
    const ClassFactoryTable* table = GetSectorFactoryTable();
    // A hash of 0 finds nothing without searching, so CreateSector then makes a plain Sector.
    const ClassFactoryEntry* entry = table && classHash ? FindFactory(table, classHash) : nullptr;
    return entry ? reinterpret_cast<SectorCreateFn>(reinterpret_cast<void (*)()>(entry->create)) : nullptr;
}

Sector* CFMode_World::CreateSector(const char* sectorName, uint32_t sectorClassHash)
{
    // When the hash names no class or the class makes nothing, a plain Sector is made; new with
    // nothrow can still return null.
    if (SectorCreateFn create = FindSectorClass(sectorClassHash))
    {
        const ClassFactoryTable* table = GetSectorFactoryTable();
        if (Sector* made = create(sectorName, this, FindFactory(table, sectorClassHash)))
            return made;
        qkLog("CFMode_World::CreateSector: sector class %08x made nothing for %s; a plain sector stands in\n",
              sectorClassHash, sectorName ? sectorName : "(unnamed)");
    }
    return new (std::nothrow) Sector(sectorName, nullptr, this);
}

// Makes count sectors in the world's list: the first is named "World" and becomes the main sector,
// the rest carry a three-digit index, so i = 5 gives "CodeCreatedSector005".
void CFMode_World::CreateCodeSectors(int32_t count)
{
    worldFlags &= ~uint32_t(WORLD_PACKAGE_FLAG_100 | WORLD_OWN_REGION);
    stagesBegun = 0;
    if (!defaultLightList)
        defaultLightList = CreateLightList(4, 10);
    worldExtent = 100.0f;
    codeSectorCount = count;
    for (int32_t i = 0; i < count; ++i)
    {
        char sectorName[kSectorNameSize];
        if (i == 0)
            snprintf(sectorName, sizeof sectorName, "World");
        else
            snprintf(sectorName, sizeof sectorName, "CodeCreatedSector%03d", int(i));
        Sector* s = CreateSector(sectorName, 0);
        if (!s)
        {
            qkLog("CFMode_World::CreateCodeSectors: ERROR - sector %s could not be made\n", sectorName);
            // Stops at the first failure, so later sectors are not made and codeSectorCount can be
            // more than the sectors in the list.
            break;
        }
        if (!WorldAppendSector(this, s))
        {
            // A sector the world list would not take is deleted here, since nothing else holds it.
            delete s;
            break;
        }
        if (i == 0)
            mainSector = s;
        // The main sector gets different flags from the others.
        s->flags = i == 0 ? 0x11EB8u : 0x118B0u;
        s->settingA = s->settingB = s->settingC = 40;
        s->colourG = s->colourH = s->colourI = 127;
        s->colourJ = 127;
        s->rootNode = NodeLink::None();
        s->nodeCount = 0;
        s->spareWord = 0;
    }
    // The node tree is built from the world's node data; a world without a file has none.
    currentStage = 0;
    stageCursor = sectorHead;
    currentStage = 10;
    // The main sector's environment is applied to the display context.
    SetEnvironmentSector(mainSector);
    OnStage(0);
    if (mainSector)
        mainSector->RestartStage(0);
    // Render treats state 3 as starting and draws through RenderWhileStarting.
    loadState = 3;
    if (CFPackageHandler* handler = CFPackageHandler::Instance())
    {
        char packageName[256];
        // The package name is the world folder, the world name and "_fetm", joined with nothing
        // between them.
        snprintf(packageName, sizeof packageName, "%s%s_fetm", worldFolder, worldName);
        handler->LoadPackage(packageName, 0, this);
    }
    entityClasses.ReleaseShared();
}

// Keeps one counted reference per node that has left its home world, with the sector it left; a
// move between sectors of the same home world records nothing.
void CFMode_World::RecordCrossSectorNode(CFWorldNode* node, Sector* from, Sector* to)
{
    if (!node || !node->IsValid())
        return;
    // Imported sectors share the importer's `world`; what counts is the world each was made in.
    CFMode_World* fromWorld = from ? from->HomeWorld() : nullptr;
    CFMode_World* toWorld = to ? to->HomeWorld() : nullptr;
    if (fromWorld == toWorld)
        return;
    for (int32_t i = 0; i < crossSectorCount; ++i)
    {
        CrossSectorRecord& r = crossSectorRecords[i];
        // A node already recorded keeps its first origin; its record is dropped only when the node
        // comes back to that origin's home world.
        if (r.node != node)
            continue;
        // Back in the world it came from: nothing is left to settle.
        if (r.sector && toWorld == r.sector->HomeWorld())
        {
            CFWorldNode* held = r.node;
            // The last record moves into the gap, so record order is not kept.
            crossSectorRecords[i] = crossSectorRecords[--crossSectorCount];
            held->Release();
        }
        return;
    }
    if (crossSectorCount == crossSectorCapacity)
    {
        // Capacity goes from 0 to 20, then grows by half plus one: 20, 31, 47.
        const int32_t grown = crossSectorCapacity ? crossSectorCapacity + crossSectorCapacity / 2 + 1 : 20;
        auto* records = static_cast<CrossSectorRecord*>(qkAllocate(sizeof(CrossSectorRecord) * size_t(grown),
                                                                   qkAllocDesc(QK_AD_WORLD_NODE), QK_KIND_RAW,
                                                                   0, "CrossSectorRecords", __LINE__));
        if (!records)
        {
            qkLog("CFMode_World::RecordCrossSectorNode: ERROR - no memory for %d records\n", int(grown));
            // Without memory the move goes unrecorded and no reference is taken.
            return;
        }
        for (int32_t i = 0; i < crossSectorCount; ++i)
            records[i] = crossSectorRecords[i];
        qkFree(crossSectorRecords);
        crossSectorRecords = records;
        crossSectorCapacity = grown;
    }
    node->AddRef();
    crossSectorRecords[crossSectorCount++] = {node, from};
}

void CFMode_World::ClearCrossSectorRecords()
{
    // The fields are emptied before any release runs, so code run by a release finds no records in
    // the world.
    CrossSectorRecord* records = crossSectorRecords;
    const int32_t count = crossSectorCount;
    crossSectorRecords = nullptr;
    crossSectorCount = crossSectorCapacity = 0;
    for (int32_t i = 0; i < count; ++i)
        if (records[i].node)
            records[i].node->Release();
    qkFree(records);
}

namespace
{
// Every node of the ring and its descendants joins the world's name tree (when not in it already).
void BindTree(CFWorldNode* start, CFMode_World* world, int depth)
{
    // The depth limit and the sibling guard bound the walk; a sibling ring ends when it comes back
    // to its start node.
    if (depth > 4096)
        return;
    CFWorldNode* n = start;
    for (uint32_t guard = 0; n && guard < 0x10000; ++guard)
    {
        CFWorldNode* next = NodeAtLink(n->NextSibling());
        // A node counts as in the tree when it has a tree parent in its slot or is the tree's
        // root.
        const bool inTree = !n->data->treeParent[n->slot].IsNone() || world->nodeTreeRoot == n;
        if (!inTree)
            n->AddToWorld(world);
        if (CFWorldNode* child = NodeAtLink(n->FirstChild()))
            BindTree(child, world, depth + 1);
        if (!next || next == start)
            break;
        n = next;
    }
}
} // namespace

void CFMode_World::OnSectorReady(Sector* sector)
{
    if (!sector)
        return;
    // Each node of the sector joins the name tree before the sector's class is activated.
    if (CFWorldNode* root = sector->RootNode())
        BindTree(root, this, 0);
    sector->ActivateClass();
}

void CFMode_World::DestroySectors()
{
    // Every node goes: each removal would otherwise put its subtrees back under the root, one walk down a
    // tree that grows more lopsided with every node freed.
    CFWorldNode::DissolveNameTree(nodeTreeRoot);
    nodeTreeRoot = nullptr;
    // Sectors are copied out first because WorldRemoveSector changes the list being walked.
    std::vector<Sector*> sectors;
    for (WorldSectorCell* c = sectorHead; c; c = c->next)
        if (c->sector)
            sectors.push_back(c->sector);
    Sector* root = mainSector;
    for (Sector* s : sectors)
        if (s != root)
        {
            WorldRemoveSector(this, s);
            delete s;
        }
    // The main sector is removed and deleted last, after every other sector.
    if (root)
    {
        WorldRemoveSector(this, root);
        delete root;
    }
    mainSector = nullptr;
    environmentSector = nullptr;
}
