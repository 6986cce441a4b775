// Script behaviours on the world clock: Init after the text, Update with the elapsed time, a restart
// after being disabled, live text across the doors of one script, clones of code-made scripts,
// resource events, the class registration and the script holder of a world file.
#include "LuaTestSupport.h"

#include "app/managers/DisplayManager.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"
#include "runtime/resourcesystem/CFCustomResource.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "scripting/lua/BehaviourLua.h"
#include "scripting/lua/LuaModule.h"
#include "scripting/lua/LuaScriptRecord.h"
#include "world/CFMode_World.h"
#include "world/TokenStream.h"

#include <memory>
#include <string>

using tarsktech::lua::BehaviourLua;

namespace
{
const char kDoor[] = "function Door:Init() inits = (inits or 0) + 1 end\n"
                     "function Door:Update(dt) updates = (updates or 0) + 1 lastDt = dt end\n";

struct RecordDeleter
{
    void operator()(QkResourceRecord* record) const { qkFree(record); }
};
using RecordPtr = std::unique_ptr<QkResourceRecord, RecordDeleter>;

RecordPtr Record(const char* name, const char* text)
{
    return RecordPtr(MakeLuaScriptRecord(name, text, uint32_t(std::strlen(text))));
}

double Global(BehaviourLua* behaviour, const char* name)
{
    return GlobalNumber(behaviour->GetScriptInstance(), name);
}

class BehaviourLuaTest : public ::testing::Test
{
  protected:
    void SetUp() override { FrameDeltaTime = 1.0f / 60.0f; }
    std::unique_ptr<BehaviourLua> Door(uint32_t scriptHash, CFMode_World* in = nullptr)
    {
        auto door = std::make_unique<BehaviourLua>(nullptr);
        door->scriptHash = scriptHash;
        door->InitialiseStage(in ? in : &world, 0);
        return door;
    }
    CFMode_World world;
};
} // namespace

TEST_F(BehaviourLuaTest, InitAfterTheTextThenUpdateOnTheWorldClock)
{
    std::unique_ptr<BehaviourLua> door = Door(0);
    ASSERT_NE(door->GetScriptInstance(), nullptr);
    EXPECT_EQ(door->kind, BK_LUA);
    EXPECT_TRUE(door->IsA(qkNameHash("tarsktech::scripting::BehaviourScript")));
    EXPECT_TRUE(door->IsA(qkNameHash("CFBehaviour")));
    EXPECT_NE(door->phaseFlags & PHASE_UPDATE, 0);

    door->ScriptUpdate(); // before the text arrives: nothing to call, and Init is not used up
    RecordPtr record = Record("Door", kDoor);
    ASSERT_EQ(door->runner.OnScriptLoaded(record.get()), 1);
    EXPECT_EQ(Global(door.get(), "inits"), 1);
    EXPECT_EQ(Global(door.get(), "updates"), 0);

    world.clock = 600.0f;
    door->ScriptUpdate();
    EXPECT_FLOAT_EQ(float(Global(door.get(), "lastDt")), 1.0f / 60.0f);
    world.clock += 6.0f;
    door->ScriptUpdate();
    EXPECT_NEAR(Global(door.get(), "lastDt"), 0.1, 1e-5);

    // Disabled for a minute: the next Update gets one frame's step, not the minute.
    door->OnEnabledChanged(0);
    world.clock += 3600.0f;
    door->OnEnabledChanged(1);
    door->ScriptUpdate();
    EXPECT_FLOAT_EQ(float(Global(door.get(), "lastDt")), 1.0f / 60.0f);
    door->SetDormant(1);
    world.clock += 600.0f;
    door->ScriptUpdate();
    EXPECT_FLOAT_EQ(float(Global(door.get(), "lastDt")), 1.0f / 60.0f);
    EXPECT_EQ(Global(door.get(), "updates"), 4);
    EXPECT_EQ(Global(door.get(), "inits"), 1);

    door->Reset(); // Init again at the next call
    world.clock += 1.0f;
    door->ScriptUpdate();
    EXPECT_EQ(Global(door.get(), "inits"), 2);
}

TEST_F(BehaviourLuaTest, LiveTextWithAllReachesEveryDoorOfTheScriptInItsWorld)
{
    const uint32_t doorHash = qkNameHash("door.lua");
    CFMode_World other;
    std::unique_ptr<BehaviourLua> doors[3] = {Door(doorHash), Door(doorHash), Door(doorHash)};
    std::unique_ptr<BehaviourLua> window = Door(qkNameHash("window.lua"));
    std::unique_ptr<BehaviourLua> elsewhere = Door(doorHash, &other);
    RecordPtr record = Record("Door", "function Door:Init() self.id = nextId nextId = nextId + 1 end\n"
                                      "nextId = nextId or 1\n");
    for (auto& door : doors)
        ASSERT_EQ(door->runner.OnScriptLoaded(record.get()), 1);
    RecordPtr windowRecord = Record("Window", "function Window:Init() end\n");
    ASSERT_EQ(window->runner.OnScriptLoaded(windowRecord.get()), 1);
    ASSERT_EQ(elsewhere->runner.OnScriptLoaded(record.get()), 1);

    ASSERT_EQ(doors[1]->SetScriptText("function Door:OnClick() clicked = (clicked or 0) + self.id end", 0, true),
              1);
    for (auto& door : doors)
    {
        EXPECT_NE(door->runner.callbackFlags & LUA_CALLBACK_ON_CLICK, 0u);
        door->CallCallback(0);
    }
    EXPECT_EQ(Global(doors[0].get(), "clicked"), 1 + 2 + 3); // each under its own self
    EXPECT_EQ(window->runner.callbackFlags & LUA_CALLBACK_ON_CLICK, 0u);
    EXPECT_EQ(elsewhere->runner.callbackFlags & LUA_CALLBACK_ON_CLICK, 0u); // another world's state
    EXPECT_NE(elsewhere->GetScriptInstance()->Machine(), doors[0]->GetScriptInstance()->Machine());
    EXPECT_EQ(doors[0]->GetScriptInstance()->Machine(), window->GetScriptInstance()->Machine());
    EXPECT_EQ(doors[0]->GetScriptInstance()->Machine()->refCount, 4);
}

TEST_F(BehaviourLuaTest, CloneOfACodeMadeScriptRunsItsText)
{
    std::unique_ptr<BehaviourLua> door = Door(0);
    const char text[] = "copies = (copies or 0) + 1";
    ASSERT_EQ(door->RunText(text, 0), 1);
    door->GetScriptInstance()->SetScriptSource(nullptr, text);
    EXPECT_EQ(Global(door.get(), "copies"), 1);

    BehaviourLua clone(nullptr);
    door->CopyTo(&clone, nullptr, nullptr, nullptr);
    ASSERT_NE(clone.GetScriptInstance(), nullptr);
    EXPECT_EQ(Global(door.get(), "copies"), 2);

    std::unique_ptr<BehaviourLua> fromResource = Door(qkNameHash("door.lua"));
    fromResource->GetScriptInstance()->SetScriptSource("Door", text);
    BehaviourLua resourceClone(nullptr);
    fromResource->CopyTo(&resourceClone, nullptr, nullptr, nullptr);
    EXPECT_EQ(resourceClone.scriptHash, qkNameHash("door.lua"));
    EXPECT_EQ(resourceClone.GetScriptInstance(), nullptr); // its resource brings the text
    EXPECT_EQ(Global(door.get(), "copies"), 2);
}

TEST_F(BehaviourLuaTest, ResourceEventsAndShutDown)
{
    const uint32_t doorHash = qkNameHash("door.lua");
    std::unique_ptr<BehaviourLua> door = Door(doorHash);
    ASSERT_NE(door->scriptResource, nullptr);
    EXPECT_EQ(door->scriptResource->m_type, kLuaScriptType);
    EXPECT_EQ(door->scriptResource->m_nameHash, doorHash);
    EXPECT_NE(door->scriptResource->m_flags & RESF_VARIANT, 0u);

    RecordPtr record = Record("Door", kDoor);
    door->runner.OnScriptLoaded(record.get());
    // Unloading forgets the text and marks the reload; a load end of a resource without data is ignored.
    EXPECT_EQ(BehaviourLua::OnScriptResourceEvent(RES_EVENT_UNLOADING, door->scriptResource, nullptr, door.get()), 0);
    EXPECT_EQ(door->GetScriptInstance()->source, nullptr);
    EXPECT_NE(door->runner.state & LUA_SCRIPT_RELOADING, 0);
    EXPECT_EQ(BehaviourLua::OnScriptResourceEvent(RES_EVENT_LOAD_END, door->scriptResource, nullptr, door.get()), 0);
    EXPECT_EQ(BehaviourLua::OnScriptResourceEvent(RES_EVENT_DEP_LOADED, door->scriptResource, door->scriptResource,
                                                  door.get()),
              0);

    door->ShutdownStage(0);
    EXPECT_EQ(door->GetScriptInstance(), nullptr);
    door->ScriptUpdate(); // no instance: nothing
    door->RunPendingAction();
    door->CallCallback(0);
    EXPECT_EQ(door->SetScriptText("x = 1", 0, false), 0);
}

TEST_F(BehaviourLuaTest, ModuleRegistersTheBehaviourClass)
{
    InitWorldSystem();
    RegisterLuaModule();
    ASSERT_NE(FindBehaviourClass(qkNameHash(tarsktech::lua::kBehaviourLuaClass)), nullptr);
    CFBehaviour* made = CreateBehaviour(BehaviourLua::ClassNameHash(), nullptr, "Unknown", nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, BK_LUA);
    EXPECT_TRUE(made->IsA(BehaviourLua::ClassNameHash()));
    delete made;
    UnregisterLuaModuleHandlers();
    ShutdownWorldSystem();
}

TEST_F(BehaviourLuaTest, ScriptHolderReadsKindPresenceAndTheScriptResource)
{
    struct Case
    {
        const char* text;
        int32_t result;
        bool lua;
        uint32_t hash;
    };
    const Case cases[] = {
        {"1 1 0x1234abcd", 1, true, 0x1234abcd},
        {"1 0", 1, false, 0},
        {"-1 0", -1, false, 0},
        {"0 1 0", 0, false, 0},
        {"3 1", 2, false, 0},
    };
    for (const Case& c : cases)
    {
        TokenStream stream(nullptr, c.text, std::strlen(c.text), 0);
        ScriptHolder holder;
        EXPECT_EQ(holder.Create(&stream, nullptr, nullptr), c.result) << c.text;
        EXPECT_EQ(holder.GetLuaScript() != nullptr, c.lua) << c.text;
        EXPECT_EQ(holder.GetNativeScript(), nullptr) << c.text;
        if (c.lua)
            EXPECT_EQ(static_cast<BehaviourLua*>(holder.GetLuaScript())->scriptHash, c.hash);
    }

    ScriptHolder holder;
    holder.SetLua(new BehaviourLua(nullptr), true);
    CFBehaviour* taken = holder.Take();
    EXPECT_EQ(holder.GetLuaScript(), nullptr);
    holder.SetNative(taken, true);
    EXPECT_EQ(holder.GetNativeScript(), taken);
    holder.SetKind(-1, true); // destroys it
    EXPECT_EQ(holder.script, nullptr);
}

TEST_F(BehaviourLuaTest, DoorsOfOneScriptShareItsResourceAndListenForItsLoads)
{
    ASSERT_NE(ResourceManager::CreateWith(64, 8), nullptr);
    const uint32_t doorHash = qkNameHash("door.lua");
    {
        std::unique_ptr<BehaviourLua> first = Door(doorHash);
        std::unique_ptr<BehaviourLua> second = Door(doorHash);
        first->Activate(&world, nullptr, nullptr);
        second->Activate(&world, nullptr, nullptr);
        ASSERT_NE(first->scriptResource, nullptr);
        EXPECT_EQ(first->scriptResource, second->scriptResource);
        EXPECT_EQ(first->scriptResource->m_refs, 2);
        ASSERT_NE(first->loadCallback, nullptr);
        ASSERT_NE(second->loadCallback, nullptr);
        EXPECT_EQ(second->loadCallback->user, second.get());
        first.reset(); // its callback and reference go; the other door keeps the resource
        EXPECT_EQ(second->scriptResource->m_refs, 1);
        EXPECT_EQ(second->scriptResource->m_callbacks, second->loadCallback);
    }
    ResourceManager::Destroy();
}
