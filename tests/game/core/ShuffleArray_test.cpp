// Shuffles by scripted draws: only pairs of different entries swap.
#include <gtest/gtest.h>

#include "game/core/ShuffleArray.h"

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

    // The shared generator keeps every entry.
    ShuffleArray(array, 4, 8);
    int sum = 0;
    for (void* p : array)
        sum += *static_cast<int*>(p);
    EXPECT_EQ(sum, 6);
}
