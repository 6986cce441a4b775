// Shuffles by scripted draws: only pairs of different entries swap. Seeded shuffles give the orders
// worked out by hand from the library generator, and leave the shared generator alone.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/ShuffleArray.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
const int32_t* g_draws = nullptr;
int32_t Below(int32_t)
{
    return *g_draws++;
}
int32_t BelowExcept(int32_t, int32_t)
{
    return *g_draws++;
}
} // namespace

TEST(ShuffleArray, SwapsOnlyDifferentEntries)
{
    int values[4] = {0, 1, 2, 3};
    void* array[4] = {&values[0], &values[1], &values[2], &values[3]};
    const int32_t draws[] = {0, 3, 2, 2, 1, 0}; // (0,3) swaps, (2,2) does not, (1,0) swaps
    g_draws = draws;
    SetShuffleRandom(Below, BelowExcept);
    ShuffleArray(array, 4, 3);
    SetShuffleRandom(nullptr, nullptr);
    EXPECT_EQ(g_draws, draws + 6);
    const int want[4] = {1, 3, 2, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(*static_cast<int*>(array[i]), want[i]) << i;

    // The game's generator keeps every entry.
    ShuffleArray(array, 4, 8);
    int sum = 0;
    for (void* p : array)
        sum += *static_cast<int*>(p);
    EXPECT_EQ(sum, 6);
}

// Each swap draws i = RandomBelow(n), then j = RandomBelowExcept(n, i) (redrawn while equal; no draw for
// n = 2). The orders and the generator's state after them were worked out from the generator's steps.
TEST(ShuffleArray, SeededOrdersFollowTheLibraryGenerator)
{
    struct Case
    {
        uint32_t seed;
        int32_t n, swaps;
        std::vector<int> order;
        uint32_t stateAfter;
    };
    const Case cases[] = {
        {1, 4, 8, {3, 2, 1, 0}, 2503793637u},    {12345, 6, 12, {3, 2, 4, 5, 1, 0}, 2382629253u},
        {7, 3, 6, {1, 2, 0}, 2936718116u},       {99, 2, 3, {1, 0}, 3479131364u},
        {5, 5, 2, {3, 1, 2, 4, 0}, 1602335321u},
    };
    const uint32_t savedLibrary = qkLibraryRandomState();
    const uint32_t savedShared = qkSharedRandomState();
    for (const Case& c : cases)
    {
        qkSeedLibraryRandom(c.seed);
        qkSeedSharedRandom(77);
        std::vector<int> values(size_t(c.n));
        for (int i = 0; i < c.n; ++i)
            values[size_t(i)] = i;
        ShuffleArray(values.data(), c.n, c.swaps);
        EXPECT_EQ(values, c.order) << "seed " << c.seed;
        EXPECT_EQ(qkLibraryRandomState(), c.stateAfter) << "seed " << c.seed;
        EXPECT_EQ(qkSharedRandomState(), 77u) << "seed " << c.seed;

        // The pointer form draws the same.
        qkSeedLibraryRandom(c.seed);
        std::vector<int> cells(size_t(c.n));
        std::vector<void*> pointers;
        for (int i = 0; i < c.n; ++i)
        {
            cells[size_t(i)] = i;
            pointers.push_back(&cells[size_t(i)]);
        }
        ShuffleArray(pointers.data(), c.n, c.swaps);
        for (int i = 0; i < c.n; ++i)
            EXPECT_EQ(*static_cast<int*>(pointers[size_t(i)]), c.order[size_t(i)]) << "seed " << c.seed;
    }
    // Nothing to shuffle: no draw.
    qkSeedLibraryRandom(3);
    ShuffleArray(static_cast<int*>(nullptr), 4, 8);
    int one = 0;
    ShuffleArray(&one, 0, 8);
    EXPECT_EQ(qkLibraryRandomState(), 3u);
    qkSeedLibraryRandom(savedLibrary);
    qkSeedSharedRandom(savedShared);
}
