// Script records run as a script behaviour runs them: Init after the text, Update each frame, reloads,
// live text across doors sharing one class table, callbacks.
#include "LuaTestSupport.h"
#include "scripting/lua/BehaviourLua.h"

#include "app/managers/DisplayManager.h"
#include "kernel/services/qkResourceTable.h"
#include "scripting/lua/LuaScriptRecord.h"
#include "scripting/lua/LuaScriptRunner.h"

#include <string>

namespace
{
// Init copies textRan, which is set by the line between the two function definitions, so
// initAfterText is true only if the whole text ran before Init was called; inits and updates count
// calls starting from nil.
const char kRunnerDoor[] = "function Door:Init() inits = (inits or 0) + 1 initAfterText = textRan end\n"
                     "textRan = true\n"
                     "function Door:Update(dt) updates = (updates or 0) + 1 lastDt = dt end\n";

// Records made by MakeLuaScriptRecord are released with qkFree when each test's pointer goes out
// of scope.
struct RunnerRecordDeleter
{
    void operator()(QkResourceRecord* record) const { qkFree(record); }
};
using RunnerRecordPtr = std::unique_ptr<QkResourceRecord, RunnerRecordDeleter>;

RunnerRecordPtr RunnerRecord(const char* name, const char* text)
{
    // The length given counts the terminating null, strlen + 1.
    return RunnerRecordPtr(MakeLuaScriptRecord(name, text, uint32_t(std::strlen(text) + 1)));
}

class LuaRunnerTest : public ::testing::Test
{
  protected:
    // The first Update, and the first after RestartWaitClock, report a dt equal to this one frame.
    void SetUp() override { FrameDeltaTime = 1.0f / 60.0f; }
    // Every instance is made on the fixture's owner, so all instances within one test share that
    // owner's state. The behaviour, when given, goes into the instance's action context.
    LuaInstancePtr Instance(CFBehaviour* behaviour = nullptr)
    {
        LuaInstancePtr instance(CreateLuaScriptInstance(&owner, nullptr, ""));
        instance->actionContext.behaviour = behaviour;
        return instance;
    }
    // As a fixture member it outlives the instances, which are locals of the test body and are
    // destroyed first.
    AppGlobals owner;
};
} // namespace

TEST_F(LuaRunnerTest, InitRunsRightAfterTheTextThenUpdateEachFrame)
{
    LuaInstancePtr instance = Instance();
    LuaScriptRunner door;
    door.Attach(instance.get());
    RunnerRecordPtr record = RunnerRecord("Door", kRunnerDoor);
    EXPECT_EQ(LuaScriptName(record.get()), std::string("Door"));
    // LoadScript runs the text and then Init at once: inits is 1 and Update has not run yet.
    EXPECT_EQ(door.LoadScript(record.get()), 1);
    EXPECT_EQ(GlobalNumber(instance.get(), "inits"), 1);
    EXPECT_EQ(GlobalNumber(instance.get(), "updates"), 0);
    lua_State* state = instance->Machine()->state;
    lua_getglobal(state, "initAfterText");
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_pop(state, 1);

    // Three sixtieths later the reported dt is 3 / 60 = 0.05 s.
    float clock = 600.0f; // sixtieths of a second
    // This is the first Update, with no earlier clock to measure from, so dt is one frame.
    door.Update(clock);
    EXPECT_EQ(GlobalNumber(instance.get(), "lastDt"), 1.0f / 60.0f);
    clock += 3.0f;
    door.Update(clock);
    EXPECT_NEAR(GlobalNumber(instance.get(), "lastDt"), 0.05, 1e-6);
    EXPECT_EQ(GlobalNumber(instance.get(), "updates"), 2);
    EXPECT_EQ(GlobalNumber(instance.get(), "inits"), 1);

    // After RestartWaitClock the 3600-sixtieth gap is not passed on as dt, which falls back to one
    // frame.
    door.RestartWaitClock(); // disabled for a minute, then enabled
    clock += 3600.0f;
    door.Update(clock);
    EXPECT_EQ(GlobalNumber(instance.get(), "lastDt"), 1.0f / 60.0f);
}

TEST_F(LuaRunnerTest, ReloadKeepsTheFunctionsAndRefreshesTheText)
{
    LuaInstancePtr instance = Instance();
    LuaScriptRunner door;
    door.Attach(instance.get());
    RunnerRecordPtr first = RunnerRecord("Door", kRunnerDoor);
    door.LoadScript(first.get());
    // Unloading clears the instance's source and class name but keeps the class table's functions.
    door.OnScriptUnloading();
    EXPECT_EQ(instance->source, nullptr);
    EXPECT_EQ(instance->className, nullptr);
    // This text raises an error if it runs. The reload still returns 1 and only takes the new text
    // as source, so the next Update calls the Update defined by the first text.
    RunnerRecordPtr second = RunnerRecord("Door", "error('must not run again')");
    EXPECT_EQ(door.OnScriptLoaded(second.get()), 1);
    EXPECT_EQ(std::string(instance->className), "Door");
    EXPECT_EQ(instance->source, LuaScriptText(second.get(), nullptr));
    door.Update(10.0f);
    EXPECT_EQ(GlobalNumber(instance.get(), "updates"), 1);
}

TEST_F(LuaRunnerTest, LiveTextReplacesTheFunctionsOfEveryDoorUnderItsOwnSelf)
{
    // Behaviours without instances of their own: the test's instances stand in for theirs.
    tarsktech::lua::BehaviourLua behaviours[3] = {tarsktech::lua::BehaviourLua(nullptr),
                                                  tarsktech::lua::BehaviourLua(nullptr),
                                                  tarsktech::lua::BehaviourLua(nullptr)};
    LuaInstancePtr instances[3] = {Instance(&behaviours[0]), Instance(&behaviours[1]),
                                   Instance(&behaviours[2])};
    LuaScriptRunner doors[3];
    // Each load runs the text, which keeps nextId once it is set, and then Init, which hands out
    // the next id. The three doors get ids 1, 2 and 3, so every door clicking once sums to 6.
    RunnerRecordPtr record = RunnerRecord("Door", "function Door:Init() self.id = nextId nextId = nextId + 1 end\n"
                                      "nextId = nextId or 1\n");
    for (int i = 0; i < 3; ++i)
    {
        doors[i].Attach(instances[i].get());
        ASSERT_EQ(doors[i].LoadScript(record.get()), 1);
    }
    // Live text on the first reaches the shared class table; each door runs it under its own self.
    ASSERT_EQ(doors[0].SetScriptText("function Door:OnClick() clicked = (clicked or 0) + self.id end", 0), 1);
    for (int i = 0; i < 3; ++i)
    {
        // The function lands in the one class table the three doors share.
        EXPECT_TRUE(instances[i]->HasFunction("OnClick"));
        EXPECT_EQ(doors[i].CallCallback(0), 1);
    }
    EXPECT_EQ(GlobalNumber(instances[0].get(), "clicked"), 1 + 2 + 3);
    EXPECT_NE(doors[0].callbackFlags & LUA_CALLBACK_ON_CLICK, 0u);
    EXPECT_EQ(doors[1].callbackFlags & LUA_CALLBACK_ON_CLICK, 0u); // learnt when its own text loads
}

TEST_F(LuaRunnerTest, ResetRerunsInitUnlessTheScriptIsSuspended)
{
    LuaInstancePtr instance = Instance();
    LuaScriptRunner door;
    door.Attach(instance.get());
    RunnerRecordPtr record = RunnerRecord("Door", "function Door:Init() inits = (inits or 0) + 1 end\n"
                                      "function Door:Update(dt) if wait then coroutine.yield() end end\n");
    door.LoadScript(record.get());
    // The reset is picked up by the next Update, which runs Init a second time.
    instance->RequestReset();
    door.Update(60.0f);
    EXPECT_EQ(GlobalNumber(instance.get(), "inits"), 2);

    lua_State* state = instance->Machine()->state;
    // With wait set, Update yields and leaves the script suspended.
    lua_pushboolean(state, 1);
    lua_setglobal(state, "wait");
    door.Update(61.0f);
    ASSERT_EQ(instance->runState, LUA_RUN_SUSPENDED);
    // A suspended script is not reset: the state has no INIT_DONE bit and Init stays at two runs.
    EXPECT_EQ(LuaScriptRunner::ResetScript(instance.get(), &door), LUA_RUN_SUSPENDED);
    EXPECT_EQ(door.state & LUA_SCRIPT_INIT_DONE, 0);
    EXPECT_EQ(GlobalNumber(instance.get(), "inits"), 2);
}
