// Hostile scripts through the script runner: each is reported and reset, and the state still runs a
// healthy script after it. Also the byte cap's accounting and the panic line.
#include "LuaTestSupport.h"

#include "app/managers/DisplayManager.h"
#include "scripting/lua/BehaviourLua.h"
#include "kernel/services/qkResourceTable.h"
#include "scripting/lua/LuaScriptRecord.h"
#include "scripting/lua/LuaScriptRunner.h"
#include "scripting/lua/LuaStateGuard.h"

#include <string>

namespace
{
// Same ownership as in the runner tests: each record is freed with qkFree.
struct GuardRecordDeleter
{
    void operator()(QkResourceRecord* record) const { qkFree(record); }
};
using GuardRecordPtr = std::unique_ptr<QkResourceRecord, GuardRecordDeleter>;

GuardRecordPtr GuardRecord(const char* name, const std::string& text)
{
    // The length is text.size() without a terminating null, so text such as the binary header is
    // passed byte for byte.
    return GuardRecordPtr(MakeLuaScriptRecord(name, text.data(), uint32_t(text.size())));
}

// Counts matches that may overlap, because each search starts one past the last match. For
// example, CountOf("aaa", "aa") finds matches at 0 and 1 and returns 2.
int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A script runner over its own instance with an output buffer for the reports.
struct GuardedScript
{
    // A GuardedScript opens its own instance and thread on the given owner. Two made on one owner
    // share that owner's state.
    explicit GuardedScript(AppGlobals* owner) : instance(CreateLuaScriptInstance(owner, nullptr, ""))
    {
        // Reports are written here. The array is zero-filled, so Output ends at the first null.
        instance->SetOutputBuffer(output, sizeof output);
        runner.Attach(instance.get());
    }
    // Members are destroyed in reverse order, so the runner goes first while the instance still
    // exists. Its instance pointer is cleared before that happens.
    ~GuardedScript() { runner.instance = nullptr; }
    std::string Output() const { return output; }

    char output[2048] = {};
    LuaInstancePtr instance;
    LuaScriptRunner runner;
};

struct HostileCase
{
    const char* name;
    std::string text; // of the class "Hostile"
    const char* reported;
    // The exact number of "ERROR: " lines, so a case that is caught and then hit again must still
    // be reported only the expected number of times.
    int reports; // after loading and one Update
};

const char kHealthy[] = "function Healthy:Init() healthyInits = (healthyInits or 0) + 1 end\n"
                        "function Healthy:Update() healthyUpdates = (healthyUpdates or 0) + 1 end\n";

// The hostile body runs on the first Update, not while the text loads.
std::string Update(const std::string& body)
{
    return "function Hostile:Update()\n" + body + "\nend\n";
}

class LuaStateGuardTest : public ::testing::Test
{
  protected:
    void SetUp() override { FrameDeltaTime = 1.0f / 60.0f; }
};
} // namespace

TEST_F(LuaStateGuardTest, HostileScriptsAreReportedAndTheStateRunsOn)
{
    const std::string binary = "\033LuaQ\001\004\010\004\010"; // a precompiled chunk's header
    // Turning this object into text never returns, so a report cannot rely on __tostring for it.
    const std::string unbreakable = "setmetatable({}, {__tostring = function() while true do end end})";
    // Each case's text is loaded as class Hostile and updated once. The output must contain the
    // given phrase. The string.rep case asks for 8 × 268435456 = 2147483648 bytes. The pcall,
    // xpcall and coroutine.resume cases each try to catch the limit and loop again.
    const HostileCase cases[] = {
        {"tostring that errors", Update("error(setmetatable({}, {__tostring = function() error('x') end}))"),
         "(error object)", 1},
        {"tostring that never ends", Update("error(" + unbreakable + ")"), "(error object)", 1},
        {"endless loop", Update("while true do end"), "budget of 10000000 instructions", 1},
        {"endless loop in a coroutine", Update("coroutine.wrap(function() while true do end end)()"),
         "budget", 1},
        {"pcall catching the budget", Update("while true do pcall(function() while true do end end) end"),
         "budget", 1},
        {"xpcall catching the budget",
         Update("while true do xpcall(function() while true do end end, function(e) return e end) end"),
         "budget", 1},
        {"coroutine.resume catching the budget",
         Update("while true do coroutine.resume(coroutine.create(function() while true do end end)) end"),
         "budget", 1},
        {"string.rep of 2 GB", Update("local s = string.rep('xxxxxxxx', 268435456)"), "not enough memory", 1},
        {"a doubling string", Update("local s = 'x' while true do s = s .. s end"), "not enough memory", 1},
        {"pcall catching the byte cap",
         Update("while true do pcall(function() local s = 'x' while true do s = s .. s end end) end"),
         "not enough memory", 1},
        {"class lookup that errors",
         "WorldNode.__index = function(t) if t == Hostile then error('lookup refused') end end\n",
         "lookup refused", 3}, // Init, OnClick and Update looked up through it
        {"a precompiled package script", binary, "binary chunks are not accepted", 1},
        {"loadstring of a precompiled chunk", Update("assert(loadstring(string.dump(function() end)))"),
         "binary chunks are not accepted", 1},
        {"load of a precompiled chunk",
         Update("local d = string.dump(function() end) assert(load(function() local p = d d = nil return p "
                "end))"),
         "binary chunks are not accepted", 1},
    };
    // Each case gets a new owner and so a new state. Earlier cases cannot leave anything behind
    // for later ones.
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AppGlobals owner;
        GuardedScript hostile(&owner);
        GuardRecordPtr record = GuardRecord("Hostile", c.text);
        hostile.runner.LoadScript(record.get());
        // 600 is the clock value passed to Update, as in the runner tests.
        hostile.runner.Update(600.0f);
        const std::string output = hostile.Output();
        EXPECT_NE(output.find(c.reported), std::string::npos) << output;
        // Streaming the output on failure shows every report the case produced.
        EXPECT_EQ(CountOf(output, "ERROR: "), c.reports) << output;

        // The hostile script's own thread was reset: it still runs text.
        ASSERT_NE(hostile.instance->Thread(), nullptr);
        // RunText returns 1 on success. After the report, the hostile instance's thread still runs
        // ordinary text.
        EXPECT_EQ(hostile.runner.RunText("afterHostile = 1", 0), 1);
        EXPECT_EQ(GlobalNumber(hostile.instance.get(), "afterHostile"), 1);

        // This shares the owner, and so the state, that the hostile script just broke out of.
        GuardedScript healthy(&owner);
        GuardRecordPtr healthyRecord = GuardRecord("Healthy", kHealthy);
        EXPECT_EQ(healthy.runner.LoadScript(healthyRecord.get()), 1);
        healthy.runner.Update(601.0f);
        healthy.runner.Update(602.0f);
        EXPECT_EQ(GlobalNumber(healthy.instance.get(), "healthyUpdates"), 2);
        // The healthy script has its own output buffer, which stays empty.
        EXPECT_EQ(healthy.Output(), "");
    }
}

TEST_F(LuaStateGuardTest, AGlobalTableThatRefusesSelfIsReported)
{
    AppGlobals owner;
    LuaInstancePtr door(CreateLuaScriptInstance(&owner, nullptr, ""));
    char output[512] = {};
    door->SetOutputBuffer(output, sizeof output);
    tarsktech::lua::BehaviourLua behaviour(nullptr);
    door->actionContext.behaviour = &behaviour;
    // The metatable lets every global through except "self", which raises an error with level 0,
    // so the message carries no position prefix.
    const char text[] = "setmetatable(_G, {__newindex = function(t, k, v)\n"
                        "  if k == 'self' then error('self refused', 0) end rawset(t, k, v) end})\n";
    // These calls are the steps LoadScript takes, followed by SetUpNodeSelf.
    door->SetScriptSource("Door", text);
    door->EnsureClassTable("Door", false);
    door->SetUpNodeSelf();
    // The chunk only installs the metatable and never assigns self, so it succeeds.
    ASSERT_EQ(door->RunChunk(text, int(sizeof text), "Door"), 1);
    EXPECT_EQ(door->RunText("opened = true", 0), 0); // "self" is set for every chunk
    // A report has the form "ERROR: Lua script on '<class>': <message>" followed by a newline.
    EXPECT_EQ(std::string(output), "ERROR: Lua script on 'Door': self refused\n");

    // A healthy script on the same owner still loads and updates after the refusal.
    GuardedScript healthy(&owner);
    GuardRecordPtr record = GuardRecord("Healthy", kHealthy);
    EXPECT_EQ(healthy.runner.LoadScript(record.get()), 1);
    healthy.runner.Update(600.0f);
    EXPECT_EQ(GlobalNumber(healthy.instance.get(), "healthyUpdates"), 1);
}

TEST_F(LuaStateGuardTest, EachEntryGetsAFreshBudget)
{
    AppGlobals owner;
    GuardedScript counter(&owner);
    // Well under the budget each time, far over it in sum.
    GuardRecordPtr record = GuardRecord("Counter", "function Counter:Update()\n"
                                                   "  for i = 1, 2000000 do end\n"
                                                   "  updates = (updates or 0) + 1\n"
                                                   "end\n");
    counter.runner.LoadScript(record.get());
    for (int frame = 0; frame < 8; ++frame)
        counter.runner.Update(600.0f + float(frame));
    EXPECT_EQ(GlobalNumber(counter.instance.get(), "updates"), 8);
    EXPECT_EQ(counter.Output(), "");
}

TEST(LuaStateGuardCap, TextRunOnTheStateItselfIsGuardedToo)
{
    void* handle = nullptr;
    // The handle is the LuaVirtualMachine that owns the state, as the panic-line test casts it.
    lua_State* state = OpenTestScriptState(&handle);
    ASSERT_NE(state, nullptr);
    const char* const hostile[] = {
        "while true do end",
        "local s = 'x' while true do s = s .. s end",
        "while true do pcall(function() while true do end end) end",
    };
    for (const char* text : hostile)
    {
        // RunScriptText returns 0 for each hostile text, and healthy text on the same state
        // returns 1 right after.
        EXPECT_EQ(RunScriptText(state, text, "hostile"), 0) << text;
        EXPECT_EQ(RunScriptText(state, "ranAfter = (ranAfter or 0) + 1", "healthy"), 1) << text;
    }
    lua_getglobal(state, "ranAfter");
    EXPECT_EQ(lua_tonumber(state, -1), 3);
    lua_pop(state, 1);
    // Neither the failed runs nor the successful ones leave values on the state's stack.
    EXPECT_EQ(lua_gettop(state), 0);
    CloseTestScriptState(handle);
}

// Host calls outside any engine entry, by each way the host can start script code: every one is refused
// with its reason, a spent entry before it included, and none charges the entries after it.
TEST(LuaStateGuardCap, CodeRunOutsideAnEntryIsRefusedAndLeavesTheBudgetWhole)
{
    void* handle = nullptr;
    lua_State* state = OpenTestScriptState(&handle);
    ASSERT_NE(state, nullptr);
    // 4,000,000 passes are under the budget, so a refusal here comes from the call being outside
    // an entry, not from its length.
    const char kLong[] = "for i = 1, 4000000 do end";
    struct OutsideCall
    {
        const char* name;
        bool spendAnEntryFirst;
        bool onAThread; // resumed on a thread the host made, else pcall on the state
    };
    const OutsideCall calls[] = {
        {"pcall on the state", false, false},
        {"pcall on the state after a spent entry", true, false},
        {"resume of a thread the host made", false, true},
        {"resume of a thread after a spent entry", true, true},
    };
    for (const OutsideCall& call : calls)
    {
        // A runaway run first uses up an entry's budget, to show the refusal does not depend on
        // that.
        if (call.spendAnEntryFirst)
            ASSERT_EQ(RunScriptText(state, "while true do end", "spender"), 0) << call.name;
        std::string error;
        if (call.onAThread)
        {
            // lua_newthread pushes the new thread onto the state's stack, and the settop below
            // pops it.
            lua_State* thread = lua_newthread(state);
            ASSERT_EQ(luaL_loadstring(thread, kLong), 0);
            ASSERT_NE(lua_resume(thread, 0), 0) << call.name;
            // The message is copied before settop drops the values it points into.
            error = lua_tostring(thread, -1);
        }
        else
        {
            ASSERT_EQ(luaL_loadstring(state, kLong), 0);
            ASSERT_NE(lua_pcall(state, 0, 0, 0), 0) << call.name;
            error = lua_tostring(state, -1);
        }
        lua_settop(state, 0);
        EXPECT_NE(error.find("outside an engine entry"), std::string::npos) << call.name << ": " << error;
    }
    // Each well under the budget, far over it in sum with the refused calls.
    for (int entry = 0; entry < 8; ++entry)
        EXPECT_EQ(RunScriptText(state, "for i = 1, 2000000 do end ranAfter = (ranAfter or 0) + 1", "entry"),
                  1);
    // Eight entries of 2,000,000 passes each, 16,000,000 in all, ran in full after the refused
    // calls.
    lua_getglobal(state, "ranAfter");
    EXPECT_EQ(lua_tonumber(state, -1), 8);
    lua_pop(state, 1);
    EXPECT_EQ(RunScriptText(state, "while true do end", "runaway"), 0); // and the budget still stops one
    CloseTestScriptState(handle);
}

TEST(LuaStateGuardCap, AStateThatRunsOutOfRoomWhileOpeningFailsToOpen)
{
    LuaVirtualMachine machine;
    machine.guard.bytes = kLuaStateByteCap + kLuaEngineReserve - 16384; // room for the bare state only
    // The failed open reports 0 and leaves no state behind.
    EXPECT_EQ(machine.Open("Tight", nullptr, nullptr), 0);
    EXPECT_EQ(machine.state, nullptr);
    // The same machine opens on a second try after the failed one.
    ASSERT_EQ(machine.Open("Roomy", nullptr, nullptr), 1);
    EXPECT_EQ(RunScriptText(machine.state, "opened = true", "after"), 1);
}

TEST(LuaStateGuardCap, GrowthPastTheCapIsRefusedInsideAnEntryOnly)
{
    LuaScriptContext context;
    // The cap counts bytes on the guard, so it can be set directly without allocating.
    context.guard.bytes = kLuaStateByteCap - 100; // as if the state held that much
    {
        LuaGuardEntry entry(&context.guard);
        // The state would end 100 bytes past the cap, so the request is refused and the entry is
        // marked spent.
        EXPECT_EQ(context.ReallocateBlock(nullptr, 0, 200), nullptr);
        EXPECT_EQ(context.guard.spent, LUA_GUARD_MEMORY_SPENT);
        EXPECT_EQ(context.guard.bytes, kLuaStateByteCap - 100); // a refusal counts nothing
        // Exactly 100 bytes bring the count to the cap itself, which is still allowed.
        void* fits = context.ReallocateBlock(nullptr, 0, 100);
        ASSERT_NE(fits, nullptr);
        EXPECT_EQ(context.guard.bytes, kLuaStateByteCap);
        // A free returns nullptr, as every Lua allocator does for size 0, and takes the 100 bytes
        // back off the count.
        EXPECT_EQ(context.ReallocateBlock(fits, 100, 0), nullptr);
    }
    // Outside script entries the engine may reach into the reserve, not past it.
    void* report = context.ReallocateBlock(nullptr, 0, 200);
    ASSERT_NE(report, nullptr);
    // Another full reserve on top would pass cap + reserve, so it is refused even outside an
    // entry.
    EXPECT_EQ(context.ReallocateBlock(nullptr, 0, kLuaEngineReserve), nullptr);
    // Shrinking 200 bytes to 50 takes the count from cap + 100 down to cap - 50.
    void* shrunk = context.ReallocateBlock(report, 200, 50);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(context.guard.bytes, kLuaStateByteCap - 50);
    context.ReallocateBlock(shrunk, 50, 0);
    // Freeing the 50 bytes brings the count back to cap - 100.
    EXPECT_EQ(context.guard.bytes, kLuaStateByteCap - 100);
    {
        LuaGuardEntry entry(&context.guard); // a new entry starts unspent
        EXPECT_EQ(context.guard.spent, LUA_GUARD_OPEN);
    }
}

TEST(LuaStateGuardCap, EveryStateHasAPanicLineAndAGuard)
{
    void* handle = nullptr;
    lua_State* state = OpenTestScriptState(&handle);
    ASSERT_NE(state, nullptr);
    // lua_atpanic returns the old handler while setting a null one. The old handler is put back
    // below.
    lua_CFunction panic = lua_atpanic(state, nullptr);
    EXPECT_NE(panic, nullptr);
    lua_atpanic(state, panic);
    // The guard found from the state is the guard of the machine that opened it.
    EXPECT_EQ(LuaFindStateGuard(state), &static_cast<LuaVirtualMachine*>(handle)->guard);
    // A count hook is installed, and the count mask is the only one set.
    EXPECT_NE(lua_gethook(state), nullptr);
    EXPECT_EQ(lua_gethookmask(state), LUA_MASKCOUNT);
    // Each expression's results are compared with the given comma-joined text.
    ExpectLuaResults(
        state, {{"return newproxy", "nil"}, // a proxy's finalizer would run unguarded
                {"return pcall(error, 'caught')", "false,caught"},
                {"return xpcall(function() return 1, 2 end, print)", "true,1,2"},
                {"return coroutine.resume(coroutine.create(function(a) return a + 1 end), 1)", "true,2"}});
    CloseTestScriptState(handle);
}
