// Script instances on a stepped clock: yields, waits, errors and their reports, resets, deferred text.
#include "LuaTestSupport.h"

#include "scripting/lua/BehaviourLua.h"

#include "app/managers/DisplayManager.h"
#include "display/qdDisplay.h"

#include <string>

namespace
{
// One frame at 60 Hz; SetUp sets FrameDeltaTime from it, so a first call's dt compares equal to
// float(kFrame).
constexpr double kFrame = 1.0 / 60.0;

class LuaInstanceTest : public ::testing::Test
{
  protected:
    void SetUp() override { FrameDeltaTime = float(kFrame); }
    AppGlobals owner;
    // Error reports are written into this buffer once SetOutputBuffer points the instance at it.
    char output[512] = {};
};

// Update yields once, and the value it is resumed with becomes given.
const char kYielding[] = "function Door:Init() inits = (inits or 0) + 1 end\n"
                         "function Door:Update(dt)\n"
                         "  stage = 1\n"
                         "  local given = coroutine.yield()\n"
                         "  stage = 2\n"
                         "  resumedWith = given\n"
                         "end\n";

// Update returns 0.5, a wait before its next call.
const char kWaiting[] = "function Door:Update(dt)\n"
                        "  calls = (calls or 0) + 1\n"
                        "  lastDt = dt\n"
                        "  return 0.5\n"
                        "end\n";

// An error at line 12 every frame.
const char kFailing[] = "function Door:Update(dt)\n"
                        "  frames = (frames or 0) + 1\n"
                        "\n\n\n\n\n\n\n\n\n"
                        "  error('hinge broke')\n"
                        "end\n";
} // namespace

TEST_F(LuaInstanceTest, YieldedUpdateIsResumedByTheNextUpdate)
{
    LuaInstancePtr door = LoadScript(&owner, "Door", kYielding);
    EXPECT_EQ(GlobalNumber(door.get(), "inits"), 1);
    // The yield leaves the instance suspended with stage 1; StepUpdate still returns 1.
    EXPECT_EQ(StepUpdate(door.get(), 1.0), 1);
    EXPECT_EQ(door->runState, LUA_RUN_SUSPENDED);
    EXPECT_EQ(GlobalNumber(door.get(), "stage"), 1);

    EXPECT_EQ(door->CallFunction("Init", 0), 1); // another function while suspended: ignored
    EXPECT_EQ(GlobalNumber(door.get(), "inits"), 1);

    // A number pushed on the instance's thread and passed as the one argument resumes the yield
    // with 42 instead of starting a new call; the thread's stack is empty afterwards.
    lua_pushnumber(door->Thread(), 42);
    EXPECT_EQ(door->CallFunction("Update", 1), 1);
    EXPECT_EQ(GlobalNumber(door.get(), "stage"), 2);
    EXPECT_EQ(GlobalNumber(door.get(), "resumedWith"), 42);
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
    EXPECT_EQ(lua_gettop(door->Thread()), 0);
}

TEST_F(LuaInstanceTest, ReturnedWaitDelaysTheNextUpdateInWorldTime)
{
    LuaInstancePtr door = LoadScript(&owner, "Door", kWaiting);
    double now = 10.0;
    EXPECT_EQ(StepUpdate(door.get(), now), 1);
    EXPECT_EQ(GlobalNumber(door.get(), "lastDt"), float(kFrame)); // first call: one frame step
    int frames = 0;
    // The 100-frame bound keeps the loop finite if the wait is never met.
    while (GlobalNumber(door.get(), "calls") < 2 && frames < 100)
    {
        now += 0.125;
        ++frames;
        StepUpdate(door.get(), now);
    }
    // Four steps of 0.125 reach 0.5 s, and the call's dt is the 0.5 waited.
    EXPECT_EQ(frames, 4); // 0.5 s of world time
    EXPECT_EQ(GlobalNumber(door.get(), "lastDt"), 0.5);
    // The call at 10.5 begins a new 0.5 wait. At 10.8 only 0.3 has passed, so there is no call. At
    // 11.175, 0.675 has passed, so the third call comes with that dt.
    now += 0.3; // overshoot is counted: the time since the wait began
    StepUpdate(door.get(), now);
    EXPECT_EQ(GlobalNumber(door.get(), "calls"), 2);
    now += 0.375;
    StepUpdate(door.get(), now);
    EXPECT_EQ(GlobalNumber(door.get(), "calls"), 3);
    EXPECT_NEAR(GlobalNumber(door.get(), "lastDt"), 0.675, 1e-12);

    door->flags |= LUA_CTX_RESTART_WAIT; // re-enabled: one frame's step, not the time away
    door->requestedWait = door->remainingWait = 0.0;
    StepUpdate(door.get(), now + 30.0);
    EXPECT_EQ(GlobalNumber(door.get(), "lastDt"), float(kFrame));
}

TEST_F(LuaInstanceTest, ErrorLeavesTheInstanceIdleAndIsReportedEachFrame)
{
    LuaInstancePtr door = LoadScript(&owner, "Door", kFailing);
    door->SetOutputBuffer(output, sizeof output);
    // 0xFFFFFFFF means that no error has been reported yet.
    EXPECT_EQ(door->errorFrame, 0xFFFFFFFFu);
    testing::internal::CaptureStderr();
    EXPECT_EQ(StepUpdate(door.get(), 1.0), 0);
    EXPECT_EQ(door->errorFrame, qdGetFrameCounter()) << "the presented frame of the report";
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
    EXPECT_EQ(lua_gettop(door->Thread()), 0);
    EXPECT_EQ(std::string(output).rfind("ERROR: Lua script on 'Door':(12) ", 0), 0u) << output;
    EXPECT_NE(std::string(output).find("hinge broke\n"), std::string::npos);
    EXPECT_NE(log.find("Lua script on 'Door':(12) "), std::string::npos) << log;

    EXPECT_EQ(StepUpdate(door.get(), 1.0 + kFrame), 0); // a fresh call the next frame
    EXPECT_EQ(GlobalNumber(door.get(), "frames"), 2);
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
}

TEST_F(LuaInstanceTest, ReportFormsAndTheirLimit)
{
    LuaInstancePtr door = LoadScript(&owner, "Door", "");
    door->SetOutputBuffer(output, sizeof output);
    // With no Lua level, the report has a space after the colon and no line number.
    EXPECT_EQ(door->RunText("this is not lua", 0), 0); // a load error: no Lua level on the stack
    EXPECT_EQ(std::string(output).rfind("ERROR: Lua script on 'Door': ", 0), 0u) << output;

    door->SetOutputBuffer(output, sizeof output);
    std::string text = "error(string.rep('x', 400))";
    EXPECT_EQ(door->RunText(text.c_str(), 0), 0);
    // 7 + 199 = 206 characters in the buffer.
    EXPECT_EQ(std::string(output).size(), 7u + 199u); // "ERROR: " and the report cut to 200 bytes
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
    // After the error the instance is idle and runs the next text.
    EXPECT_EQ(door->RunText("afterError = 1", 0), 1);
    EXPECT_EQ(GlobalNumber(door.get(), "afterError"), 1);
}

TEST_F(LuaInstanceTest, ResetScriptRerunsInitAtTheNextCall)
{
    const char text[] = "function Door:Init() inits = (inits or 0) + 1 end\n"
                        "function Door:Update(dt) updates = (updates or 0) + 1 TarskTech.ResetScript() end\n";
    LuaInstancePtr door = LoadScript(&owner, "Door", text);
    // The callback runs Init again when a reset is pending at the next call.
    door->SetResetCallback([](LuaScriptContext* context, void*) -> int
                           { return static_cast<LuaScriptInstance*>(context)->CallFunction("Init", 0); },
                           nullptr);
    EXPECT_EQ(GlobalNumber(door.get(), "inits"), 1);
    StepUpdate(door.get(), 1.0);
    // ResetScript only marks the reset; Init does not run again during this Update.
    EXPECT_NE(door->flags & LUA_CTX_RESET, 0);
    EXPECT_EQ(GlobalNumber(door.get(), "inits"), 1);
    StepUpdate(door.get(), 2.0); // Init again before this Update
    EXPECT_EQ(GlobalNumber(door.get(), "inits"), 2);
    EXPECT_EQ(GlobalNumber(door.get(), "updates"), 2);
}

TEST_F(LuaInstanceTest, TextGivenWhileSuspendedRunsWhenTheCallEnds)
{
    LuaInstancePtr door = LoadScript(&owner, "Door", kYielding);
    StepUpdate(door.get(), 1.0);
    ASSERT_EQ(door->runState, LUA_RUN_SUSPENDED);
    EXPECT_EQ(door->RunText("deferred = 1", 0), 1);
    EXPECT_EQ(door->RunText("deferred = 2", 0), 1); // replaces the first
    // Neither text has run yet: deferred is still unset.
    EXPECT_EQ(GlobalNumber(door.get(), "deferred"), 0);
    // Resume finishes the yielded Update, then runs the one deferred text kept and clears
    // deferredText.
    EXPECT_EQ(door->Resume(), 1);
    EXPECT_EQ(GlobalNumber(door.get(), "deferred"), 2);
    EXPECT_EQ(door->deferredText, nullptr);
}

TEST_F(LuaInstanceTest, MissingClassTableOrFunctionFailsQuietly)
{
    LuaInstancePtr door = LoadScript(&owner, "Door", "function Door:Init() end");
    // Even when the function is missing, the pushed argument is taken off the thread and the call
    // returns 0.
    lua_pushnumber(door->Thread(), 1);
    EXPECT_EQ(door->CallFunction("Update", 1), 0);
    EXPECT_EQ(lua_gettop(door->Thread()), 0);
    EXPECT_FALSE(door->HasFunction("Update"));
    EXPECT_TRUE(door->HasFunction("Init"));
    LuaInstancePtr bare(CreateLuaScriptInstance(&owner, nullptr, ""));
    // An instance with no script source finds no class table, and the call returns 0.
    EXPECT_EQ(bare->CallFunction("Init", 0), 0);
    EXPECT_FALSE(bare->HasFunction("Init"));
}

TEST_F(LuaInstanceTest, BehaviourScriptsGetASelfTableOverTheClassTable)
{
    const char text[] = "Door.colour = 'red'\n"
                        "function Door:Init() self.opened = 0 end\n"
                        "function Door:Update(dt) self.opened = self.opened + 1 seen = self.colour end\n";
    LuaInstancePtr door(CreateLuaScriptInstance(&owner, nullptr, ""));
    tarsktech::lua::BehaviourLua behaviour(nullptr); // no instance of its own until it is initialised
    // SetUpNodeSelf gives the behaviour a self table, kept in the registry under its address, that
    // falls back on the class table; seen = self.colour therefore reads 'red' from Door.
    door->actionContext.behaviour = &behaviour;
    door->SetScriptSource("Door", text);
    door->EnsureClassTable("Door", false);
    door->SetUpNodeSelf();
    ASSERT_EQ(door->RunChunk(text, int(sizeof text), "Door"), 1);
    ASSERT_EQ(door->CallFunction("Init", 0), 1);
    StepUpdate(door.get(), 1.0);
    StepUpdate(door.get(), 1.0 + kFrame); // the second call of a name takes the look-up's short way
    lua_State* state = door->Machine()->state;
    // The node's self table is fetched from the registry, keyed by the behaviour's address as
    // light userdata.
    lua_pushlightuserdata(state, &behaviour);
    lua_rawget(state, LUA_REGISTRYINDEX);
    lua_getfield(state, -1, "opened");
    EXPECT_EQ(lua_tonumber(state, -1), 2);
    lua_getglobal(state, "seen");
    EXPECT_STREQ(lua_tostring(state, -1), "red");
    lua_getglobal(state, "Door");
    lua_getfield(state, -1, "opened");
    EXPECT_TRUE(lua_isnil(state, -1)); // the class table is shared, the self table is the node's
    lua_settop(state, 0);
}

TEST_F(LuaInstanceTest, NestedCallsKeepTheOuterCallResumable)
{
    const char text[] = "function Door:Helper() helped = (helped or 0) + 1 end\n"
                        "function Door:Update(dt)\n"
                        "  callNested()\n"
                        "  runNested()\n"
                        "  coroutine.yield()\n"
                        "  stage = 2\n"
                        "end\n";
    LuaInstancePtr door = LoadScript(&owner, "Door", text);
    // Lambdas passed to lua_register cannot capture, so they reach the instance through this
    // static.
    static LuaScriptInstance* sDoor;
    sDoor = door.get();
    lua_register(door->Machine()->state, "callNested",
                 [](lua_State*) -> int
                 {
                     sDoor->CallFunction("Helper", 0);
                     return 0;
                 });
    lua_register(door->Machine()->state, "runNested",
                 [](lua_State*) -> int
                 {
                     sDoor->RunText("chunkRan = true", 0);
                     return 0;
                 });
    // Inside Update, a CallFunction and a RunText run on the same instance before the yield; the
    // outer call still ends suspended.
    StepUpdate(door.get(), 1.0);
    EXPECT_EQ(GlobalNumber(door.get(), "helped"), 1);
    ASSERT_EQ(door->runState, LUA_RUN_SUSPENDED);
    StepUpdate(door.get(), 1.0 + kFrame); // resumes the yielded Update
    EXPECT_EQ(GlobalNumber(door.get(), "stage"), 2);
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
}

// Calls look their function up anew each time, whatever the script changed since the last call of the
// same name: redefined, removed, inherited, another class, a class table replaced.
TEST_F(LuaInstanceTest, EachCallFindsTheFunctionTheScriptHasNow)
{
    LuaInstancePtr door = LoadScript(&owner, "Door",
                                     "function Door:Update() last = 'update' end\n"
                                     "function Door:Ping() last = 'ping' end\n");
    LuaInstancePtr gate = LoadScript(&owner, "Gate", "function Gate:Update() last = 'gate' end");
    struct Step
    {
        const char* text; // run first (null: none)
        const char* className;
        const char* call;
        int result;
        const char* last; // the global "last" after the call
    };
    const Step steps[] = {
        {nullptr, "Door", "Update", 1, "update"},
        {"last = nil", "Door", "Update", 1, "update"},
        {"function Door:Update() last = 'redefined' end", "Door", "Update", 1, "redefined"},
        {nullptr, "Door", "Ping", 1, "ping"},
        {nullptr, "Door", "Update", 1, "redefined"},
        {nullptr, "Gate", "Update", 1, "gate"},
        {nullptr, "Door", "Update", 1, "redefined"},
        {"Door.Update = nil last = nil", "Door", "Update", 0, nullptr},
        {"setmetatable(Door, {__index = {Update = function() last = 'inherited' end}})", "Door", "Update", 1,
         "inherited"},
        {"last = nil", "Door", "Update", 1, "inherited"},
        {"Door.Update = 5 last = nil", "Door", "Update", 0, nullptr},
        {"Door = nil last = nil", "Door", "Ping", 0, nullptr},
        {"Door = {Ping = function() last = 'new table' end}", "Door", "Ping", 1, "new table"},
    };
    // Each step may run text first. It then points the instance at step.className, calls with one
    // frame's dt, and checks the result, that the thread's stack is empty, and the global last; a
    // null last expects nil.
    for (const Step& step : steps)
    {
        if (step.text)
            ASSERT_EQ(door->RunText(step.text, 0), 1) << step.text;
        // SetScriptSource with empty text switches the class the call looks in, for example Gate
        // for the same instance.
        door->SetScriptSource(step.className, "");
        lua_pushnumber(door->Thread(), kFrame);
        EXPECT_EQ(door->CallFunction(step.call, 1), step.result) << step.className << "." << step.call;
        EXPECT_EQ(lua_gettop(door->Thread()), 0);
        lua_State* state = door->Machine()->state;
        lua_getglobal(state, "last");
        EXPECT_STREQ(lua_tostring(state, -1), step.last) << step.className << "." << step.call;
        lua_pop(state, 1);
    }
}

// The registry keeps a few names for each instance's calls and lets them go when the instance ends.
TEST_F(LuaInstanceTest, EndedInstancesLeaveNoRegistrySlots)
{
    LuaInstancePtr keeper = LoadScript(&owner, "Door", "function Door:Update() end function Door:Init() end");
    lua_State* state = keeper->Machine()->state;
    // lua_objlen on the registry counts its array part, where references are kept.
    auto registrySlots = [state] { return lua_objlen(state, LUA_REGISTRYINDEX); };
    for (int round = 0; round < 2; ++round) // the first round may grow the registry once
    {
        const size_t before = registrySlots();
        // Each of the 40 instances makes two calls and is destroyed at the end of the loop body.
        for (int i = 0; i < 40; ++i)
        {
            LuaInstancePtr door(CreateLuaScriptInstance(&owner, nullptr, ""));
            door->SetScriptSource("Door", "");
            EXPECT_EQ(door->CallFunction("Init", 0), 1);
            EXPECT_EQ(door->CallFunction("Update", 0), 1);
        }
        // After the second round, the slot count must equal what it was before the round.
        if (round == 1)
            EXPECT_EQ(registrySlots(), before);
    }
}
