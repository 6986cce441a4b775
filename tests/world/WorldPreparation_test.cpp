// Preparing a loaded world (its vertex pools, sector packages, environment, camera, node-reference links,
// reflection slots and flags) and clearing its content (packages, spawned nodes, owned objects).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigStore.h"
#include "DirtyCameraContext.h"
#include "app/contexts/CFCameraContext.h"
#include "app/managers/DisplayManager.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "display/qdDisplay.h"
#include "platform/gfx/plGfxDevice.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "support/ScratchFileSystem.h"
#include "support/WorldFileBuilder.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"
#include "world/WorldPreparation.h"

namespace
{

// A world whose camera context has an active camera marked dirty, posed at 5, 6, 7.
class CameraWorld : public CFMode_World
{
  public:
    // Every world the fixture or a case loop builds gets this context once CreateContexts runs;
    // the environment test reads the 5, 6, 7 pose back from the world after preparation.
    CFCameraContext* CreateCameraContext() override { return NewDirtyCameraContext(); }
};

// Each test starts with a config store, reset node hooks, node pools and a named world; the
// display and the package handler exist only in tests that call OpenDisplay or StartPackages, and
// TearDown shuts down only those whose pointer is set.
class WorldPreparation : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ConfigStore::Create();
        ResetWorldNodeHooks();
        // The node pools are set up before any world is made, because worlds and the spawned nodes
        // in the clearing tests are made from them.
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        world = std::make_unique<CameraWorld>();
        // The loaded-world test expects the main sector's package to be named after this name.
        snprintf(world->worldName, sizeof world->worldName, "prepworld");
        world->loadBudgetMs = 0.0f;
    }
    void TearDown() override
    {
        world.reset(); // sectors hand their packages back before the handler goes
        // The resolver and allocator are process-wide hooks, so they are cleared here to keep one
        // test's lambdas from being called by the next.
        SetNodeReferenceResolver(nullptr);
        SetReflectionSlotAllocator(nullptr);
        // Every package is unloaded before the handler is destroyed, and the scratch file system
        // is closed last.
        if (handler)
        {
            handler->UnloadAll();
            CFPackageHandler::Destroy();
            files.Close();
        }
        if (display)
        {
            display->Shutdown();
            DestroyDisplayManager();
            qdSetDisplayBackend(plGfxBackend::OpenGL);
            qdShutdownDisplay();
        }
        // The pools go only after the world, whose nodes were made from them, has been destroyed.
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        ConfigStore::Destroy();
    }
    // A null display with the display manager's shared pools (2D: 40 vertices, 3D: 80).
    void OpenDisplay()
    {
        ASSERT_EQ(qdInitDisplay(), 1);
        // The null backend is chosen between init and open; TearDown restores OpenGL before
        // shutting the display down.
        qdSetDisplayBackend(plGfxBackend::Null);
        ASSERT_EQ(qdOpenDisplay(320, 240, 32, 24, QD_DISPLAY_WINDOWED), 1);
        display = CreateDisplayManager();
        // The stride tests compare a world's private pools with these two shared pools.
        display->CreateRenderPools(40, 80);
    }
    // The file system over a scratch folder and a package handler; nothing is ever found there.
    void StartPackages()
    {
        ASSERT_TRUE(files.Start("worldprep"));
        handler = CFPackageHandler::Create();
        // Init returns 1 on success; the case loops call it again after UnloadAll to start each
        // case with an empty table.
        ASSERT_EQ(handler->Init(), 1);
    }
    // Sectors "World" (the main sector) and the others named, each with its package name built.
    void MakeSectors(const std::vector<std::pair<std::string, uint32_t>>& sectors)
    {
        for (const auto& [name, flags] : sectors)
        {
            // Sector flags are not passed here; the requested ones are ORed in afterwards.
            Sector* s = world->CreateSector(name.c_str(), 0);
            ASSERT_NE(s, nullptr);
            // Append order is the sector list order, which the node-reference test relies on:
            // World's behaviours come before cave's.
            ASSERT_TRUE(WorldAppendSector(world.get(), s));
            s->flags |= flags;
            // The name is built from the world's name as it stands now, so the package test sets
            // the world name before making sectors.
            s->BuildPackageName();
            // Only a sector named World becomes the main sector; tests that use mainSector must
            // list it.
            if (name == "World")
                world->mainSector = s;
        }
    }

    std::unique_ptr<CFMode_World> world;
    ScratchFileSystem files;
    // Null unless StartPackages ran; TearDown uses that to decide what to shut down.
    CFPackageHandler* handler = nullptr;
    DisplayManager* display = nullptr;
};

// sizes[0] is the 3D private pool and sizes[1] the 2D one; only a non-zero 2D size moves the
// active pool off the display's shared 2D pool. For {0, 60}: pool 0 has capacity 0, pool 1 has
// capacity 60 with the shared 2D stride, and pool 1 is active.
TEST_F(WorldPreparation, VertexPoolsFromTheSettingsAndTheActivePool)
{
    OpenDisplay();
    struct Case
    {
        int32_t sizes[2];
        bool activeIsPrivate;
    };
    const Case cases[] = {
        {{0, 0}, false},
        {{120, 0}, false},
        {{0, 60}, true},
        {{120, 60}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sizes[0] << "/" << c.sizes[1]);
        // A fresh world per case keeps pools made by the previous case from showing up.
        world = std::make_unique<CameraWorld>();
        world->vertexPoolSize[0] = c.sizes[0];
        world->vertexPoolSize[1] = c.sizes[1];
        world->PrepareWorld();
        // A size of 0 leaves that pool with capacity 0.
        EXPECT_EQ(world->privatePools[0].Capacity(), uint32_t(c.sizes[0]));
        EXPECT_EQ(world->privatePools[1].Capacity(), uint32_t(c.sizes[1]));
        if (c.sizes[0])
        {
            EXPECT_EQ(world->privatePools[0].Stride(), display->pool3d.Stride());
        }
        if (c.sizes[1])
        {
            EXPECT_EQ(world->privatePools[1].Stride(), display->pool2d.Stride());
        }
        EXPECT_EQ(world->activePool, c.activeIsPrivate ? &world->privatePools[1] : &display->pool2d);
    }
}

TEST_F(WorldPreparation, APoolThatCannotBeMadeLeavesTheSharedPoolActive)
{
    OpenDisplay();
    world->vertexPoolSize[1] = 0x7FFFFFFF; // past what a pool may hold
    world->PrepareWorld();
    // When the pool cannot be made, its capacity stays 0 and the shared 2D pool stays active.
    EXPECT_EQ(world->privatePools[1].Capacity(), 0u);
    EXPECT_EQ(world->activePool, &display->pool2d);
}

// Without sector packages, only World's package is requested even though cave is wanted, and flag
// 0x100 is always set. With them, each wanted sector (World and cave, never attic) is requested,
// and 0x100 appears only with WORLD_PACKAGE_FLAG_100. PKG_LOCALISED follows
// WORLD_LOCALISED_PACKAGES in every case.
TEST_F(WorldPreparation, SectorPackagesAreRequestedAsTheWorldFlagsSay)
{
    StartPackages();
    struct Case
    {
        const char* what;
        uint32_t worldFlags;
        std::vector<std::string> requested; // sectors whose package is asked for
        bool flag100;                       // package flag 0x100 on the requested entries
    };
    const Case cases[] = {
        {"one package, flag 0x100 always", 0, {"World"}, true},
        {"sector packages, wanted ones only", WORLD_SECTOR_PACKAGES, {"World", "cave"}, false},
        {"sector packages with world flag 0x800",
         WORLD_SECTOR_PACKAGES | WORLD_PACKAGE_FLAG_100,
         {"World", "cave"},
         true},
        {"localised sector packages",
         WORLD_SECTOR_PACKAGES | WORLD_LOCALISED_PACKAGES,
         {"World", "cave"},
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        world = std::make_unique<CameraWorld>();
        world->SetWorldName("town", "maps", 0);
        world->worldFlags |= c.worldFlags;
        // Attic lacks SECTOR_PACKAGE_WANTED, so no case requests its package.
        MakeSectors({{"World", SECTOR_PACKAGE_WANTED}, {"cave", SECTOR_PACKAGE_WANTED}, {"attic", 0}});
        world->PrepareWorld();
        for (WorldSectorCell* cell = world->sectorHead; cell; cell = cell->next)
        {
            Sector* s = cell->sector;
            SCOPED_TRACE(s->name);
            const bool asked =
                std::find(c.requested.begin(), c.requested.end(), std::string(s->name)) != c.requested.end();
            // ASSERT rather than EXPECT, because the checks below dereference the package.
            ASSERT_EQ(s->package != nullptr, asked);
            if (!asked)
                continue;
            // The sector holds the handler's own entry for its package name, not a copy.
            EXPECT_EQ(s->package, handler->GetPackage(s->packageName, false));
            EXPECT_EQ(s->package->priority, 4);
            EXPECT_TRUE(s->flags & SECTOR_PACKAGE_CALLBACK);
            EXPECT_EQ((s->package->flags & 0x100) != 0, c.flag100);
            EXPECT_EQ((s->package->flags & PKG_LOCALISED) != 0,
                      (c.worldFlags & WORLD_LOCALISED_PACKAGES) != 0);
        }
        // Without sector packages the main sector's is the world's package, named after the world.
        if (!(c.worldFlags & WORLD_SECTOR_PACKAGES))
        {
            // In one-package mode the name is the path and the world name joined by a backslash.
            EXPECT_STREQ(world->mainSector->packageName, "maps\\town");
        }
        // The world is dropped before UnloadAll so that its sectors hand their packages back while
        // the handler's table still exists.
        world.reset();
        handler->UnloadAll(); // a shut-down: the next case starts a fresh table
        ASSERT_EQ(handler->Init(), 1);
    }
}

TEST_F(WorldPreparation, EnvironmentCameraAndPerLoadFlags)
{
    // No handler is started, so the sectors request no packages here.
    MakeSectors({{"World", 0}, {"cave", 0}});
    // This makes the dirty camera context, whose pose preparation reads.
    world->CreateContexts();
    world->worldFlags |= WORLD_KEEP_PACKAGES | WORLD_ADVERT_TARGET | WORLD_ROOM_VISIBILITY;
    world->PrepareWorld();
    // With no environment sector set, preparation picks the main sector.
    EXPECT_EQ(world->environmentSector, world->mainSector);
    EXPECT_EQ(world->lastCameraPosition.x, 5.0f); // recomputed before it was copied
    EXPECT_EQ(world->lastCameraPosition.z, 7.0f);
    // Both of these flags last for one load only and are cleared by preparation.
    EXPECT_EQ(world->worldFlags & (WORLD_KEEP_PACKAGES | WORLD_ADVERT_TARGET), 0u);
    EXPECT_TRUE(world->worldFlags & WORLD_ROOM_VISIBILITY); // other flags stay

    // A world that has an environment sector keeps it.
    Sector* cave = world->FindSectorByName("cave");
    // A second preparation does not replace an environment sector that is already set.
    world->SetEnvironmentSector(cave);
    world->PrepareWorld();
    EXPECT_EQ(world->environmentSector, cave);
}

// The hooks are lambdas without captures, so they record their calls in this global, which each
// case resets.
struct PassCalls
{
    std::vector<std::pair<CFBehaviour*, CFMode_World*>> resolved;
    std::vector<CFMode_World*> reflections;
};
PassCalls sPassCalls;

TEST_F(WorldPreparation, NodeReferenceLinksAndReflectionSlotsOnlyWhenTheWorldAsks)
{
    MakeSectors({{"World", 0}, {"cave", 0}});
    // Only the two BK_NODE_REFERENCING behaviours should reach the resolver; the BK_USER one is in
    // the same kind list and is passed over.
    CFBehaviour referencing(nullptr, BK_NODE_REFERENCING);
    CFBehaviour second(nullptr, BK_NODE_REFERENCING);
    CFBehaviour other(nullptr, BK_USER);
    world->mainSector->AddToKindList(&referencing);
    world->mainSector->AddToKindList(&other);
    world->FindSectorByName("cave")->AddToKindList(&second);
    // Called once per node-referencing behaviour, with the world being prepared.
    SetNodeReferenceResolver([](CFBehaviour* b, CFMode_World* w) { sPassCalls.resolved.push_back({b, w}); });
    // Called once per preparation while WORLD_REFLECTION_PLANES is set.
    SetReflectionSlotAllocator([](CFMode_World* w) { sPassCalls.reflections.push_back(w); });
    struct Case
    {
        uint32_t flags;
        size_t resolved;
        size_t reflections;
    };
    // For example, both flags give two resolver calls (main sector then cave) and one allocator
    // call; neither flag gives none.
    const Case cases[] = {
        {0, 0, 0},
        {WORLD_RESOLVE_NODE_REFERENCES, 2, 0},
        {WORLD_REFLECTION_PLANES, 0, 1},
        {WORLD_RESOLVE_NODE_REFERENCES | WORLD_REFLECTION_PLANES, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        sPassCalls = {};
        // Only the two flags under test are replaced, so the world's other flags carry over
        // between cases.
        world->worldFlags =
            (world->worldFlags & ~(WORLD_RESOLVE_NODE_REFERENCES | WORLD_REFLECTION_PLANES)) | c.flags;
        world->PrepareWorld();
        ASSERT_EQ(sPassCalls.resolved.size(), c.resolved);
        EXPECT_EQ(sPassCalls.reflections.size(), c.reflections);
        if (c.resolved)
        {
            EXPECT_EQ(sPassCalls.resolved[0].first, &referencing); // sectors in list order
            EXPECT_EQ(sPassCalls.resolved[1].first, &second);
            EXPECT_EQ(sPassCalls.resolved[0].second, world.get());
        }
    }
    // Without the layers that resolve them, the steps are passed over.
    SetNodeReferenceResolver(nullptr);
    SetReflectionSlotAllocator(nullptr);
    sPassCalls = {};
    world->worldFlags |= WORLD_RESOLVE_NODE_REFERENCES | WORLD_REFLECTION_PLANES;
    world->PrepareWorld();
    EXPECT_TRUE(sPassCalls.resolved.empty());
    // The behaviours live on the stack and the world outlives the test body, so they are taken out
    // of the kind lists before they go away.
    world->mainSector->RemoveFromKindList(&referencing);
    world->mainSector->RemoveFromKindList(&other);
    world->FindSectorByName("cave")->RemoveFromKindList(&second);
}

TEST_F(WorldPreparation, ALoadedWorldIsPreparedWithItsSettings)
{
    OpenDisplay();
    StartPackages();
    WorldSettingsDesc settings;
    settings.vertexPools[0] = 32;
    settings.vertexPools[1] = 16;
    WorldFileBuilder b;
    // One dummy node named a, with the settings carrying 32 and 16 vertices for the two pools.
    b.Header().Settings(settings).SectorHead({}).Int(1).Int(1).DummyNode("a", 0).End();
    const std::vector<uint8_t> bytes = b.Binary();
    CFDataResource file;
    PackageEntry reference;
    // The reference package is marked loaded.
    reference.state = PKG_STATE_LOADED;
    // The world reads the builder's bytes in place; the buffer is borrowed, not handed over.
    file.m_data = const_cast<uint8_t*>(bytes.data());
    file.m_size = uint32_t(bytes.size());
    world->worldFileResource = &file;
    world->referencePackage = &reference;
    // At most 50 steps, stopping when the state reaches 4 or 2; the test expects 4.
    for (int i = 0; i < 50 && world->loadState != 4 && world->loadState != 2; ++i)
        world->RunLoadStates();
    EXPECT_EQ(world->loadState, 4);
    EXPECT_EQ(world->privatePools[0].Capacity(), 32u);
    // A non-zero second pool size makes the private 2D pool active, as in the first test.
    EXPECT_EQ(world->activePool, &world->privatePools[1]);
    ASSERT_NE(world->mainSector, nullptr);
    ASSERT_NE(world->mainSector->package, nullptr); // the world's own package, asked for once prepared
    // No sector packages and no path are set, so the package name is the bare world name from
    // SetUp.
    EXPECT_EQ(world->mainSector->package, handler->GetPackage("prepworld", false));
    // The world outlives these locals, so it must not keep pointers into them.
    world->worldFileResource = nullptr;
    file.m_data = nullptr;
    file.m_size = 0;
}

// ---- clearing the content ----

TEST_F(WorldPreparation, ClearingHandsBackTheWorldsPackagesUnlessItKeepsThem)
{
    StartPackages();
    struct Case
    {
        const char* what;
        uint32_t worldFlags;
        bool rootHandedBack;
        bool soundHandedBack;
    };
    const Case cases[] = {
        {"one package", 0, true, true},
        {"sector packages: the sectors give theirs back", WORLD_SECTOR_PACKAGES, true, true},
        {"kept", WORLD_KEEP_PACKAGES, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        world = std::make_unique<CameraWorld>();
        snprintf(world->worldName, sizeof world->worldName, "prepworld");
        // The keep flag is held back until after preparation, because preparation clears it.
        world->worldFlags |= c.worldFlags & ~WORLD_KEEP_PACKAGES;
        MakeSectors({{"World", SECTOR_PACKAGE_WANTED}});
        world->PrepareWorld();
        world->worldFlags |= c.worldFlags; // preparation clears 0x1000; a later start may set it again
        PackageEntry* root = world->mainSector->package;
        ASSERT_NE(root, nullptr);
        // Sound banks are loaded at priority 4 with the world as owner, then put in slots 0 and 3,
        // so the slots between stay empty.
        PackageEntry* sound[2] = {handler->LoadPackage("bank_a", 4, world.get()),
                                  handler->LoadPackage("bank_b", 4, world.get())};
        ASSERT_NE(sound[0], nullptr);
        ASSERT_NE(sound[1], nullptr);
        world->soundPackages[0] = sound[0];
        world->soundPackages[3] = sound[1];
        world->ClearContent();
        EXPECT_EQ(world->sectorCount, 0);
        // A package that is handed back has its priority dropped to 0.
        EXPECT_EQ(root->priority == 0, c.rootHandedBack);
        EXPECT_EQ(root->callbackCount, 0u); // the sector's callback went with it either way
        for (PackageEntry* e : sound)
        {
            EXPECT_EQ(e->priority == 0, c.soundHandedBack);
            // Handed-back sound packages are also marked to be released when idle.
            EXPECT_EQ((e->flags & PKG_RELEASE_WHEN_IDLE) != 0, c.soundHandedBack);
        }
        // Handed-back slots are emptied; kept ones still hold their banks, and the slots that were
        // empty stay empty.
        for (PackageEntry* e : world->soundPackages)
            EXPECT_EQ(e != nullptr, !c.soundHandedBack && (e == sound[0] || e == sound[1]));
        world.reset();
        handler->UnloadAll(); // a shut-down: the next case starts a fresh table
        ASSERT_EQ(handler->Init(), 1);
    }
}

TEST_F(WorldPreparation, ClearingDestroysTheSpawnedNodesStillAlive)
{
    MakeSectors({{"World", 0}});
    std::vector<uint32_t> handles;
    for (const char* name : {"a", "b", "c"})
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        ASSERT_NE(n, nullptr);
        n->NameHash() = qkNameHash(name);
        n->LinkAsSibling(world->mainSector, nullptr);
        ASSERT_TRUE(world->AddSpawnedNode(n));
        handles.push_back(n->Handle());
    }
    // One goes before the content does: its stale handle is passed over.
    uint32_t second = handles[1];
    ASSERT_TRUE(CFWorldNode::IsValid(second));
    // The node is found again through a link built from the handle's two low bytes.
    CFWorldNode* b = CFWorldNode::FromLink({uint8_t(second), uint8_t(second >> 8)});
    b->Unlink();
    b->Destroy();
    CFWorldNode* kept = CFWorldNode::Create(false); // may reuse b's slot under a new serial
    ASSERT_NE(kept, nullptr);
    kept->LinkAsSibling(world->mainSector, nullptr);
    uint32_t keptHandle = kept->Handle();
    // Only a and c are destroyed. B's stale handle is skipped even if kept reused its slot, since
    // a handle is checked against the slot's serial.
    world->DestroySpawnedNodes();
    EXPECT_EQ(world->spawnedNodeCount, 0);
    for (uint32_t h : handles)
        EXPECT_FALSE(CFWorldNode::IsValid(h));
    EXPECT_TRUE(CFWorldNode::IsValid(keptHandle)); // not spawned: the sector releases it
    // Kept is now the only node under the main sector, so it is the root.
    EXPECT_EQ(world->mainSector->RootNode(), kept);

    // Through ClearContent, with the list grown past its first size.
    for (int i = 0; i < 20; ++i)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        ASSERT_NE(n, nullptr);
        n->LinkAsSibling(world->mainSector, nullptr);
        ASSERT_TRUE(world->AddSpawnedNode(n));
    }
    EXPECT_EQ(world->spawnedNodeCount, 20);
    // A null node is refused, and the count stays at 20.
    EXPECT_FALSE(world->AddSpawnedNode(nullptr));
    world->ClearContent();
    EXPECT_EQ(world->spawnedNodeCount, 0);
    // Clearing also releases the nodes linked under sectors, not only the spawned ones.
    EXPECT_FALSE(CFWorldNode::IsValid(keptHandle));
}

std::vector<int> sOwnedDestroyed;
void DestroyTagged(void* object)
{
    // Each destroyed object's tag is recorded, so the test can check the order of destruction.
    sOwnedDestroyed.push_back(*static_cast<int*>(object));
}

TEST_F(WorldPreparation, OwnedObjectsGoWithTheContentLastFirst)
{
    sOwnedDestroyed.clear();
    int tags[4] = {1, 2, 3, 4};
    // Adoption needs the table that Activate makes.
    EXPECT_FALSE(world->AdoptObject(&tags[0], DestroyTagged)); // no table before activation
    // This setting sizes the owned-object table as well as the render callbacks, so three
    // adoptions fit and a fourth fails.
    ConfigStore::SetInt("rendercallbacks", 3, true);
    world->Activate(0);
    ASSERT_EQ(world->renderCallbackCount, 3);
    // A null destroy function or a null object is refused.
    EXPECT_FALSE(world->AdoptObject(&tags[0], nullptr));
    EXPECT_FALSE(world->AdoptObject(nullptr, DestroyTagged));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(world->AdoptObject(&tags[i], DestroyTagged));
    EXPECT_FALSE(world->AdoptObject(&tags[3], DestroyTagged)); // the table is full
    world->ClearContent();
    // Objects are destroyed newest first: adopted 1, 2, 3 and destroyed 3, 2, 1.
    EXPECT_EQ(sOwnedDestroyed, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(world->ownedObjectCount, 0);

    // What is adopted afterwards goes with the world.
    sOwnedDestroyed.clear();
    // After clearing, the table accepts new objects again.
    EXPECT_TRUE(world->AdoptObject(&tags[3], DestroyTagged));
    world.reset();
    // Destroying the world destroys what it still owns.
    EXPECT_EQ(sOwnedDestroyed, (std::vector<int>{4}));
}

} // namespace
