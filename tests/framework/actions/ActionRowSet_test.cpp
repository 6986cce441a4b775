// A second row set registered beside the framework's: each set's instances read their own rows,
// defaults, ranges and store, and the framework's parameter look-up refuses another set's actions.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/actions/ActionRowSet.h"
#include "framework/actions/FrameworkActionHandlers.h"
#include "framework/actions/FrameworkActions.h"
#include "framework/data/FrameworkDataTypes.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectedParam.h"
#include "registry/TypeRegistry.h"

namespace
{

constexpr uint32_t kTestGroup = 0x7E57600Du;
constexpr uint32_t kTargetKey = 0x13B1857Du; // the framework's "Target" key, here a number
constexpr uint32_t kScaleKey = 0x5CA1E000u;
constexpr uint32_t kCountKey = 0x0C0C0C0Cu;
constexpr uint32_t kCurveKey = 0x00330205u;

const FrameworkClassRow kTestActionRows[] = {
    {"test_rows_first", 0, FrameworkHandler::Empty, 0, 0, 1, 0x11111111u},
    {"test_rows_second", 0, FrameworkHandler::Empty, 0, 1, 2, 0x22222222u},
};
const FrameworkClassParamRow kTestActionParams[] = {
    {"Target", kTargetKey, PK_UINT32, 0, 4, 7, 0.0f, false, 0.0f, 0.0f},
    {"Scale", kScaleKey, PK_FLOAT, 0, 4, 0, 0.5f, true, 0.0f, 1.0f},
};
const FrameworkClassRow kTestConditionRows[] = {
    {"test_rows_condition", 0, FrameworkHandler::Empty, 0, 0, 1, 0x33333333u},
};
const FrameworkClassParamRow kTestConditionParams[] = {
    {"Count", kCountKey, PK_UINT8, 0, 1, 3, 0.0f, true, 1.0f, 9.0f},
};

int gBound = 0;

int TestRowHandler(CFActionListEntry*)
{
    return 1;
}

ActionHandlerFn TestRecordHandler(const FrameworkClassRow&, RowKind)
{
    return TestRowHandler;
}

void TestActionBound(CFActionListEntry*)
{
    ++gBound;
}

extern ActionRowSet sTestRowSet;

constexpr auto kTestActionCreates =
    RowSetCreates<sTestRowSet, RowKind::Action>(std::make_index_sequence<2>());
constexpr auto kTestConditionCreates =
    RowSetCreates<sTestRowSet, RowKind::Condition>(std::make_index_sequence<1>());

// One store for both kinds, with the unsigned and tenths ranges the framework's set leaves out.
constexpr ActionRowSetRows kTestSetRows = {
    {kTestActionRows, 2, kTestActionParams, 2, kTestActionCreates.data(), "TestRowActions"},
    {kTestConditionRows, 1, kTestConditionParams, 1, kTestConditionCreates.data(), "TestRowConditions"},
    64,
    0,
    kRowRangesUint32 | kRowRangesUnitTenths,
    TestRecordHandler,
    TestActionBound,
};

ActionRowStorage<3, 3, 64> sTestRowStorage;
ActionRowSet sTestRowSet(kTestSetRows, sTestRowStorage.Space());

class ActionRowSetTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitActionRegistries();
        RegisterFrameworkDataTypes();
        RegisterFrameworkActionTables();
        uint32_t actions = 0, conditions = 0;
        ActionTableRecord* a = sTestRowSet.Table(RowKind::Action, &actions);
        ActionTableRecord* c = sTestRowSet.Table(RowKind::Condition, &conditions);
        RegisterConditionTable(kTestGroup, conditions, c);
        RegisterActionTable(kTestGroup, actions, a);
    }
    void TearDown() override
    {
        ShutdownActionRegistries();
        ClearTypeRegistry();
    }

    static CFActionListEntry* Make(const char* name, bool condition)
    {
        const ActionTableRecord* r =
            condition ? FindCondition(qkNameHash(name), 0) : FindAction(qkNameHash(name), 0);
        EXPECT_NE(r, nullptr) << name;
        return r ? r->create(nullptr) : nullptr;
    }
};

} // namespace

TEST_F(ActionRowSetTest, EachSetsInstancesReadTheirOwnRows)
{
    CFActionListEntry* mine = Make("test_rows_first", false);
    CFActionListEntry* framework = Make("faFramework_AlterAlpha_OnRuntimeClass", false); // row 0 too
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(framework, nullptr);
    EXPECT_EQ(static_cast<RowAction*>(mine)->Row(), static_cast<RowAction*>(framework)->Row());
    EXPECT_EQ(static_cast<RowAction*>(mine)->Set(), &sTestRowSet);
    EXPECT_EQ(static_cast<RowAction*>(framework)->Set(), &FrameworkActionRowSet());
    EXPECT_STREQ(mine->GetName(), "test_rows_first");
    EXPECT_EQ(mine->m_layoutHash, 0x11111111u);
    EXPECT_EQ(FindAction(qkNameHash("test_rows_first"), kTestGroup)->handler, &TestRowHandler);

    // The same key: a number in this set, a node reference in the framework's.
    ReflectedParam p{};
    ASSERT_TRUE(mine->FindParam(kTargetKey, &p));
    EXPECT_EQ(FindParamKind(p.kindHash), PK_UINT32);
    EXPECT_EQ(*p.GetUInt32(0), 7u);
    ASSERT_TRUE(framework->FindParam(kTargetKey, &p));
    EXPECT_EQ(FindParamKind(p.kindHash), PK_NODE);

    // The framework's look-up by name reads only its own set's rows, though the row number is valid there.
    EXPECT_NE(FrameworkActionParam(framework, "Target"), nullptr);
    EXPECT_EQ(FrameworkActionParam(mine, "Target"), nullptr);
    EXPECT_EQ(FrameworkActionValue<uint32_t>(mine, "Curve", 0xFFu), 0xFFu);

    // Binding runs the set's own hook, and only for its actions.
    gBound = 0;
    mine->OnBind(nullptr, nullptr);
    framework->OnBind(nullptr, nullptr);
    EXPECT_EQ(gBound, 1);
    mine->Destroy();
    framework->Destroy();
}

TEST_F(ActionRowSetTest, OneSharedStoreAndTheSetsRanges)
{
    const ReflectedParamTable* store = sTestRowSet.Params(RowKind::Action);
    EXPECT_EQ(sTestRowSet.Params(RowKind::Condition), store);
    EXPECT_EQ(store->entryCount, 3u);
    EXPECT_EQ(store->indexMask + 1, 64u);
    EXPECT_NE(FrameworkActionParams(), FrameworkConditionParams());

    // The condition's entry sits after the actions' and is found through its own class.
    CFActionListEntry* condition = Make("test_rows_condition", true);
    ASSERT_NE(condition, nullptr);
    ReflectedParam p{};
    ASSERT_TRUE(condition->FindParam(kCountKey, &p));
    EXPECT_EQ(*static_cast<uint8_t*>(p.value), 3);
    const uint8_t* count = static_cast<const uint8_t*>(p.extra);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count[0], 1);
    EXPECT_EQ(count[1], 9);
    EXPECT_FALSE(condition->FindParam(kTargetKey, &p));
    condition->Destroy();

    // Unsigned numbers and unit ranges get this set's ranges; the framework's keep none and fifty steps.
    CFActionListEntry* first = Make("test_rows_first", false);
    ASSERT_TRUE(first->FindParam(kTargetKey, &p));
    const uint32_t* range = static_cast<const uint32_t*>(p.extra);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range[0], 0u);
    EXPECT_EQ(range[1], UINT32_MAX);
    EXPECT_EQ(range[2], 7u);
    first->Destroy();
    CFActionListEntry* second = Make("test_rows_second", false);
    ASSERT_TRUE(second->FindParam(kScaleKey, &p));
    ASSERT_NE(p.extra, nullptr);
    EXPECT_FLOAT_EQ(static_cast<const float*>(p.extra)[3], 10.0f);
    EXPECT_FLOAT_EQ(*p.GetFloat(0), 0.5f);
    second->Destroy();
    CFActionListEntry* framework = Make("faFramework_AlterAlpha_OnRuntimeClass", false);
    ASSERT_TRUE(framework->FindParam(kCurveKey, &p));
    EXPECT_EQ(p.extra, nullptr);
    framework->Destroy();
}
