// The shared state: libraries, print, value text, sharing, GC pacing and the active interpreter.
#include "LuaTestSupport.h"

#include "kernel/services/qkSharedRandom.h"
#include "scripting/lua/LuaScriptState.h"

#include <string>

extern "C"
{
#include <lauxlib.h>
}

namespace
{
// The zero-filled buffer makes the result end at the first null. Capacity may be smaller than 256,
// and 0 writes nothing. The buffer is detached afterwards, so the instance keeps no pointer to
// this local.
std::string RunForText(LuaScriptInstance* instance, const char* text, uint16_t capacity)
{
    char buffer[256] = {};
    instance->SetOutputBuffer(buffer, capacity);
    instance->RunText(text, 0);
    instance->SetOutputBuffer(nullptr, 0);
    return buffer;
}
} // namespace

TEST(LuaVirtualMachine, OpensOnlyTheSafeLibraries)
{
    AppGlobals owner;
    // The instance's name does not name the machine. The machine's name is checked below.
    LuaInstancePtr instance(CreateLuaScriptInstance(&owner, nullptr, "Libraries"));
    lua_State* state = instance->Machine()->state;
    ASSERT_NE(state, nullptr);
    struct Case
    {
        const char* global;
        int type;
    };
    // The nil entries must be absent from the state. The table, function and class entries must be
    // present with the given type.
    const Case cases[] = {
        {"io", LUA_TNIL},
        {"os", LUA_TNIL},
        {"package", LUA_TNIL},
        {"debug", LUA_TNIL},
        {"dofile", LUA_TNIL},
        {"loadfile", LUA_TNIL},
        {"require", LUA_TNIL},
        {"coroutine", LUA_TTABLE},
        {"string", LUA_TTABLE},
        {"math", LUA_TTABLE},
        {"table", LUA_TTABLE},
        {"print", LUA_TFUNCTION},
        {"printout", LUA_TFUNCTION},
        {"TarskTech", LUA_TTABLE},
        {"WorldNode", LUA_TTABLE},
        {"Vector", LUA_TTABLE},
        {"loadstring", LUA_TFUNCTION},
    };
    for (const Case& c : cases)
    {
        lua_getglobal(state, c.global);
        EXPECT_EQ(lua_type(state, -1), c.type) << c.global;
        lua_pop(state, 1);
    }
    EXPECT_EQ(std::string(instance->Machine()->Name()), "Global Lua Virtual Machine");
    // The machine registers its own resource under its name hash and type.
    EXPECT_EQ(qkFindResource(instance->Machine()->resource.nameHash, kLuaVMResourceType, 0),
              &instance->Machine()->resource);
}

TEST(LuaVirtualMachine, PrintFillsTheOutputBufferToItsCapacity)
{
    AppGlobals owner;
    LuaInstancePtr instance = LoadScript(&owner, "Printer", "");
    struct Case
    {
        const char* text;
        uint16_t capacity;
        const char* expected;
    };
    // With capacity 8, only 7 characters are kept, "1 nil t", so the capacity includes a
    // terminating null. Values are separated by spaces and end with a newline, and __tostring is
    // used when present.
    const Case cases[] = {
        {"print(1, nil, true)", 64, "1 nil true\n"},
        {"print(1, nil, true)", 8, "1 nil t"},
        {"printout(2.5, 'x')", 64, "2.5 x\n"},
        {"print(setmetatable({}, {__tostring = function() return 'shown' end}))", 64, "shown\n"},
        {"print()", 64, "\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunForText(instance.get(), c.text, c.capacity), c.expected) << c.text;
    EXPECT_EQ(RunForText(instance.get(), "print(1, nil, true)", 8).size(), 7u);
    // A plain table prints with its "table: " prefix.
    EXPECT_EQ(RunForText(instance.get(), "print({})", 64).rfind("table: ", 0), 0u);
    EXPECT_EQ(RunForText(instance.get(), "print(1)", 0), ""); // no buffer: dropped
}

TEST(LuaVirtualMachine, ScriptsOfOneOwnerShareTheState)
{
    AppGlobals owner;
    LuaInstancePtr first(CreateLuaScriptInstance(&owner, nullptr, "one"));
    LuaInstancePtr second(CreateLuaScriptInstance(&owner, nullptr, "two"));
    ASSERT_EQ(first->Machine(), second->Machine());
    // Two instances on one owner share one machine holding two references, but each has its own
    // thread.
    EXPECT_EQ(first->Machine()->refCount, 2);
    EXPECT_NE(first->Thread(), second->Thread());
    AppGlobals other;
    LuaInstancePtr apart(CreateLuaScriptInstance(&other, nullptr, "three"));
    EXPECT_NE(apart->Machine(), first->Machine());

    // Dropping one instance leaves the machine in the owner's map with one reference.
    first.reset();
    AppGlobals::Entry* entry = owner.Find(LuaVirtualMachineKey());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, second->Machine());
    EXPECT_EQ(second->Machine()->refCount, 1);
    second.reset();
    // When the last reference goes, the owner's entry is kept but its value becomes nullptr.
    EXPECT_EQ(owner.Find(LuaVirtualMachineKey())->value, nullptr);
}

TEST(LuaVirtualMachine, GarbageStepEveryFiftyToAHundredCalls)
{
    // The constructor draws the first countdown from the shared random source as a value % 51 +
    // 50, so it is in 50..100. Reseeding with the same seed repeats that draw to compute the
    // expected values.
    qkSeedSharedRandom(1234);
    LuaVirtualMachine machine;
    qkSeedSharedRandom(1234);
    uint16_t expected = uint16_t(qkSharedRandom() % 51 + 50);
    uint16_t next = uint16_t(qkSharedRandom() % 51 + 50);
    EXPECT_EQ(machine.gcCountdown, expected);
    ASSERT_EQ(machine.Open(nullptr, nullptr, nullptr), 1);
    // Reseeding and dropping the first draw makes the refill after the due step take the second
    // value, next, whatever Open drew.
    qkSeedSharedRandom(1234);
    qkSharedRandom();
    // expected - 1 steps count the countdown down to 1.
    for (uint16_t i = 1; i < expected; ++i)
        machine.StepGarbageCollector();
    EXPECT_EQ(machine.gcCountdown, 1);
    // The step taken at 1 is due, and the countdown is refilled with the next drawn value.
    machine.StepGarbageCollector();
    EXPECT_EQ(machine.gcCountdown, next);
}

TEST(LuaVirtualMachine, DueStepIsPassedOverOnlyWhenNothingWasAllocatedSinceAFinishedCycle)
{
    LuaVirtualMachine machine;
    ASSERT_EQ(machine.Open(nullptr, nullptr, nullptr), 1);
    // dueStep forces the countdown to 1, so the next step is due.
    auto dueStep = [&machine]
    {
        machine.gcCountdown = 1;
        machine.StepGarbageCollector();
    };
    dueStep(); // the first step always runs; on this small heap it ends its cycle
    EXPECT_EQ(machine.stepsRun, 1u);
    EXPECT_FALSE(machine.cycleOpen);
    // The step is passed over because nothing was allocated and the cycle is closed. The countdown
    // is still refilled to 50..100.
    dueStep(); // nothing allocated since
    EXPECT_EQ(machine.stepsRun, 1u);
    EXPECT_GE(machine.gcCountdown, 50);
    EXPECT_LE(machine.gcCountdown, 100);

    // Making 100 small tables allocates, so the next due step runs again.
    ASSERT_EQ(RunScriptText(machine.state, "for i = 1, 100 do local t = { i } end", "garbage"), 1);
    EXPECT_GT(machine.allocatedSinceStep, 0u);
    dueStep();
    EXPECT_EQ(machine.stepsRun, 2u);
    EXPECT_EQ(machine.allocatedSinceStep, 0u);
    machine.gcCountdown = 5; // not due: nothing happens whatever was allocated
    ASSERT_EQ(RunScriptText(machine.state, "x = {}", "garbage"), 1);
    machine.StepGarbageCollector();
    EXPECT_EQ(machine.stepsRun, 2u);
}

TEST(LuaVirtualMachine, ActiveInterpreterIsRestoredAfterNestedEntries)
{
    AppGlobals owner;
    const char* outer = "function Outer:Update(dt)\n"
                        "  callInner()\n"
                        "  afterInner = checkActive('Outer')\n"
                        "end\n";
    const char* inner = "function Inner:Poke()\n  insideInner = checkActive('Inner')\nend\n";
    LuaInstancePtr a = LoadScript(&owner, "Outer", outer);
    LuaInstancePtr b = LoadScript(&owner, "Inner", inner);
    // These are static so the captureless lambdas below, which convert to lua_CFunction, can reach
    // the instances.
    static LuaScriptInstance* sInner;
    static LuaScriptInstance* sOuter;
    sInner = b.get();
    sOuter = a.get();
    lua_State* state = a->Machine()->state;
    // Calls Inner's Poke from inside Outer's Update, so Inner's entry is nested in Outer's. It
    // returns no results either way.
    lua_pushcfunction(state, [](lua_State*) -> int { return sInner->CallFunction("Poke", 0) ? 0 : 0; });
    lua_setglobal(state, "callInner");
    lua_pushcfunction(state,
                      [](lua_State* L) -> int
                      {
                          // The string argument chooses which instance should be the active
                          // interpreter at that point.
                          LuaScriptContext* expected =
                              std::string(luaL_checkstring(L, 1)) == "Inner" ? sInner : sOuter;
                          lua_pushboolean(L, GetActiveLuaInterpreter(L) == expected);
                          return 1;
                      });
    lua_setglobal(state, "checkActive");

    // The one argument dt is pushed on Outer's own thread before the call.
    lua_pushnumber(a->Thread(), 0.1);
    EXPECT_EQ(a->CallFunction("Update", 1), 1);
    lua_getglobal(state, "insideInner");
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_getglobal(state, "afterInner");
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_pop(state, 2);
    // Once the outer entry returns, no interpreter is active.
    EXPECT_EQ(GetActiveLuaInterpreter(state), nullptr);
}

TEST(LuaScriptState, OverridesAndExtras)
{
    AppGlobals owner;
    LuaInstancePtr instance = LoadScript(&owner, "Maths", "");
    lua_State* state = instance->Machine()->state;
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"return math.lerp(1, 3, 0.25)", "1.5"},
        {"return select(2, pcall(math.lerp, nil, 1, 1))", "math.lerp first parameter was nil"},
        {"return type(TarskTech.Yield)", "function"},
        {"return type(TarskTech.ResetScript)", "function"},
        {"return type(math.randomseedtime)", "function"},
        {"return select('#', TarskTech.String('menu_texts'))", "0"}, // not an asset attribute
        {"return getmetatable(Vector) == _globalVectorMetaTable_", "true"},
        {"return select(2, pcall(TarskTech.SetReflectableParams, {}, 5))",
         "Expected a table, but got number"},
        {"WorldNode:RegisterAction('say\"); os.exit() --') return type(WorldNode['say\"); os.exit() --'])",
         "function"},
        {"return select(2, pcall(WorldNode.TriggerEvent, {}, nil))", "TriggerEvent was given a nil event"},
        {"return select(2, pcall(WorldNode.RegisterEventResponse, {}, 'event_x', 5))",
         "RegisterEventResponse should be given a function name (string) to call"},
        {"return select(2, pcall(WorldNode.RegisterEventResponse, {}, 5, 'OnEvent'))",
         "RegisterEventResponse should be given an event type (entity class or string) to listen for"},
        {"return select(2, pcall(WorldNode.RegisterEventResponse, {}, 'event_x', 'OnEvent', 5))",
         "RegisterEventResponse's optional 3rd parameter should be a table or nil"},
        {"return select(2, pcall(WorldNode.RegisterEventResponse, {}, 'event_x', 'OnEvent', "
         "{filterByTarget = true}))",
         "RegisterEventResponse needs a 'targetNodeFilter' node if 'filterByTarget' is enabled"},
        {"return select(2, pcall(WorldNode.RegisterEventResponse, {}, 'event_x', 'OnEvent', "
         "{filterBySource = true, targetNodeFilter = 1}))",
         "RegisterEventResponse needs a 'sourceNodeFilter' node if 'filterBySource' is enabled"},
        {"math.randomseed(1) return math.random()", nullptr},
    };
    for (const Case& c : cases)
    {
        // Each expression is compiled and run with one result. Errors are expected only inside the
        // expressions' own pcall.
        ASSERT_EQ(luaL_loadstring(state, c.expression), 0) << c.expression;
        ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0) << lua_tostring(state, -1);
        // A match on a substring of the result's text form is enough.
        if (c.expected)
            EXPECT_NE(std::string(LuaValueToText(state, -1)).find(c.expected), std::string::npos)
                << c.expression << " gave " << lua_tostring(state, -1);
        else
            EXPECT_EQ(lua_tonumber(state, -1), 41.0 / 32767.0);
        lua_settop(state, 0);
    }
}

TEST(LuaScriptState, RunScriptTextReadsAtMostAHundredThousandCharacters)
{
    AppGlobals owner;
    LuaInstancePtr instance = LoadScript(&owner, "Capped", "");
    lua_State* state = instance->Machine()->state;
    std::string text = "capped = 1";
    // The text is "capped = 1" padded with spaces to exactly 100,000 characters, so the "capped =
    // 2" appended after it lies past the limit and is never read.
    text.resize(100000, ' ');
    EXPECT_EQ(RunScriptText(state, (text + "capped = 2").c_str(), "Capped"), 1);
    EXPECT_EQ(GlobalNumber(instance.get(), "capped"), 1.0) << "the part past the limit is not read";
    // The last 10 characters of the 100,000 now hold "capped = 3", which ends exactly at the limit
    // and is read.
    text.replace(text.size() - 10, 10, "capped = 3");
    EXPECT_EQ(RunScriptText(state, text.c_str(), "Capped"), 1);
    EXPECT_EQ(GlobalNumber(instance.get(), "capped"), 3.0);
    // A script error returns 0 and leaves the stack empty.
    EXPECT_EQ(RunScriptText(state, "error('dropped')", "Capped"), 0);
    EXPECT_EQ(lua_gettop(state), 0);
}
