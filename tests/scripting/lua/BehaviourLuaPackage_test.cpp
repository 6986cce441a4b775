// A script behaviour whose LuaScript resource arrives with a package: the text runs and Init follows
// when the package has loaded; unloading forgets the text and keeps the script's functions.
#include "LuaTestSupport.h"

#include "app/managers/DisplayManager.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkThread.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/CFResource.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "scripting/lua/BehaviourLua.h"
#include "scripting/lua/LuaModule.h"
#include "scripting/lua/LuaScriptRecord.h"
#include "support/PackageBuilder.h"
#include "support/ScratchFileSystem.h"
#include "world/CFMode_World.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

using tarsktech::lua::BehaviourLua;

namespace
{
namespace fs = std::filesystem;

// A LuaScript record with its text behind it, named by the package's dictionary.
std::vector<uint8_t> ScriptEntry(const std::string& text)
{
    // A LuaScript record of kLuaScriptRecordBytes zero bytes with the type at byte 6. The text
    // follows the record with a trailing zero. Its offset is the record size, and its length
    // counts that zero, so "a" gets length 2.
    std::vector<uint8_t> bytes(kLuaScriptRecordBytes, 0);
    bytes[6] = kLuaScriptType;
    uint32_t at = uint32_t(bytes.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    PackageBuilder::PatchU32(bytes, kLuaScriptTextAt, at);
    PackageBuilder::PatchU32(bytes, kLuaScriptLengthAt, uint32_t(text.size() + 1));
    return bytes;
}

class BehaviourLuaPackageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        FrameDeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(m_files.Start("luapkg"));
        m_root = m_files.root;
        qkSetLanguage(1);
        RegisterLuaModule();
        ResWarehouse::Create(32, 1);
        ResourceManager::CreateWith(64, 64);
        m_handler = CFPackageHandler::Create();
        ASSERT_EQ(m_handler->Init(), 1);
        // The file-event client lets Frame wake when "PAKLOADED" fires.
        qkAddFileEventClient("PAKLOADED", OnFileEvent, this);
    }
    void TearDown() override
    {
        // Packages are unloaded before the handler goes, and the managers are destroyed after it.
        m_handler->UnloadAll();
        CFPackageHandler::Destroy();
        qkRemoveFileEventClient("PAKLOADED", OnFileEvent, this);
        ResourceManager::Destroy();
        ResWarehouse::Destroy();
        UnregisterLuaModuleHandlers();
        m_files.Close();
    }
    static void OnFileEvent(const char*, const char*, const QkFileCompletion&, void* user)
    {
        auto* self = static_cast<BehaviourLuaPackageTest*>(user);
        // Taking the lock before notifying means a notification cannot fall between the waiter's
        // check of its predicate and its sleep.
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_cv.notify_all();
    }
    // One frame; a load in flight is waited for (a guard against hangs, not a timing check).
    void Frame()
    {
        m_handler->Update();
        PackageEntry* current = m_handler->CurrentLoad();
        // A wait happens only while a load is reading or being fixed up. It ends once the handler
        // has a queued status, or the assert fails after 20 seconds.
        if (current && (current->state == PKG_STATE_LOADING || current->state == PKG_STATE_FIXUP))
        {
            std::unique_lock<std::mutex> lock(m_lock);
            ASSERT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(20),
                                      [&] { return m_handler->QueuedStatusCount() > 0; }));
        }
    }

    ScratchFileSystem m_files;
    std::string m_root;
    CFPackageHandler* m_handler = nullptr;
    std::mutex m_lock;
    std::condition_variable m_cv;
};
} // namespace

TEST_F(BehaviourLuaPackageTest, DoorRunsItsTextThenInitWhenItsPackageLoads)
{
    const uint32_t doorHash = qkNameHash("door");
    const std::string text = "textRan = true\n"
                             "function Door:Init() inits = (inits or 0) + 1 initAfterText = textRan end\n"
                             "function Door:Update(dt) updates = (updates or 0) + 1 end\n";
    // The package holds the script under "door" plus a dictionary naming that hash "Door", which
    // is the class table name the instance reports.
    ASSERT_TRUE(PackageBuilder::WriteFile(m_root + "/base/doors.pc",
                                          PackageBuilder(16)
                                              .Add(doorHash, "LUAS", ScriptEntry(text))
                                              .Add(qkNameHash("names"), "DICT",
                                                   PackageBuilder::Dictionary({{doorHash, "Door"}}))
                                              .Build()));
    CFMode_World world;
    auto door = std::make_unique<BehaviourLua>(nullptr);
    door->scriptHash = doorHash;
    door->InitialiseStage(&world, 0);
    // Activation with RES_NO_PACKAGE in both arguments leaves a load callback waiting for the
    // script resource.
    door->Activate(&world, reinterpret_cast<void*>(uintptr_t(RES_NO_PACKAGE)),
                   reinterpret_cast<void*>(uintptr_t(RES_NO_PACKAGE)));
    ASSERT_NE(door->loadCallback, nullptr);
    world.clock = 60.0f;
    door->ScriptUpdate(); // nothing loaded yet
    EXPECT_EQ(GlobalNumber(door->GetScriptInstance(), "inits"), 0);

    PackageEntry* package = m_handler->LoadPackage("doors", 2);
    ASSERT_NE(package, nullptr);
    // Frames run until the package reports loaded, at most four of them.
    for (int i = 0; i < 4 && package->state != PKG_STATE_LOADED; ++i)
        Frame();
    ASSERT_EQ(package->state, PKG_STATE_LOADED);
    ASSERT_TRUE(door->scriptResource->Loaded());
    LuaScriptInstance* instance = door->GetScriptInstance();
    EXPECT_STREQ(instance->GetClassTableName(), "Door");
    // Init ran once, after the text, as initAfterText shows.
    EXPECT_EQ(GlobalNumber(instance, "inits"), 1);
    lua_State* state = instance->Machine()->state;
    lua_getglobal(state, "initAfterText");
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_pop(state, 1);
    // The clock is moved on before the update, and the update is counted once.
    world.clock += 1.0f;
    door->ScriptUpdate();
    EXPECT_EQ(GlobalNumber(instance, "updates"), 1);

    // Unloaded: the text goes, the functions stay; the next load only refreshes the text.
    m_handler->SetRequest(package, 0, nullptr, 0);
    Frame();
    EXPECT_FALSE(door->scriptResource->Loaded());
    EXPECT_EQ(instance->source, nullptr);
    EXPECT_NE(door->runner.state & LUA_SCRIPT_RELOADING, 0);
    door.reset();
}
