// The world's light table as the display manager makes and releases it, and the generated-name counter
// shared between threads under the manager's lock.
#include "world/GeneratedNameCounter.h"
#include "world/WorldLightTable.h"

#include "app/ConfigStore.h"
#include "app/managers/DisplayManager.h"

#include <algorithm>
#include <thread>

// Checks the world light table's lifetime under the display manager, its size limits, and the
// generated-name counter under concurrent use. The table is made during the display manager's
// Init, with its capacity taken from the maxnoofpotlights setting. After Shutdown the table is
// gone and adds fail. The counter hands out consecutive values, and NextGeneratedName formats the
// next one into a caller's buffer.
TEST(WorldLightTable, MadeAndReleasedByTheDisplayManager)
{
    ConfigStore::Create();
    ConfigStore::SetInt("dispflags", 64 | DISPLAY_FLAG_NO_DISPLAY, true);
    ConfigStore::SetInt("maxnoofpotlights", 2, true);
    WorldInstallLightTableHooks();
    DisplayManager* d = CreateDisplayManager();
    d->Init();
    WorldLightTable* table = GetWorldLightTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->capacity, 2u);
    auto* a = reinterpret_cast<CFBehaviour*>(0x10);
    auto* b = reinterpret_cast<CFBehaviour*>(0x20);
    auto* c = reinterpret_cast<CFBehaviour*>(0x30);
    EXPECT_TRUE(WorldLightTableAdd(a));
    EXPECT_TRUE(WorldLightTableAdd(b));
    EXPECT_FALSE(WorldLightTableAdd(c)); // full
    EXPECT_TRUE(WorldLightTableRemove(a));
    EXPECT_FALSE(WorldLightTableRemove(a));
    EXPECT_EQ(table->count, 1u);
    // Removing a leaves b in slot 0, so the remaining entries are moved down to close the gap.
    EXPECT_EQ(table->lights[0], b);
    d->Shutdown();
    EXPECT_EQ(GetWorldLightTable(), nullptr);
    EXPECT_FALSE(WorldLightTableAdd(a));
    DestroyDisplayManager();
    SetDisplayWorldHooks({});
    ConfigStore::Destroy();
}

TEST(WorldLightTable, SizesOutsideTheRangeMakeNoTable)
{
    // Zero, negative and very large sizes are all refused.
    for (int32_t size : {0, -5, 1 << 20})
    {
        WorldCreateLightTable(size);
        EXPECT_EQ(GetWorldLightTable(), nullptr) << size;
    }
    WorldCreateLightTable(1);
    ASSERT_NE(GetWorldLightTable(), nullptr);
    WorldCreateLightTable(0); // the old table goes with it
    EXPECT_EQ(GetWorldLightTable(), nullptr);
}

TEST(GeneratedNameCounter, NamesStayDistinctAcrossThreads)
{
    ConfigStore::Create();
    ConfigStore::SetInt("dispflags", 64 | DISPLAY_FLAG_NO_DISPLAY, true);
    DisplayManager* d = CreateDisplayManager();
    d->Init();
    ResetGeneratedNameCounter();
    char first[16];
    // After the reset the counter starts at 0, and the name is that value after an _r prefix.
    EXPECT_EQ(NextGeneratedName(first, sizeof first), 0u);
    EXPECT_STREQ(first, "_r0");

    constexpr int kThreads = 4, kEach = 500;
    std::vector<uint32_t> seen[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&seen, t]
            {
                for (int i = 0; i < kEach; ++i)
                    seen[t].push_back(NextGeneratedNameValue());
            });
    for (std::thread& t : threads)
        t.join();
    std::vector<uint32_t> all;
    for (const auto& s : seen)
        all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), size_t(kThreads * kEach));
    // Four threads of 500 draws each, after the first name, must cover 1 to 2000 exactly, so no
    // value was handed out twice or skipped.
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], uint32_t(i + 1)) << i;

    char small[4];
    NextGeneratedName(small, sizeof small); // cut to what fits
    // The next value is 2001, so _r2001 is cut to the three characters that fit beside the
    // terminator.
    EXPECT_EQ(std::string(small), "_r2");
    d->Shutdown();
    DestroyDisplayManager();
    ConfigStore::Destroy();
}
