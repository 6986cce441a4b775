// A 3D button's description: whatever state names a record is given, copies hold the five fixed ones.
#include <gtest/gtest.h>

#include "game/core/NamedStringRecord.h"

TEST(NamedStringRecord, EveryRecordHoldsIdleActivePressedAndTwoEmptyNames)
{
    // The test first shows that a record's own state names can be set, replaced and cleared.
    NamedStringRecord given(7, "exam_A01", "Answer_B");
    given.SetStateName(0, "Spin");
    given.SetStateName(3, "Extra");
    given.ClearStateName(1);
    EXPECT_EQ(given.GetStateName(0), "Spin");
    EXPECT_EQ(given.GetStateName(1), "");
    EXPECT_EQ(given.GetStateName(3), "Extra");

    // Copying and assigning both drop the source's names "Spin" and "Extra" and install the five
    // fixed names instead. The id, prop name and node name are carried over.
    NamedStringRecord copied(given);
    NamedStringRecord assigned(0, "", "");
    assigned.ClearStateNames();
    assigned = given;
    const char* const want[5] = {"Idle", "Active", "Pressed", "", ""};
    for (const NamedStringRecord* r : {&copied, &assigned})
    {
        EXPECT_EQ(r->GetId(), 7);
        EXPECT_EQ(r->GetPropName(), "exam_A01");
        EXPECT_EQ(r->GetNodeName(), "Answer_B");
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(r->GetStateName(i), want[i]) << i;
    }
    // Indices outside 0..4 are ignored.
    copied.SetStateName(5, "x");
    // A negative index is ignored the same way, and reading it back gives an empty name.
    copied.SetStateName(-1, "x");
    EXPECT_EQ(copied.GetStateName(5), "");
    EXPECT_EQ(copied.GetStateName(-1), "");
    // Null prop and node names read back as empty strings.
    EXPECT_EQ(NamedStringRecord(1, nullptr, nullptr).GetPropName(), "");
}
