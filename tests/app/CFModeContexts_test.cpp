// A mode's destruction: its controllers released and the owner hook told, once.
#include <gtest/gtest.h>

#include <vector>

#include "app/CFMode.h"
#include "app/contexts/CFController.h"

namespace
{
std::vector<CFMode*> g_released;
void RecordOwner(CFMode* mode)
{
    g_released.push_back(mode);
}
} // namespace

TEST(CFModeContexts, DestructionReleasesControllersAndTellsTheOwnerHook)
{
    g_released.clear();
    CFMode::SetReleaseOwnerHook(RecordOwner);
    auto* mode = new CFMode("contexts");
    auto* a = new CFController();
    auto* b = new CFController();
    a->AddRef(); // kept by the test
    a->next = b, a->prev = b, b->next = a, b->prev = a;
    a->ownerMode = b->ownerMode = mode;
    mode->controllers = a;
    mode->Release();
    EXPECT_EQ(g_released, std::vector<CFMode*>{mode});
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->ownerMode, nullptr);
    a->Release();
    CFMode::SetReleaseOwnerHook(nullptr);
}

#include "app/ClassFactory.h"
#include "app/contexts/FrameworkClasses.h"

TEST(CFModeContexts, ControllersAddedIntoTheRingOrMadeByClassName)
{
    auto* mode = new CFMode("controls");
    EXPECT_EQ(mode->AddController(), nullptr); // no class registry yet
    CreateRefCountedFactoryTable(16);
    RegisterFrameworkClasses();
    CFController* made = mode->AddController();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(mode->controllers, made);
    EXPECT_EQ(made->ownerMode, mode);
    EXPECT_EQ(made->next, made);
    auto* given = new CFController();
    given->AddRef(); // kept by the test
    EXPECT_EQ(mode->AddController(given), given);
    EXPECT_EQ(made->next, given);
    EXPECT_EQ(given->next, made);
    EXPECT_EQ(made->prev, given);
    mode->Release(); // releases both; the test's reference keeps the given one
    EXPECT_EQ(given->ownerMode, nullptr);
    EXPECT_EQ(given->next, given);
    given->Release();
    DestroyFactoryTables();
}
