// The script debugger on fixture scripts: breakpoints, step over and out, start-paused, the game pause
// of halted scripts, and the budget that still holds while the hook stands.
#include "LuaTestSupport.h"

#include "app/Application.h"
#include "app/ConfigStore.h"
#include "app/ModeStack.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "scripting/lua/LuaDebugHooks.h"
#include "scripting/lua/LuaModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Line numbers matter: Go's call of Helper is on line 5.
const char kDebugDoor[] = "function Door:Helper()\n"                             // 1
                          "  helperRan = true\n"                                 // 2
                          "end\n"                                                // 3
                          "function Door:Go()\n"                                 // 4
                          "  self:Helper()\n"                                    // 5
                          "  count = 2\n"                                        // 6
                          "  local items = { { name = 'a' }, { name = 'b' } }\n" // 7
                          "  count = 3\n"                                        // 8
                          "end\n";                                               // 9

// Each test gets a fresh ConfigStore and its own ModeStack installed as the application's, so the
// options a test sets and the game pause a halted script causes are seen here; TearDown undoes
// both in reverse order.
class LuaDebugTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ConfigStore::Create();
        // The stack installed before is kept so that TearDown can put it back.
        previousStack = SetApplicationModeStack(&stack);
    }
    void TearDown() override
    {
        SetApplicationModeStack(previousStack);
        ConfigStore::Destroy();
    }
    // Loads kDebugDoor and clears the two globals the tests read, so every check starts from
    // "nil,nil".
    LuaInstancePtr Door()
    {
        LuaInstancePtr door = LoadScript(&owner, "Door", kDebugDoor);
        lua_State* L = door->Machine()->state;
        LuaEval(L, "helperRan = nil count = nil");
        return door;
    }
    std::string Globals(LuaScriptInstance* door)
    {
        return LuaEval(door->Machine()->state, "return helperRan, count");
    }

    AppGlobals owner;
    ModeStack stack;
    ModeStack* previousStack = nullptr;
};
} // namespace

TEST_F(LuaDebugTest, BreakpointHaltsThenStepOverStopsAtTheCallersNextLine)
{
    // With this option set, the halt pauses the game's group 2 (checked below);
    // StepOutStopsBackInTheCaller leaves it unset and expects no pause.
    ConfigStore::SetInt("LuaBreakpointPauseGame", 1, true);
    LuaInstancePtr door = Door();
    ASSERT_TRUE(door->breakpoints.Push(5));
    testing::internal::CaptureStderr();
    door->CallFunction("Go", 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(door->runState, LUA_RUN_HALTED);
    EXPECT_EQ(door->haltLine, 5);
    // No node, and a function the game called has no name of its own in the call record.
    EXPECT_NE(log.find("Lua Script on 'NULL' halted for debugging at line 5 in function 'Unknown'\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(Globals(door.get()), "nil,nil");
    EXPECT_EQ(LuaDebugPauseCount(), 1);
    EXPECT_EQ(stack.PausedGroups() & 2u, 2u) << "the game pauses while the script is halted";

    // Halted in step mode 1: calls are refused until a tool lets it go.
    door->CallFunction("Go", 0);
    // The refused call leaves the state as it was: still halted, with nothing run.
    EXPECT_EQ(door->runState, LUA_RUN_HALTED);

    door->stepMode = 3; // over the call on line 5
    // Resume runs Helper without stopping inside it and halts at Go's next line, 6.
    door->Resume();
    EXPECT_EQ(door->runState, LUA_RUN_HALTED);
    EXPECT_EQ(door->haltLine, 6);
    EXPECT_EQ(Globals(door.get()), "true,nil") << "the callee ran without halting inside";
    // Going from one halt to the next leaves the pause count at 1; it is not taken a second time.
    EXPECT_EQ(LuaDebugPauseCount(), 1);

    door->stepMode = 0; // run on: line 5's breakpoint is behind
    door->Resume();
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
    EXPECT_EQ(Globals(door.get()), "true,3");
    // Ending the pass gives the pause back: the count returns to 0 and group bit 2 is cleared.
    EXPECT_EQ(LuaDebugPauseCount(), 0);
    EXPECT_EQ(stack.PausedGroups() & 2u, 0u);

    // A new pass meets the breakpoint again; with it removed the script runs through.
    door->CallFunction("Go", 0);
    EXPECT_EQ(door->haltLine, 5);
    // With the breakpoints cleared while halted, resuming in mode 0 ends the pass, and the next
    // call runs through without a halt.
    door->breakpoints.Clear();
    door->stepMode = 0;
    door->Resume();
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
    door->CallFunction("Go", 0);
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
}

TEST_F(LuaDebugTest, StepOutStopsBackInTheCaller)
{
    LuaInstancePtr door = Door();
    ASSERT_TRUE(door->breakpoints.Push(2));
    door->CallFunction("Go", 0);
    ASSERT_EQ(door->haltLine, 2);
    door->breakpoints.Clear();
    // Mode 4 runs on until Helper returns; the return turns stepMode into 1, which then halts at
    // Go's next line, 6.
    door->stepMode = 4;
    door->Resume();
    EXPECT_EQ(door->stepMode, 1) << "the return switched to stepping";
    EXPECT_EQ(door->runState, LUA_RUN_HALTED);
    EXPECT_EQ(door->haltLine, 6);
    EXPECT_EQ(Globals(door.get()), "true,nil");
    door->stepMode = 0;
    door->Resume();
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
    EXPECT_EQ(LuaDebugPauseCount(), 0) << "no pause without the option";
}

TEST_F(LuaDebugTest, StartPausedHaltsAtTheFirstLine)
{
    // With LuaStartPaused set, running the chunk halts at its first line before any of it has run.
    ConfigStore::SetInt("LuaStartPaused", 1, true);
    LuaInstancePtr door(CreateLuaScriptInstance(&owner, nullptr, ""));
    door->SetScriptSource("Door", kDebugDoor);
    door->EnsureClassTable("Door", false);
    // sizeof minus 1 leaves the array's terminating zero out of the chunk length.
    door->RunChunk(kDebugDoor, int(sizeof kDebugDoor - 1), "Door");
    EXPECT_EQ(door->runState, LUA_RUN_HALTED);
    EXPECT_EQ(door->haltLine, 1);
    door->stepMode = 0;
    door->Resume();
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
    // After the resume the chunk has defined both functions, so Go runs to the end and gives
    // "true,3".
    door->CallFunction("Go", 0);
    EXPECT_EQ(Globals(door.get()), "true,3");
}

TEST_F(LuaDebugTest, TheBudgetHoldsWhileTheHookStands)
{
    LuaInstancePtr door = LoadScript(&owner, "Loop", "function Loop:Spin() while true do end end\n");
    // A smaller instruction budget stops the endless loop sooner.
    door->Machine()->guard.instructionBudget = 200000; // the same check, smaller
    // The breakpoint keeps the debug hook in place; the test checks that the budget still stops
    // the loop while the hook is there.
    ASSERT_TRUE(door->breakpoints.Push(40));           // never reached: the hook stands for nothing
    // The stopped call returns 0 and the instance ends idle, not halted.
    EXPECT_EQ(door->CallFunction("Spin", 0), 0) << "the runaway loop is stopped";
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
}

namespace
{
const char kDebugBag[] = "function Bag:Fill()\n"                                // 1
                         "  local count = 1\n"                                  // 2
                         "  local items = { { name = 'a' }, { name = 'b' } }\n" // 3
                         "  count = count + 0\n"                                // 4
                         "  result = count\n"                                   // 5
                         "end\n";                                               // 6

// The buffer is 160 bytes; the length that EvaluateExpression returns must match the text it
// wrote.
std::string DebugEvaluate(LuaScriptInstance* bag, const char* expression)
{
    char text[160];
    const int length = bag->EvaluateExpression(expression, text, int(sizeof text));
    EXPECT_EQ(length, int(std::strlen(text))) << expression;
    return text;
}
} // namespace

TEST_F(LuaDebugTest, QueriesSeeTheHaltedFunctionsLocals)
{
    LuaInstancePtr bag = LoadScript(&owner, "Bag", kDebugBag);
    lua_State* L = bag->Machine()->state;
    // The globals are an engine node, a vector and a plain table, for the member queries below.
    LuaEval(L, "node = TarskTech.CFWorldNode() vec = TarskTech.Vector3(1, 2, 3) shelf = { 5, 'x' }");
    char text[64];
    EXPECT_EQ(bag->GetCallStackText(text, int(sizeof text)), 12);
    EXPECT_STREQ(text, "Line 0: Idle");
    EXPECT_EQ(bag->CountLocals(), 0) << "no halted function";

    ASSERT_TRUE(bag->breakpoints.Push(5));
    bag->CallFunction("Fill", 0);
    ASSERT_EQ(bag->runState, LUA_RUN_HALTED);
    struct Row
    {
        const char* expression;
        const char* text;
    };
    // The expressions are resolved against the halted function's locals and the globals. Strings
    // come back in quotes, an unknown name gives nil, and a local can serve as an index: count is
    // 1, so items[count].name is "a".
    for (const Row& row : {Row{"items[2].name", "\"b\""}, Row{"count", "1"}, Row{"items[1]['name']", "nil"},
                           Row{"shelf[2]", "\"x\""}, Row{"\"hi\"", "\"hi\""}, Row{"true", "true"},
                           Row{"nowhere", "nil"}, Row{"vec.y", "2"}, Row{"items[count].name", "\"a\""}})
        EXPECT_EQ(DebugEvaluate(bag.get(), row.expression), row.text) << row.expression;
    EXPECT_EQ(bag->CountLocals(), 3) << "self, count and items";
    char name[32];
    // Local indices count from 0 with self first, so index 1 is count.
    EXPECT_EQ(bag->GetLocal(1, name, int(sizeof name), text, int(sizeof text)), 1);
    EXPECT_STREQ(name, "count");
    EXPECT_STREQ(text, "1");
    // Member counts: 3 for the vector and the node, 2 for the two-entry table, and 0 for a number.
    EXPECT_EQ(bag->CountMembers("vec"), 3);
    EXPECT_EQ(bag->CountMembers("node"), 3);
    EXPECT_EQ(bag->CountMembers("shelf"), 2);
    EXPECT_EQ(bag->CountMembers("count"), 0);
    EXPECT_GT(bag->GetMember("node", 1, name, int(sizeof name), text, int(sizeof text)), 0);
    EXPECT_STREQ(name, "enabled");
    EXPECT_STREQ(text, "false");
    // Table members are named by their keys and counted from 0, so member 1 of shelf is key 2,
    // "x".
    bag->GetMember("shelf", 1, name, int(sizeof name), text, int(sizeof text));
    EXPECT_STREQ(name, "2");
    EXPECT_STREQ(text, "\"x\"");
    EXPECT_GT(bag->GetCallStackText(text, int(sizeof text)), 0);
    // Once halted, the stack text begins with the halt line.
    EXPECT_EQ(std::string(text).rfind("Line 5: ", 0), 0u) << text;

    // SetVariable takes only a literal; "Vector" is not one, so count stays 1, while "12" changes
    // the halted function's local.
    bag->SetVariable("count", "Vector"); // not a literal: nothing changes
    EXPECT_EQ(DebugEvaluate(bag.get(), "count"), "1");
    bag->SetVariable("count", "12");
    EXPECT_EQ(DebugEvaluate(bag.get(), "count"), "12");
    bag->SetVariable("shelf", "table"); // an existing table stays
    EXPECT_EQ(bag->CountMembers("shelf"), 2);
    EXPECT_EQ(bag->runState, LUA_RUN_HALTED) << "queries do not move the script";

    bag->stepMode = 0;
    bag->Resume();
    EXPECT_EQ(bag->runState, LUA_RUN_IDLE);
    EXPECT_EQ(LuaEval(L, "return result"), "12");
    EXPECT_EQ(DebugEvaluate(bag.get(), "result"), "12") << "an idle script answers directly";
}

TEST_F(LuaDebugTest, AFailedQueryStartsTheScriptOver)
{
    LuaInstancePtr bag = LoadScript(&owner, "Bag", kDebugBag);
    LuaEval(bag->Machine()->state, "vec = TarskTech.Vector3(1, 2, 3)");
    ASSERT_TRUE(bag->breakpoints.Push(5));
    bag->CallFunction("Fill", 0);
    ASSERT_EQ(bag->runState, LUA_RUN_HALTED);
    // A query that raises an error returns the message as its text and resets the instance to
    // idle, dropping the halted call.
    EXPECT_EQ(DebugEvaluate(bag.get(), "vec.w"),
              "Error in tarsktech::maths::Vector3::__getitem__ (arg 2), expected 'int' got 'string'")
        << "the vector's indexer refuses text keys";
    EXPECT_EQ(bag->runState, LUA_RUN_IDLE);
    bag->breakpoints.Clear();
    bag->stepMode = 0; // the tool's choice survives the reset
    bag->CallFunction("Fill", 0);
    // Fill runs from the top on a fresh thread with the breakpoints gone, so result is 1 again.
    EXPECT_EQ(LuaEval(bag->Machine()->state, "return result"), "1") << "a fresh thread runs the script";
}

TEST_F(LuaDebugTest, AnInterfaceListsItsParametersByHash)
{
    // The action registries and the Lua module must exist before an ActionRunner can be made; they
    // are taken down at the end in reverse order.
    InitActionRegistries();
    RegisterLuaModule();
    LuaInstancePtr bag = LoadScript(&owner, "Bag", kDebugBag);
    LuaEval(bag->Machine()->state, "runner = TarskTech.ActionRunner(nil, 'faLuaFunction') "
                                   "runner.functionName = 'OnPing'");
    // An action interface lists its parameters as members.
    EXPECT_EQ(bag->CountMembers("runner"), 3) << "target node, function name and the flag";
    char key[32];
    char value[64];
    // The key is the hex hash of the parameter name; 8 is the length of the value text, "OnPing"
    // plus its two quotes.
    EXPECT_EQ(bag->GetMember("runner", 1, key, int(sizeof key), value, int(sizeof value)), 8);
    char expected[16];
    std::snprintf(expected, sizeof expected, "0x%x", qkNameHash("m_functionName"));
    EXPECT_STREQ(key, expected);
    EXPECT_STREQ(value, "\"OnPing\"");
    // The runner is dropped and collected before the module handlers are removed.
    LuaEval(bag->Machine()->state, "runner = nil collectgarbage()");
    UnregisterLuaModuleHandlers();
    ShutdownActionRegistries();
}

TEST_F(LuaDebugTest, NeighbouringBreakpointsEachHalt)
{
    LuaInstancePtr door = LoadScript(&owner, "Door", kDebugDoor);
    ASSERT_TRUE(door->breakpoints.Push(5));
    ASSERT_TRUE(door->breakpoints.Push(6));
    door->CallFunction("Go", 0);
    ASSERT_EQ(door->haltLine, 5);
    char text[64];
    door->EvaluateExpression("count", text, int(sizeof text)); // a query between does not move it on
    door->stepMode = 0;
    door->Resume();
    EXPECT_EQ(door->runState, LUA_RUN_HALTED);
    EXPECT_EQ(door->haltLine, 6);
    door->stepMode = 0;
    door->Resume();
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
}
