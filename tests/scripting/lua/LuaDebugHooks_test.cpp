// The script debugger on fixture scripts: breakpoints, step over and out, start-paused, the game pause
// of halted scripts, and the budget that still holds while the hook stands.
#include "LuaTestSupport.h"

#include "app/Application.h"
#include "app/ConfigStore.h"
#include "app/ModeStack.h"
#include "scripting/lua/LuaDebugHooks.h"

#include <gtest/gtest.h>

namespace
{
// Line numbers matter: Go's call of Helper is on line 5.
const char kDoor[] = "function Door:Helper()\n"    // 1
                     "  helperRan = true\n"        // 2
                     "end\n"                       // 3
                     "function Door:Go()\n"        // 4
                     "  self:Helper()\n"           // 5
                     "  count = 2\n"               // 6
                     "  local items = { { name = 'a' }, { name = 'b' } }\n" // 7
                     "  count = 3\n"               // 8
                     "end\n";                      // 9

class LuaDebugTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ConfigStore::Create();
        previousStack = SetApplicationModeStack(&stack);
    }
    void TearDown() override
    {
        SetApplicationModeStack(previousStack);
        ConfigStore::Destroy();
    }
    LuaInstancePtr Door()
    {
        LuaInstancePtr door = LoadScript(&owner, "Door", kDoor);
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
    ConfigStore::SetInt("LuaBreakpointPauseGame", 1, true);
    LuaInstancePtr door = Door();
    ASSERT_TRUE(door->breakpoints.Push(5));
    door->CallFunction("Go", 0);
    EXPECT_EQ(door->runState, LUA_RUN_HALTED);
    EXPECT_EQ(door->haltLine, 5);
    EXPECT_EQ(Globals(door.get()), "nil,nil");
    EXPECT_EQ(LuaDebugPauseCount(), 1);
    EXPECT_EQ(stack.PausedGroups() & 2u, 2u) << "the game pauses while the script is halted";

    // Halted in step mode 1: calls are refused until a tool lets it go.
    door->CallFunction("Go", 0);
    EXPECT_EQ(door->runState, LUA_RUN_HALTED);

    door->stepMode = 3; // over the call on line 5
    door->Resume();
    EXPECT_EQ(door->runState, LUA_RUN_HALTED);
    EXPECT_EQ(door->haltLine, 6);
    EXPECT_EQ(Globals(door.get()), "true,nil") << "the callee ran without halting inside";
    EXPECT_EQ(LuaDebugPauseCount(), 1);

    door->stepMode = 0; // run on: line 5's breakpoint is behind
    door->Resume();
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
    EXPECT_EQ(Globals(door.get()), "true,3");
    EXPECT_EQ(LuaDebugPauseCount(), 0);
    EXPECT_EQ(stack.PausedGroups() & 2u, 0u);

    // A new pass meets the breakpoint again; with it removed the script runs through.
    door->CallFunction("Go", 0);
    EXPECT_EQ(door->haltLine, 5);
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
    ConfigStore::SetInt("LuaStartPaused", 1, true);
    LuaInstancePtr door(CreateLuaScriptInstance(&owner, nullptr, ""));
    door->SetScriptSource("Door", kDoor);
    door->EnsureClassTable("Door", false);
    door->RunChunk(kDoor, int(sizeof kDoor - 1), "Door");
    EXPECT_EQ(door->runState, LUA_RUN_HALTED);
    EXPECT_EQ(door->haltLine, 1);
    door->stepMode = 0;
    door->Resume();
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
    door->CallFunction("Go", 0);
    EXPECT_EQ(Globals(door.get()), "true,3");
}

TEST_F(LuaDebugTest, TheBudgetHoldsWhileTheHookStands)
{
    LuaInstancePtr door = LoadScript(&owner, "Loop", "function Loop:Spin() while true do end end\n");
    door->Machine()->guard.instructionBudget = 200000; // the same check, smaller
    ASSERT_TRUE(door->breakpoints.Push(40));          // never reached: the hook stands for nothing
    EXPECT_EQ(door->CallFunction("Spin", 0), 0) << "the runaway loop is stopped";
    EXPECT_EQ(door->runState, LUA_RUN_IDLE);
}
