// A world loaded through the real package handler, from package files on disk, and then removed: every
// package it asked for (world file, reference package, its one sector package, sound packages) is
// unloaded by the handler and none is left requested by the world.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LegacyAudioWorldTest.h"
#include "app/ConfigStore.h"
#include "app/StartupOptions.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/WorldSystemHooks.h"
#include "kernel/services/qkFileSystem.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "support/PackageBuilder.h"
#include "support/RecordImage.h"
#include "support/ScratchFileSystem.h"
#include "support/WorldFileBuilder.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"

namespace
{

class WorldPackages : public LegacyAudioWorldTest
{
  protected:
    void SetUp() override
    {
        LegacyAudioWorldTest::SetUp();
        ASSERT_TRUE(files.Start("worldpkgs"));
        ResWarehouse::Create(32, 1);
        ResourceManager::CreateWith(64, 64);
        handler = CFPackageHandler::Create();
        ASSERT_EQ(handler->Init(), 1);
        handler->AddGlobalCallback(OnPackageEvent, this);
        qkAddFileEventClient("PAKLOADED", OnFileEvent, this);
    }
    void TearDown() override
    {
        world.reset();
        if (handler)
        {
            handler->UnloadAll();
            CFPackageHandler::Destroy();
        }
        qkRemoveFileEventClient("PAKLOADED", OnFileEvent, this);
        ResourceManager::Destroy();
        ResWarehouse::Destroy();
        files.Close();
        LegacyAudioWorldTest::TearDown();
    }

    static void OnPackageEvent(const PackageEventRecord& record, void* user)
    {
        auto* self = static_cast<WorldPackages*>(user);
        if (record.event == PKG_EVENT_LOADED)
            ++self->live[record.entry->name];
        else if (record.event == PKG_EVENT_UNLOADED)
            --self->live[record.entry->name];
    }
    static void OnFileEvent(const char*, const char*, const QkFileCompletion&, void* user)
    {
        auto* self = static_cast<WorldPackages*>(user);
        std::lock_guard<std::mutex> lock(self->lock);
        self->wake.notify_all();
    }
    void Write(const std::string& name, uint32_t entryHash, const std::vector<uint8_t>& bytes)
    {
        const std::string path = files.root + "/base/" + name + ".pc";
        ASSERT_TRUE(PackageBuilder::WriteFile(path, PackageBuilder(16).Add(entryHash, "DATA", bytes).Build()));
    }
    // One frame: the handler's update (waiting for the file thread's report of a load in flight, a guard
    // against hangs, not a timing check), then the world's load work.
    void Frame()
    {
        handler->Update();
        PackageEntry* current = handler->CurrentLoad();
        if (current && (current->state == PKG_STATE_LOADING || current->state == PKG_STATE_FIXUP))
        {
            std::unique_lock<std::mutex> guard(lock);
            ASSERT_TRUE(wake.wait_for(guard, std::chrono::seconds(20),
                                      [&] { return handler->QueuedStatusCount() > 0; }));
        }
        if (world)
            world->RunLoadStates();
    }
    // Names of the packages loaded and not yet unloaded.
    std::vector<std::string> LivePackages() const
    {
        std::vector<std::string> out;
        for (const auto& [name, count] : live)
            if (count != 0)
                out.push_back(name + " x" + std::to_string(count));
        return out;
    }
    // Names of the handler's entries the world still asks for, or that are not idle.
    std::vector<std::string> HeldEntries()
    {
        std::vector<std::string> out;
        for (int list = 0; list < 5; ++list)
        {
            PackageEntry* head = handler->ListHead(list);
            for (PackageEntry* e = head->next; e != head; e = e->next)
            {
                bool asked = false;
                for (const PackageEntry::Request& r : e->requests)
                    asked = asked || (r.owner == world.get() && r.priority != PKG_EMPTY_PRIORITY);
                if (asked || !e->Idle())
                    out.push_back(e->name);
            }
        }
        return out;
    }

    ScratchFileSystem files;
    CFPackageHandler* handler = nullptr;
    std::unique_ptr<CFMode_World> world;
    std::map<std::string, int> live;
    std::mutex lock;
    std::condition_variable wake;
};

TEST_F(WorldPackages, ALoadedWorldRemovedLeavesNoPackageLoadedOrAskedFor)
{
    // A missing sound package and a loaded one, besides the world's own three packages.
    WorldSettingsDesc settings;
    settings.soundPackages = "pkgsfx nosuchsfx";
    WorldFileBuilder b;
    b.Header().Settings(settings).SectorHead({}).Int(1).Int(1).DummyNode("n", 0).End();
    for (bool text : {false, true})
    {
        SCOPED_TRACE(text);
        Write("pkgworld_fetm", qkNameHash("pkgworld.fetm"), b.Form(text));
        Write("pkgworld_refm", qkNameHash("refs"), {1, 2, 3, 4});
        Write("pkgworld", qkNameHash("geometry"), {5, 6, 7, 8}); // the main sector's package
        Write("pkgsfx", qkNameHash("sfx"), {9, 10, 11, 12});
        live.clear();
        world = std::make_unique<CFMode_World>();
        snprintf(world->worldName, sizeof world->worldName, "pkgworld");
        world->loadBudgetMs = 0.0f;
        world->worldFlags |= WORLD_NOT_RENDERED; // no contexts needed here
        world->Activate(0);
        for (int i = 0; i < 400 && world->loadState != 4 && world->loadState != 2; ++i)
            Frame();
        ASSERT_EQ(world->loadState, 4);
        // Read and prepared: the world file went back to the handler, which unloaded it.
        EXPECT_EQ(live["pkgworld_fetm"], 0);
        EXPECT_EQ(live["pkgworld_refm"], 1);
        EXPECT_EQ(live["pkgworld"], 1);
        EXPECT_EQ(live["pkgsfx"], 1);

        world->OnRemoved(0);
        for (int i = 0; i < 4; ++i)
            Frame();
        EXPECT_EQ(LivePackages(), std::vector<std::string>{});
        EXPECT_EQ(HeldEntries(), std::vector<std::string>{});
        world.reset();
    }
}

// A world stopped in state 2 after its file was read gives the file's package back too.
TEST_F(WorldPackages, AStoppedWorldUnloadsItsFilePackage)
{
    WorldFileBuilder b;
    b.Header().Settings({}).SectorHead({}).Int(1).Int(1).DummyNode("n", 0).End();
    const std::vector<uint8_t> bytes = b.Binary();
    Write("badworld_fetm", qkNameHash("badworld.fetm"), WorldFileBuilder::Truncated(bytes, bytes.size() - 12));
    Write("badworld_refm", qkNameHash("refs"), {1, 2, 3, 4});
    world = std::make_unique<CFMode_World>();
    snprintf(world->worldName, sizeof world->worldName, "badworld");
    world->loadBudgetMs = 0.0f;
    world->worldFlags |= WORLD_NOT_RENDERED;
    world->Activate(0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 400 && world->loadState != 2; ++i)
        Frame();
    for (int i = 0; i < 4; ++i)
        Frame();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(world->loadState, 2);
    EXPECT_EQ(live["badworld_fetm"], 0);
    world->OnRemoved(0);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(LivePackages(), std::vector<std::string>{});
    EXPECT_EQ(HeldEntries(), std::vector<std::string>{});
}

// Reference data the world file's own package carries stays while the world's classes read it: the
// package is kept past loading and goes with the world.
TEST_F(WorldPackages, ReferenceDataInTheWorldFilePackageLastsAsLongAsTheWorld)
{
    WorldInstallEntityClassHooks();
    InstallReflectionDataHandlers();
    constexpr uint32_t kLayout = 0x5eed;
    RecordImage values({{"m_depth", PK_FLOAT, 1, 255, 0, false}}, 2, "SectorValues");
    WorldSectorDesc sector;
    sector.entityClass = [](TokenWriter& w)
    { w.String("SectorValues").Int(1).Hex(0).Hex(0).Hex(kLayout).Int(1).Float(2.5f); };
    WorldFileBuilder b;
    b.Header().Settings({}).SectorHead(sector).Int(1).Int(1).DummyNode("n", 0).End();
    ASSERT_TRUE(PackageBuilder::WriteFile(files.root + "/base/refworld_fetm.pc",
                                          PackageBuilder(16)
                                              .Add(qkNameHash("refworld.fetm"), "DATA", b.Binary())
                                              .Add(RefDataHash("SectorValues", kLayout), "REFD", values.bytes)
                                              .Build()));
    Write("refworld_refm", qkNameHash("refs"), {1, 2, 3, 4});
    Write("refworld", qkNameHash("geometry"), {5, 6, 7, 8});
    world = std::make_unique<CFMode_World>();
    snprintf(world->worldName, sizeof world->worldName, "refworld");
    world->loadBudgetMs = 0.0f;
    world->worldFlags |= WORLD_NOT_RENDERED;
    world->Activate(0);
    for (int i = 0; i < 400 && world->loadState != 4 && world->loadState != 2; ++i)
        Frame();
    ASSERT_EQ(world->loadState, 4);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(live["refworld_fetm"], 1);
    // The record stays registered in the package's memory.
    const QkResourceRecord* record = qkFindResource(RefDataHash("SectorValues", kLayout), kReflectionDataType, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->type, kReflectionDataType);

    world->OnRemoved(0);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(LivePackages(), std::vector<std::string>{});
    EXPECT_EQ(HeldEntries(), std::vector<std::string>{});
    world.reset();
    ResetReflectionDataHandlers();
    SetReflectionReleaseListener(nullptr);
    ResetWorldSystemHooks();
}

} // namespace
