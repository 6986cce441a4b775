// The framework registration entry: step order, the registration rows present so far, and later
// registrations replacing earlier ones.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/ClassFactory.h"
#include "app/ModeStack.h"
#include "behaviours/BehaviourClasses.h"
#include "framework/data/RuntimeClassFactories.h"
#include "framework/data/RuntimeClassRows.h"
#include "framework/mode/FrameworkRegistration.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"

namespace
{
// Each step function appends its own number here, so the vector records the order in which
// RegisterFrameworkLayer ran them; SetUp empties it.
std::vector<int> g_registrationOrder;

class FrameworkRegistration : public ::testing::Test
{
  protected:
    // Registrations are cleared before the tables are rebuilt, so no function added by an earlier
    // test runs against the new tables.
    void SetUp() override
    {
        ClearFrameworkRegistrations();
        g_registrationOrder.clear();
        CreateModeFactoryTable(64);
        CreateRefCountedFactoryTable(256);
        CreateBehaviourFactoryTable(256);
    }
    void TearDown() override
    {
        ClearFrameworkRegistrations();
        CreateBehaviourFactoryTable(0);
        DestroyFactoryTables();
    }
};

// Base mode with kind 1; the derived type below sets kind 2 and is larger, so an object built by
// the later registration can be told apart from one built by the earlier.
struct RegistrationGlobal : CFMode
{
    RegistrationGlobal() : CFMode("Global") {}
    int kind = 1;
};
struct RegistrationGameGlobal : RegistrationGlobal
{
    RegistrationGameGlobal() { kind = 2; }
    double wider[4] = {};
};

struct RegistrationBehaviour : CFBehaviour
{
    explicit RegistrationBehaviour(CFWorldNode* node) : CFBehaviour(node, 0) {}
};

// Cursor pair on the same pattern: the base has kind 1, the derived type kind 3.
struct RegistrationCursor
{
    int kind = 1;
};
struct RegistrationUserCursor : RegistrationCursor
{
    RegistrationUserCursor() { kind = 3; }
};

void RegistrationStepA()
{
    g_registrationOrder.push_back(1);
}
void RegistrationStepB()
{
    g_registrationOrder.push_back(2);
}
void RegistrationStepC()
{
    g_registrationOrder.push_back(3);
}

// A registration step that fills the behaviour factory table through the engine's own class
// registration.
void RegistrationEngineLayer()
{
    RegisterBehaviourClasses();
}
} // namespace

TEST_F(FrameworkRegistration, StepsRunInTheEntrysOrderAndEachFunctionOnce)
{
    // Trace: A is added to the type-table step, B and C to the engine-standard step, C also to the
    // boot step, and the second B is dropped. The run gives {1,2,3,3}, so the type-table step
    // comes first, then engine-standard in the order added, then boot states. C runs twice because
    // duplicates are refused only within one step.
    EXPECT_TRUE(AddFrameworkRegistration(kRegisterBootStates, RegistrationStepC));
    EXPECT_TRUE(AddFrameworkRegistration(kRegisterEngineStandard, RegistrationStepB));
    EXPECT_TRUE(AddFrameworkRegistration(kRegisterTypeTable, RegistrationStepA));
    EXPECT_TRUE(AddFrameworkRegistration(kRegisterEngineStandard, RegistrationStepC));
    EXPECT_TRUE(AddFrameworkRegistration(kRegisterEngineStandard, RegistrationStepB)); // kept once
    EXPECT_FALSE(AddFrameworkRegistration(kFrameworkRegistrationStepCount, RegistrationStepA));
    EXPECT_FALSE(AddFrameworkRegistration(kRegisterModes, nullptr));
    RegisterFrameworkLayer();
    EXPECT_EQ(g_registrationOrder, (std::vector<int>{1, 2, 3, 3}));
}

TEST_F(FrameworkRegistration, AFullStepDropsFurtherFunctions)
{
    // Captureless lambdas convert to FrameworkRegisterFn; these eight are distinct functions that
    // fill the menus step, so the ninth add is refused.
    const FrameworkRegisterFn fns[] = {
        [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {},
    };
    for (FrameworkRegisterFn fn : fns)
        EXPECT_TRUE(AddFrameworkRegistration(kRegisterMenus, fn));
    EXPECT_FALSE(AddFrameworkRegistration(kRegisterMenus, RegistrationStepA));
}

TEST(FrameworkRegistrationRows, NumberedInOrderWithTheControllerAndCursorRowsRepeated)
{
    // Rows are numbered from 1 with no gaps, in array order.
    for (uint32_t i = 0; i < kRuntimeClassRowCount; ++i)
        EXPECT_EQ(kRuntimeClassRows[i].row, i + 1);
    // Counts the rows whose class name matches by text.
    auto count = [](const char* name)
    {
        int n = 0;
        for (const RuntimeClassRow& row : kRuntimeClassRows)
            n += std::strcmp(row.className, name) == 0;
        return n;
    };
    EXPECT_EQ(count("tarsktech::framework::controller::CController"), 3);
    EXPECT_EQ(count("tarsktech::framework::cursor::CCursor"), 3);
    EXPECT_EQ(count("CFBehaviourController"), 2);
    EXPECT_EQ(count("CFBehaviourProp"), 1);
}

// Lists the rows the built layers register through the entry; every present row carries the row's
// flags. The rows still missing are printed, so the gaps stay visible.
TEST_F(FrameworkRegistration, RowsPresentCarryTheirFlags)
{
    // Only the behaviour classes are registered here; every other row found must come from
    // registrations made outside this test. By this list, rows 1, 2 and 29 are missing, and so is
    // everything from 74 up except 125.
    AddFrameworkRegistration(kRegisterEngineStandard, RegistrationEngineLayer);
    RegisterFrameworkLayer();
    std::vector<uint16_t> present;
    std::string missing;
    for (const RuntimeClassRow& row : kRuntimeClassRows)
    {
        const ClassFactoryEntry* entry = FindRuntimeClassRow(row);
        if (!entry)
        {
            missing += " " + std::to_string(row.row);
            continue;
        }
        present.push_back(row.row);
        EXPECT_EQ(entry->flags, row.flags) << row.className;
    }
    std::cout << "rows not registered yet:" << missing << "\n";
    EXPECT_EQ(present,
              (std::vector<uint16_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 125}));
}

TEST_F(FrameworkRegistration, ALaterRegistrationOfANameIsWhatGetsCreated)
{
    // Two registrations under one name: the table still holds one entry, and the later size and
    // create function replace the earlier ones.
    RegisterModeFactory("tarsktech::framework::mode::Global", 16, true, 0, sizeof(RegistrationGlobal),
                        CreateFrameworkMode<RegistrationGlobal>, nullptr);
    ClassFactoryEntry* game =
        RegisterModeFactory("tarsktech::framework::mode::Global", 16, true, 0, sizeof(RegistrationGameGlobal),
                            CreateFrameworkMode<RegistrationGameGlobal>, nullptr);
    EXPECT_EQ(GetModeFactoryTable()->count, 1u);
    ModeStack stack(4, 8, 0);
    auto* mode = static_cast<RegistrationGlobal*>(
        stack.CreateModeByName(nullptr, "tarsktech::framework::mode::Global", 0, 0));
    ASSERT_NE(mode, nullptr);
    // Kind 2 shows the derived type was built; the mode records the entry that made it and sits on
    // a 16-byte boundary.
    EXPECT_EQ(mode->kind, 2);
    EXPECT_EQ(mode->factoryEntry, game);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mode) % 16, 0u);
    stack.ProcessActions(); // the stack takes the mode, and gives it back when it goes

    // The same replacement for the ref-counted table: a lookup by the name's hash returns the
    // later entry, whose create builds a kind 3 cursor.
    RegisterRefCountedFactory("tarsktech::framework::cursor::CCursor", 16, true, 0,
                              sizeof(RegistrationCursor), FactoryCreateOf<RegistrationCursor>,
                              FactoryPlacementOf<RegistrationCursor>);
    RegisterRefCountedFactory("tarsktech::framework::cursor::CCursor", 16, true, 0,
                              sizeof(RegistrationUserCursor), FactoryCreateOf<RegistrationUserCursor>,
                              FactoryPlacementOf<RegistrationUserCursor>);
    ClassFactoryEntry* cursor = FindRefCountedFactory(qkNameHash("tarsktech::framework::cursor::CCursor"));
    ASSERT_NE(cursor, nullptr);
    auto* made = static_cast<RegistrationCursor*>(cursor->create(0, 0, nullptr, cursor));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, 3);
    // The factory-made object is torn down by an explicit destructor call, and its block is then
    // released with FactoryFree rather than delete.
    made->~RegistrationCursor();
    FactoryFree(made);
}

TEST(FrameworkClassFactories, ModesComeFromClassFactoryMemoryAndPlacementOfNullIsNull)
{
    // An entry built by hand outside any table, so create can be called on it directly.
    ClassFactoryEntry entry{qkNameHash("tarsktech::framework::mode::Global"),
                            sizeof(RegistrationGameGlobal),
                            "tarsktech::framework::mode::Global",
                            0,
                            16,
                            CreateFrameworkMode<RegistrationGameGlobal>,
                            nullptr};
    // Counts the live blocks in the "Class Factory" category of the default heap; creating one
    // mode should add exactly one.
    auto classFactoryBlocks = []
    {
        HeapCategoryStats stats{};
        qkGetCategoryStats("Class Factory", &stats, qkGetDefaultHeap());
        return stats.blocks;
    };
    const uint32_t before = classFactoryBlocks();
    auto* mode = static_cast<RegistrationGameGlobal*>(entry.create(0, 0, nullptr, &entry));
    ASSERT_NE(mode, nullptr);
    // The block count is checked only when a default heap exists.
    if (qkGetDefaultHeap())
        EXPECT_EQ(classFactoryBlocks(), before + 1);
    EXPECT_EQ(mode->factoryEntry, &entry);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mode) % 16, 0u);
    mode->Release();
    // Both placement helpers return null when given no memory instead of constructing into it.
    EXPECT_EQ(PlaceFrameworkMode<RegistrationGlobal>(nullptr, 0, &entry), nullptr);
    EXPECT_EQ(PlaceFrameworkBehaviour<RegistrationBehaviour>(nullptr, nullptr), nullptr);
}

// Hash order is unsigned: names whose hashes have the top bit set sort after those that do not, and
// every one is found by the binary search once the table is sorted.
TEST_F(FrameworkRegistration, SortedRegistriesOrderHashesAsUnsigned)
{
    std::vector<std::string> names;
    // Forty-eight names, asserted below to give hashes on both sides of the top bit, so a signed
    // comparison would put part of them out of order.
    for (int i = 0; i < 48; ++i)
        names.push_back("tarsktech::framework::test::Class" + std::to_string(i));
    for (const std::string& name : names)
        ASSERT_NE(RegisterRefCountedFactory(name.c_str(), 4, true, 0, 4, nullptr, nullptr), nullptr);
    const ClassFactoryTable* table = GetRefCountedFactoryTable();
    ASSERT_FALSE(table->unsorted);
    bool high = false, low = false;
    for (uint32_t i = 0; i < table->count; ++i)
    {
        // Checked as uint32: neighbours must strictly increase, so two names with the same hash
        // would also fail here.
        high |= table->entries[i].nameHash >= 0x80000000u;
        low |= table->entries[i].nameHash < 0x80000000u;
        if (i)
            EXPECT_LT(table->entries[i - 1].nameHash, table->entries[i].nameHash);
    }
    ASSERT_TRUE(high && low) << "the names should give hashes on both sides of 0x80000000";
    for (const std::string& name : names)
        EXPECT_NE(FindRefCountedFactory(qkNameHash(name.c_str())), nullptr) << name;
}
