// The cell array's grid from its parameters and its copies' references.
#include <gtest/gtest.h>

#include <memory>

#include "behaviours/CFBehaviourCellArray.h"
#include "world/CFEntityClass.h"

TEST(CellArrayGrid, BoundsGiveTheCellCount)
{
    CFBehaviourCellArray cells(nullptr);
    // The count is (x1-x0+1)*(z1-z0+1): 0..3 by 0..1 gives 4*2=8, -2..2 by 5..5 gives 5; reversed
    // x bounds and a square of 0..32768 are refused, leaving no cells and a count of 0.
    const struct
    {
        int32_t x0, x1, z0, z1;
        bool ok;
        int32_t count;
    } cases[] = {{0, 3, 0, 1, true, 8}, {-2, 2, 5, 5, true, 5}, {3, 0, 0, 1, false, 0},
                 {0, 1 << 15, 0, 1 << 15, false, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(cells.SetGrid(c.x0, c.x1, c.z0, c.z1), c.ok) << c.x0 << ".." << c.x1;
        EXPECT_EQ(cells.cellCount, c.count);
        // Cells exist only after a grid is accepted.
        EXPECT_EQ(cells.cells != nullptr, c.ok);
    }
}

TEST(CellArrayGrid, CopiesTakeOneMoreReferenceOnEveryCell)
{
    CFEntityClass cls;
    {
        auto source = std::make_unique<CFBehaviourCellArray>(nullptr);
        ASSERT_TRUE(source->SetGrid(0, 1, 0, 0));
        for (int i = 0; i < 2; ++i)
        {
            source->cells[i].cls = &cls;
            cls.AddRef();
        }
        // One reference of cls's own plus one per cell: 1+2=3.
        EXPECT_EQ(cls.refCount, 3);
        auto copy = std::make_unique<CFBehaviourCellArray>(nullptr);
        // The copy adds one reference per cell, 3+2=5, and keeps the source's last column 1 from x
        // bounds 0..1.
        source->CopyTo(copy.get(), nullptr, nullptr, nullptr);
        EXPECT_EQ(copy->cellCount, 2);
        EXPECT_EQ(copy->lastColumn, 1);
        EXPECT_EQ(copy->cells[1].cls, &cls);
        EXPECT_EQ(cls.refCount, 5);
        // Destroying the copy drops its two references.
        copy.reset();
        EXPECT_EQ(cls.refCount, 3);
    }
    // The source's destruction drops the other two, back to cls's own one.
    EXPECT_EQ(cls.refCount, 1);
}
