// Vertex pool: reserving room, drawing and the 64-byte rounding of the next position.
#include "app/VertexPool.h"

#include <gtest/gtest.h>

namespace
{
uint32_t g_drawn = 0;
void CountDraw(const VertexFormat*, const uint8_t*, uint32_t count, uint32_t)
{
    g_drawn += count;
}
} // namespace

TEST(VertexPool, DrawRoundsThePositionToSixtyFourBytes)
{
    struct Case
    {
        uint32_t stride, drawn, position;
    } cases[] = {{12, 3, 16}, {12, 16, 16}, {12, 17, 32}, {16, 1, 4}, {64, 1, 1}, {20, 1, 16}, {24, 0, 0}};
    for (const Case& c : cases)
    {
        VertexPool pool;
        ASSERT_TRUE(pool.InitWithStride(nullptr, c.stride, 256));
        pool.Draw(c.drawn, 4);
        EXPECT_EQ(pool.Position(), c.position) << c.stride << " x " << c.drawn;
        EXPECT_EQ(pool.HighWater(), c.position);
    }
}

TEST(VertexPool, ReserveAnswersTheFreeRoomOrNothing)
{
    VertexPool pool;
    uint32_t freeCount = 99;
    // Before InitWithStride there is no buffer. The result is null and freeCount is overwritten
    // with 0, which the starting value of 99 shows.
    EXPECT_EQ(pool.Reserve(1, &freeCount), nullptr); // not initialised
    EXPECT_EQ(freeCount, 0u);
    // A zero stride is refused.
    EXPECT_FALSE(pool.InitWithStride(nullptr, 0, 10));
    ASSERT_TRUE(pool.InitWithStride(nullptr, 12, 20));
    g_drawn = 0;
    pool.SetDrawFunction(CountDraw);
    uint8_t* first = pool.Reserve(0, &freeCount);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(freeCount, 20u);
    pool.Draw(3, 4);
    EXPECT_EQ(g_drawn, 3u);
    // Three vertices drawn at stride 12 round up to 16, so the next block starts 16 × 12 bytes in
    // and 20 − 16 = 4 vertices remain free.
    EXPECT_EQ(pool.Reserve(4, &freeCount), first + 16 * 12);
    EXPECT_EQ(freeCount, 4u);
    EXPECT_EQ(pool.Reserve(5, &freeCount), nullptr);
    EXPECT_EQ(freeCount, 0u);
    // Rounding up would pass the capacity of 20, so the position stops at 20 and a later Reserve
    // finds no room.
    pool.Draw(10, 4); // only the 4 that fit are drawn
    EXPECT_EQ(g_drawn, 7u);
    EXPECT_EQ(pool.Position(), 20u);
    EXPECT_EQ(pool.Reserve(0, &freeCount), nullptr);
    pool.Reset();
    EXPECT_EQ(pool.Capacity(), 0u);
    EXPECT_EQ(pool.HighWater(), 0u);
}
