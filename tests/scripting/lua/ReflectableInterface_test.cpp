// Actions made by name for a script: unknown names, runs from the start each time, the node they run
// for and the reference the interface holds.
#include "behaviours/ActionList.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "scripting/lua/ReflectableInterface.h"
#include "scripting/lua/LuaScriptContext.h"
#include "world/CFWorldNode.h"

#include <gtest/gtest.h>

using tarsktech::scripting::ActionInterface;
using tarsktech::scripting::CreateActionForNode;

namespace
{
// sRuns counts handler calls, sResets counts InitParams calls and sRanFor keeps the node of the
// last run; SetUp clears all three so each test starts from zero.
int sRuns = 0;
int sResets = 0;
CFWorldNode* sRanFor = nullptr;

class TallyAction : public CFAction
{
  public:
    TallyAction() : CFAction(0) {}
    // Each reset of the action's parameters lands here, so the tests can tell how many times an
    // action was set back to its defaults.
    void InitParams() override { ++sResets; }
};

int TallyHandler(CFActionListEntry* entry)
{
    ++sRuns;
    // The node is read through the entry's context; an entry with no context records nullptr
    // instead.
    sRanFor = entry->m_context ? entry->m_context->GetNode() : nullptr;
    // Marking the action done means a second Run only calls the handler again if the interface
    // resets it first.
    static_cast<CFAction*>(entry)->m_flags |= ACTION_DONE;
    return 0;
}

CFActionListEntry* CreateTally(const AllocDesc* desc)
{
    return CreateActionEntry<TallyAction>(desc);
}

// Row 0 is left empty; the tests expect the made action's record to be row 1.
ActionTableRecord sTallyTable[2] = {
    {nullptr, 0, nullptr, nullptr},
    {&TallyHandler, 0, &CreateTally, "TestTallyAction"},
};

class ActionInterfaceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitActionRegistries();
        RegisterActionTable(0x5C121701, 2, sTallyTable);
        sRuns = sResets = 0;
        sRanFor = nullptr;
        // An interface given no node runs for this node, as the first case of the run test
        // expects.
        script.actionContext.node = ScriptNode();
    }
    void TearDown() override { ShutdownActionRegistries(); }
    // Nodes outside the pools (no slot): the interfaces only pass them on.
    static CFWorldNode* ScriptNode()
    {
        static CFWorldNode node;
        return &node;
    }
    static CFWorldNode* OtherNode()
    {
        static CFWorldNode node;
        return &node;
    }
    LuaScriptContext script;
};
} // namespace

TEST_F(ActionInterfaceTest, UnknownNameHoldsNothingAndRunsNothing)
{
    // An unknown name, an empty name and a null name must each leave nothing held and make Run
    // call no handler.
    for (const char* name : {"NoSuchAction", "", static_cast<const char*>(nullptr)})
    {
        ActionInterface action(&script, nullptr, name);
        EXPECT_EQ(action.held, nullptr);
        action.Run();
        EXPECT_EQ(sRuns, 0);
    }
    EXPECT_EQ(CreateActionForNode(nullptr, "NoSuchAction"), nullptr);
}

TEST_F(ActionInterfaceTest, EachRunStartsFromTheBeginningForItsNode)
{
    struct Case
    {
        CFWorldNode* given;
        CFWorldNode* expected;
    };
    // A null node falls back to the script's node, and an explicit node is kept as given.
    for (const Case& c : {Case{nullptr, ScriptNode()}, Case{OtherNode(), OtherNode()}})
    {
        sRuns = 0;
        ActionInterface action(&script, c.given, "testtallyaction"); // names are found by hash: any case
        ASSERT_NE(action.Action(), nullptr);
        EXPECT_EQ(sResets, 1) << "defaults set when made";
        sResets = 0;
        EXPECT_EQ(action.Action()->m_context, &action.context);
        EXPECT_EQ(action.Action()->m_record, &sTallyTable[1]);
        EXPECT_EQ(action.node, c.expected);
        action.Run();
        action.Run(); // done after the first, but reset before the second
        EXPECT_EQ(sRuns, 2);
        EXPECT_EQ(sRanFor, c.expected);
    }
}

TEST_F(ActionInterfaceTest, InterfaceHoldsOneReference)
{
    ActionContext context;
    CFAction* action = CreateActionForNode(&context, "TestTallyAction");
    ASSERT_NE(action, nullptr);
    // The created action starts with the one reference the test owns; the interface adds one and
    // gives it back on leaving its scope, and the closing Release returns the test's own.
    ASSERT_EQ(action->m_refCount, 1);
    {
        ActionInterface held(&script, nullptr, action);
        EXPECT_EQ(action->m_refCount, 2);
        held.Run();
        EXPECT_EQ(sRuns, 1);
    }
    EXPECT_EQ(action->m_refCount, 1);
    action->Release();
}
