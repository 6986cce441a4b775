// Data-table behaviours: rows counted from 1, and copies that share the rows with a reference each.
#include <gtest/gtest.h>

#include "behaviours/CFBehaviourDataTable.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"
#include "world/SectorTestWorld.h"

#include <string>

namespace
{
class DataTableBehaviourTest : public SectorWorld
{
};

// A row that notes what reaches it.
class NotingRow : public CFEntityClass
{
  public:
    // The stage is logged and then passed on to the base class, so the row's own reference
    // resolution still runs.
    int ResolveReferences(void* world, void* node, int32_t stage) override
    {
        seen += "resolve" + std::to_string(stage) + " ";
        return CFEntityClass::ResolveReferences(world, node, stage);
    }
    void Activate(void*, void*, void*) override { seen += "activate "; }
    void Deactivate() override { seen += "deactivate "; }
    // The calls that reached the row, in order, separated by spaces.
    std::string seen;
};
} // namespace

TEST_F(DataTableBehaviourTest, RowsFollowTheBehavioursStagesAndActivation)
{
    // The table's node is linked under sector 1 of the test world before the table is built on it.
    CFWorldNode* node = MakeNode("Rows");
    node->LinkAsSibling(SectorAt(1), nullptr);
    CFEntityClass* row =
        CreateEntityClassOf<NotingRow>(nullptr, alignof(NotingRow), uint32_t(sizeof(NotingRow)));
    CFBehaviourDataTable table(node);
    // Assign takes an array of rows and a count.
    ASSERT_TRUE(table.table.Assign(&row, 1));
    table.InitialiseStage(world, 2);
    table.Activate(world, nullptr, nullptr);
    table.Deactivate();
    // The log shows the table passing InitialiseStage(2) to the row as ResolveReferences(2), and
    // passing on Activate and Deactivate, in that order.
    EXPECT_EQ(static_cast<NotingRow*>(row)->seen, "resolve2 activate deactivate ");
    // This drops the test's own reference to the row.
    row->Release();
}

TEST_F(DataTableBehaviourTest, RowsFromOneAndCopiesShareThem)
{
    CFEntityClass* rows[2] = {};
    for (CFEntityClass*& row : rows)
        row = CreateEntityClassOf<CFEntityClass>(nullptr, 4, uint32_t(sizeof(CFEntityClass)));
    CFBehaviourDataTable table(nullptr), copy(nullptr);
    // A table with nothing assigned has no rows, so even row 1 is null.
    EXPECT_EQ(DataTableRowCount(table.table), 0);
    EXPECT_EQ(DataTableRow(table.table, 1), nullptr) << "an empty table has no row 1";
    ASSERT_TRUE(table.table.Assign(rows, 2));
    const struct
    {
        int32_t index;
        CFEntityClass* row;
    } cases[] = {{0, nullptr}, {1, rows[0]}, {2, rows[1]}, {3, nullptr}, {-1, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(DataTableRow(table.table, c.index), c.row) << c.index;
    table.CopyTo(&copy, nullptr, nullptr, nullptr);
    EXPECT_EQ(DataTableRowCount(copy.table), 2);
    EXPECT_EQ(DataTableRow(copy.table, 2), rows[1]);
    // The count is 3: one from creation, one from Assign and one from the copy. The copy shares
    // the rows rather than duplicating them.
    EXPECT_EQ(rows[0]->refCount, 3) << "ours, the table's and the copy's";
    // Data tables report kind 10.
    EXPECT_EQ(table.kind, 10);
    for (CFEntityClass* row : rows)
        row->Release();
}

TEST_F(DataTableBehaviourTest, MadeByClassNameOnceRegistered)
{
    // A behaviour factory table is needed before the class can register. It is set back to 0 at
    // the end so later tests start without one.
    CreateBehaviourFactoryTable(8);
    ASSERT_NE(RegisterDataTableBehaviourClass(), nullptr);
    // The behaviour is made from the hash of its class name alone.
    CFBehaviour* made = CreateBehaviour(qkNameHash("CFBehaviourDataTable"), nullptr, "Unknown", nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, 10);
    EXPECT_TRUE(made->IsA(CFBehaviourDataTable::ClassNameHash()));
    EXPECT_EQ(DataTableRowCount(static_cast<CFBehaviourDataTable*>(made)->table), 0);
    delete made;
    CreateBehaviourFactoryTable(0);
}
