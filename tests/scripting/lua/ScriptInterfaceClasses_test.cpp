// Action runners made by scripts: run, called with a table, text forms, missing actions, and a node
// script running an action through its self table.
#include "LuaTestSupport.h"

#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"

#include <gtest/gtest.h>

namespace
{
int sRuns = 0;

class RunCountAction : public CFAction
{
  public:
    RunCountAction() : CFAction(0) {}
};

int RunCountHandler(CFActionListEntry*)
{
    ++sRuns;
    return 0;
}

CFActionListEntry* CreateRunCount(const AllocDesc* desc)
{
    return CreateActionEntry<RunCountAction>(desc);
}

ActionTableRecord sRunCountTable[2] = {
    {nullptr, 0, nullptr, nullptr},
    {&RunCountHandler, 0, &CreateRunCount, "TestRunCountAction"},
};

class ScriptInterfaceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitActionRegistries();
        RegisterActionTable(0x5C121702, 2, sRunCountTable);
        sRuns = 0;
    }
    void TearDown() override { ShutdownActionRegistries(); }
    AppGlobals owner;
};
} // namespace

TEST_F(ScriptInterfaceTest, RunnersRunPrintAndTakeAParameterTable)
{
    LuaVirtualMachine* machine = AcquireLuaVirtualMachine(nullptr, nullptr);
    lua_State* L = machine->state;
    ExpectLuaResults(
        L, {
               {"runner = TarskTech.ActionRunner(nil, 'TestRunCountAction') runner:Run() runner:Run()", ""},
               {"return tostring(runner), swig_type(runner)",
                "Action: TestRunCountAction,tarsktech::scripting::ActionInterface *"},
               {"runner({}) runner:Run({})", ""},
               {"return tostring(TarskTech.ActionRunner(nil, 'NoSuchAction'))", "Action: NULL (missing?)"},
               {"TarskTech.ActionRunner(nil, 'NoSuchAction'):Run()", ""},
               {"runner:Run(5)", "error: Expected a table, but got number"},
               {"return TarskTech.ActionRunner(5, 'x')",
                "error: Error in ActionRunner (arg 1), expected 'CFWorldNode *' got 'number'"},
               {"return runner.Run == getmetatable(runner).__call", "true"},
           });
    EXPECT_EQ(sRuns, 4);
    ReleaseLuaVirtualMachine(machine, nullptr);
}

TEST_F(ScriptInterfaceTest, NodeScriptRunsAnActionThroughItsSelfTable)
{
    LuaInstancePtr door = LoadScript(&owner, "Door",
                                     "function Door:Init()\n"
                                     "  local runner = self:RunAction('TestRunCountAction')\n"
                                     "  description = tostring(runner)\n"
                                     "end\n");
    EXPECT_EQ(sRuns, 1);
    lua_State* L = door->Machine()->state;
    EXPECT_EQ(LuaEval(L, "return description"), "Action: TestRunCountAction");
}
