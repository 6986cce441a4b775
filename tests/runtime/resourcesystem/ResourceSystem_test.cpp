// Resource layer start-up: the handler made by class name, a package from a search path reaching the modes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/CFMode.h"
#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkThread.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "runtime/resourcesystem/ResourceSystem.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/StereoscopyMaterials.h"
#include "support/PackageBuilder.h"
#include "support/ScratchFileSystem.h"

namespace fs = std::filesystem;

namespace
{
// A mode that appends each package event it receives to a caller-owned vector. It checks that the
// block's eventText is the event number written in decimal.
struct RecordingMode : CFMode
{
    explicit RecordingMode(std::vector<int>* log) : CFMode("RecordingMode"), m_log(log) {}
    void OnPackageEvent(int32_t event, const PackageEventBlock& block) override
    {
        m_log->push_back(event);
        EXPECT_EQ(std::to_string(event), block.eventText);
    }
    std::vector<int>* m_log;
};

std::mutex g_lock;
std::condition_variable g_cv;
// Registered as a file-event client for "PAKLOADED". It only notifies g_cv under g_lock; the wait
// below re-checks its predicate first, so a notify that comes before the wait is not lost.
void Wake(const char*, const char*, const QkFileCompletion&, void*)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_cv.notify_all();
}
} // namespace

// The handler's factory is found by qkNameHash of its class name. A second
// CreatePackageHandlerByName returns the existing instance, and shutdown clears that instance.
TEST(ResourceSystem, HandlerIsMadeByTheNameHashOfItsClass)
{
    CreateRefCountedFactoryTable(8);
    RegisterResourceSystemClasses();
    ASSERT_NE(FindRefCountedFactory(qkNameHash("CFPackageHandler")), nullptr);
    ASSERT_EQ(ResourceSystemStartup(), 1);
    CFPackageHandler* h = CreatePackageHandlerByName();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CFPackageHandler::Instance(), h);
    EXPECT_EQ(h->NameHash(), qkNameHash("CFPackageHandler"));
    EXPECT_EQ(h->Capacity(), 64); // "maxpackages" default
    EXPECT_EQ(CreatePackageHandlerByName(), h);
    ResourceSystemShutdown();
    EXPECT_EQ(CFPackageHandler::Instance(), nullptr);
    DestroyFactoryTables();
}

// A package file is written under a scratch root and root/data is added as a search path. The load
// of "Worlds\\First" for a world-flagged stacked mode is then expected to reach the loaded state.
TEST(ResourceSystem, PackageFromASearchPathReachesTheModes)
{
    ScratchFileSystem files;
    ASSERT_TRUE(files.Create("rsys"));
    const std::string root = files.root;
    fs::create_directories(root + "/data/worlds");
    ASSERT_TRUE(PackageBuilder::WriteFile(
        root + "/data/worlds/first.pc", PackageBuilder(16).Add(qkNameHash("w"), "STAB", {1, 2, 3}).Build()));
    ASSERT_EQ(qkAddSearchPath((root + "/data").c_str()), 1);
    ASSERT_TRUE(files.Open());
    CreateRefCountedFactoryTable(8);
    RegisterResourceSystemClasses();
    ASSERT_EQ(ResourceSystemStartup(), 1);
    CFPackageHandler* h = CreatePackageHandlerByName();
    ASSERT_NE(h, nullptr);
    {
        ModeStack stack(8, 8, 0);
        std::vector<int> events;
        auto* mode = new RecordingMode(&events);
        mode->flags |= MODE_FLAG_WORLD;
        ASSERT_TRUE(stack.Push(nullptr, mode, 1, 0));
        ConnectPackageHandlerToModeStack(&stack);
        LogPackageEvents(true);
        PackageEntry* e = h->LoadPackage("Worlds\\First", 2, mode);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->owningMode, mode); // a stacked mode with the world flag
        qkAddFileEventClient("PAKLOADED", Wake, nullptr);
        // Up to ten frames. Each Update advances the load. While a load is in flight, the test
        // waits for Wake until a status is queued.
        for (int frame = 0; frame < 10 && e->state != PKG_STATE_LOADED; ++frame)
        {
            h->Update();
            std::unique_lock<std::mutex> lock(g_lock); // a guard against hangs, not a timing check
            if (h->CurrentLoad())
            {
                ASSERT_TRUE(g_cv.wait_for(lock, std::chrono::seconds(20),
                                          [&] { return h->QueuedStatusCount() > 0; }));
            }
        }
        qkRemoveFileEventClient("PAKLOADED", Wake, nullptr);
        EXPECT_EQ(e->state, PKG_STATE_LOADED);
        // During the load the mode heard events 0 and 1, in that order.
        EXPECT_EQ(events, std::vector<int>({0, 1}));
        // Releasing the owner, then one Update, returns the entry to idle and sends 4, 5 and 11 to
        // the mode.
        h->ReleaseOwner(mode);
        h->Update();
        EXPECT_EQ(e->state, PKG_STATE_IDLE);
        EXPECT_EQ(events, std::vector<int>({0, 1, 4, 5, 11}));
        // Disconnected before the stack leaves scope, so the handler keeps no pointer to it.
        ConnectPackageHandlerToModeStack(nullptr);
    }
    ResourceSystemShutdown();
    DestroyFactoryTables();
    files.Close();
}

TEST(ResourceSystem, PackageOptionsAreRequestedAtTopPriority)
{
    ConfigStore::Create();
    ConfigStore::AddItem("package=worlds/alpha");
    ConfigStore::AddItem("package=../outside");
    ConfigStore::AddItem("package=beta");
    ASSERT_EQ(ResourceSystemStartup(), 1);
    CFPackageHandler* h = CFPackageHandler::Create();
    ASSERT_EQ(h->Init(), 1);
    // Each of the three options is requested at priority 4, and the first request of each has no
    // owning mode.
    EXPECT_EQ(RequestPackagesFromOptions(), 3); // the user's names are taken as given
    for (const char* name : {"worlds/alpha", "../outside", "beta"})
    {
        PackageEntry* e = h->GetPackage(name, false, true);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->priority, 4);
        EXPECT_EQ(e->requests[0].owner, nullptr);
    }
    ResourceSystemShutdown();
    ConfigStore::Destroy();
}

// With stereoscopySupport set, the materials follow the display's preset. Preset 2 turns them on
// and registers the shared special-clear material of type 16; preset 0 turns them off.
TEST(ResourceSystem, StereoscopyMaterialsFollowTheDisplaysPresets)
{
    ConfigStore::Create();
    ConfigStore::SetInt("stereoscopySupport", 1, true);
    ASSERT_EQ(ResourceSystemStartup(), 1);
    StereoscopyMaterials* materials = GetStereoscopyMaterials();
    ASSERT_NE(materials, nullptr);
    DisplayManager display;
    EXPECT_FALSE(materials->On());
    display.SetStereoscopyPreset(2);
    ASSERT_TRUE(materials->On());
    EXPECT_EQ(materials->m_plain->m_nameHash, qkNameHash("mat_stock_stereoscopy"));
    EXPECT_NE(ResourceManager::Instance()->Find(qkNameHash("mat_stock_specialclear"), 16, RES_NO_PACKAGE,
                                                RES_FIND_SHARED_ONLY),
              nullptr);
    EXPECT_FALSE(materials->SpecialClear()); // no data for it here
    display.SetStereoscopyPreset(0);
    EXPECT_FALSE(materials->On());
    display.SetStereoscopyPreset(3);
    ResourceSystemShutdown(); // released while still on
    // Shutdown also clears the accessor, so no stale pointer is handed out afterwards.
    EXPECT_EQ(GetStereoscopyMaterials(), nullptr);
    ConfigStore::Destroy();
}
