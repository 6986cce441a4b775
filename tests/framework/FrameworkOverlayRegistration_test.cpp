// The overlay and screen-fade layers' registration through the framework entry: their rows are present
// with the rows' flags, and a node of each data type gets its class.
#include <gtest/gtest.h>

#include <cstring>

#include "app/ClassFactory.h"
#include "framework/data/RuntimeClassFactories.h"
#include "framework/data/RuntimeClassRows.h"
#include "framework/mode/FrameworkRegistration.h"
#include "framework/overlays/FrameworkOverlayClasses.h"
#include "framework/utils/CScreenFade.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"

namespace
{
TEST(FrameworkOverlayRegistration, RowsOfTheOverlayAndFadeStepsArePresentWithTheirFlags)
{
    ClearFrameworkRegistrations();
    CreateBehaviourFactoryTable(64);
    AddFrameworkRegistration(kRegisterOverlays, RegisterFrameworkOverlayClasses);
    AddFrameworkRegistration(kRegisterScreenFade, RegisterScreenFadeClasses);
    RegisterFrameworkLayer();
    const uint16_t expected[] = {133, 134, 136, 137, 145};
    int found = 0;
    for (const RuntimeClassRow& row : kRuntimeClassRows)
    {
        bool wanted = false;
        for (uint16_t r : expected)
            wanted |= r == row.row;
        const ClassFactoryEntry* entry = FindRuntimeClassRow(row);
        if (!wanted)
            continue;
        ++found;
        ASSERT_NE(entry, nullptr) << row.className;
        EXPECT_EQ(entry->flags, row.flags) << row.className;
    }
    EXPECT_EQ(found, 5);
    ClearFrameworkRegistrations();
    CreateBehaviourFactoryTable(0);
    DestroyFactoryTables();
}
} // namespace
