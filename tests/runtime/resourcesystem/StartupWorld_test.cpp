// Start-up options: world values split into folder and name, modes made and queued, the world class and
// the screen-space culling values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CFMode.h"
#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/ModeStack.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/StartupWorld.h"

namespace
{
// One recorded world start. The defaulted operator== lets a whole vector of these be compared in a
// single EXPECT_EQ.
struct Started
{
    uint32_t classHash;
    std::string name, folder;
    int32_t mode;
    bool operator==(const Started&) const = default;
};
// Filled by RecordStart through the start hook and emptied in SetUp, so each test sees only the
// starts its own ApplyStartupOptions call made.
std::vector<Started> g_started;

void RecordStart(uint32_t classHash, const char* name, const char* folder, int32_t mode)
{
    g_started.push_back({classHash, name, folder ? folder : "<none>", mode});
}

struct PlainMode : CFMode
{
    PlainMode() : CFMode("CFMode_Plain") {}
};
struct RejectedMode : CFMode
{
    // The constructor sets MODE_FLAG_REJECTED, and ModesAreMadeAndQueued expects a mode made this
    // way to be kept off the stack.
    RejectedMode() : CFMode("CFMode_Rejected") { flags |= MODE_FLAG_REJECTED; }
};

class StartupWorldTest : public ::testing::Test
{
  protected:
    // The store must exist before any ConfigStore::Set, and the hook is installed before any test
    // applies options.
    void SetUp() override
    {
        ConfigStore::Create();
        g_started.clear();
        SetWorldStartHook(RecordStart);
    }
    // Undoes SetUp in reverse order: the hook is cleared first, then the store is destroyed.
    void TearDown() override
    {
        SetWorldStartHook(nullptr);
        ConfigStore::Destroy();
    }
};
} // namespace

TEST_F(StartupWorldTest, WorldValuesBecomeFolderAndName)
{
    // Each of the seven values is added under the same key. Four of them start a world: for
    // "levels/forest/clearing" the last segment is the name, and the rest becomes the folder
    // "levels\forest" with backslashes. "\town" loses its leading separator and has no folder, and
    // "/data\caves/deep" mixes both separator kinds. The empty and bare-separator values start
    // nothing.
    for (const char* v : {"", "\\", "/", "levels/forest/clearing", "\\town", "/data\\caves/deep", "plain"})
        ConfigStore::Set("world", v, false);
    ConfigStore::Set("worldclass", "CFMode_Puzzle", true);
    // The return value is the number of worlds started, and each start uses the configured class
    // and mode 1.
    EXPECT_EQ(ApplyStartupOptions(nullptr), 4);
    EXPECT_STREQ(GetWorldClassName(), "CFMode_Puzzle");
    const uint32_t h = qkNameHash("CFMode_Puzzle");
    const std::vector<Started> want = {{h, "clearing", "levels\\forest", 1},
                                       {h, "town", "<none>", 1},
                                       {h, "deep", "data\\caves", 1},
                                       {h, "plain", "<none>", 1}};
    EXPECT_EQ(g_started, want);
}

TEST_F(StartupWorldTest, WithoutWorldValuesNothingStartsAndTheClassIsTheDefault)
{
    // With no world values nothing starts, the count is 0, and the class name falls back to
    // "CFMode_World".
    EXPECT_EQ(ApplyStartupOptions(nullptr), 0);
    EXPECT_TRUE(g_started.empty());
    EXPECT_STREQ(GetWorldClassName(), "CFMode_World");
}

TEST_F(StartupWorldTest, ModesAreMadeAndQueued)
{
    CreateModeFactoryTable(4);
    RegisterModeFactory("CFMode_Plain", 8, true, 0, sizeof(PlainMode), FactoryCreateOf<PlainMode>,
                        FactoryPlacementOf<PlainMode>);
    RegisterModeFactory("CFMode_Rejected", 8, true, 0, sizeof(RejectedMode), FactoryCreateOf<RejectedMode>,
                        FactoryPlacementOf<RejectedMode>);
    // Only "CFMode_Plain" ends up on the queue. The rejected mode is made but not kept, and the
    // unknown name has no factory at all.
    for (const char* v : {"CFMode_Plain", "CFMode_Rejected", "CFMode_Unknown"})
        ConfigStore::Set("mode", v, false);
    ModeStack stack(8, 8, 0);
    ApplyStartupOptions(&stack);
    EXPECT_EQ(stack.QueuedActions(), 1);
    CFMode* plain = stack.FindModeByName("CFMode_Plain", true, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->refCount, 2); // the maker's and the queued push's
    EXPECT_EQ(stack.FindModeByName("CFMode_Rejected", true, false), nullptr);
    // Carrying out the queued push before PopAll means there is a mode on the stack to pop.
    stack.ProcessActions();
    stack.PopAll(true, 0); // both references go with the mode's extra-reference flag
    DestroyFactoryTables();
}

TEST_F(StartupWorldTest, ScreenSpaceCullingValues)
{
    struct Case
    {
        const char* inner;
        const char* outer;
        float wantInner, wantOuter, factor;
    } cases[] = {{"100", "400", 100, 400, 1.0f / -300.0f},
                 {"400", "100", 400, 100, 0},
                 {"-5", "20", 0, 20, 1.0f / -20.0f},
                 {"50", "50", 50, 50, 0}};
    for (const Case& c : cases)
    {
        ConfigStore::Set("screenspaceareainnerradiussqr", c.inner, true);
        // The outer radius key is written "ssaors". All three keys are set again before each
        // apply, so no case inherits values from the one before it.
        ConfigStore::Set("ssaors", c.outer, true);
        ConfigStore::Set("screenspaceareaglobalcull", "0.25", true);
        ApplyStartupOptions(nullptr);
        const ScreenSpaceCulling& s = GetScreenSpaceCulling();
        EXPECT_EQ(s.innerRadiusSqr, c.wantInner) << c.inner << " " << c.outer;
        EXPECT_EQ(s.outerRadiusSqr, c.wantOuter) << c.inner << " " << c.outer;
        EXPECT_FLOAT_EQ(s.factor, c.factor) << c.inner << " " << c.outer;
        EXPECT_EQ(s.globalCull, 0.25f);
    }
}
