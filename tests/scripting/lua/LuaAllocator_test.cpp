// The context allocator: small blocks from the pool, size transitions, an exhausted pool.
#include "scripting/lua/LuaScriptContext.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Writes first, first+1, and so on. The byte arithmetic wraps at 256.
void Fill(void* block, size_t size, uint8_t first)
{
    for (size_t i = 0; i < size; ++i)
        static_cast<uint8_t*>(block)[i] = uint8_t(first + i);
}

// True when the block still holds the pattern that Fill wrote with the same first byte.
bool Holds(const void* block, size_t size, uint8_t first)
{
    for (size_t i = 0; i < size; ++i)
        if (static_cast<const uint8_t*>(block)[i] != uint8_t(first + i))
            return false;
    return true;
}
} // namespace

TEST(LuaAllocator, SmallBlocksStayInThePoolUntilTheyGrow)
{
    LuaScriptContext context;
    // A 20-byte request is served from the small-block pool, so blockCount, the count of heap
    // blocks, stays 0.
    void* block = context.ReallocateBlock(nullptr, 0, 20);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(context.smallBlocks.CountUsed(), 1u);
    EXPECT_EQ(context.blockCount, 0u);
    // Pool blocks are 8-byte aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    Fill(block, 20, 1);

    EXPECT_EQ(context.ReallocateBlock(block, 20, 30), block); // 20 to 30 keeps the address
    // A pool entry has room for 36 bytes, so all 36 are filled, and all 36 move when the block
    // leaves the pool.
    Fill(block, 36, 1);
    void* grown = context.ReallocateBlock(block, 30, 50); // 30 to 50 moves, 36 bytes copied
    ASSERT_NE(grown, block);
    EXPECT_TRUE(Holds(grown, 36, 1));
    EXPECT_EQ(context.smallBlocks.CountUsed(), 0u);
    EXPECT_EQ(context.blockCount, 1u);
    // byteTotal counts heap bytes only: the 50 of the grown block.
    EXPECT_EQ(context.byteTotal, 50u);

    void* shrunk = context.ReallocateBlock(grown, 50, 12); // back into the pool, 12 bytes copied
    EXPECT_TRUE(Holds(shrunk, 12, 1));
    EXPECT_EQ(context.smallBlocks.CountUsed(), 1u);
    EXPECT_EQ(context.blockCount, 0u);
    // The heap block was freed, so both heap counters go back to 0.
    EXPECT_EQ(context.byteTotal, 0u);

    void* large = context.ReallocateBlock(nullptr, 0, 100);
    Fill(large, 100, 7);
    void* larger = context.ReallocateBlock(large, 100, 400);
    EXPECT_TRUE(Holds(larger, 100, 7));
    EXPECT_EQ(context.byteTotal, 400u);
    // A new size of 0 frees the block and returns null.
    EXPECT_EQ(context.ReallocateBlock(larger, 400, 0), nullptr);
    EXPECT_EQ(context.ReallocateBlock(shrunk, 12, 0), nullptr);
    EXPECT_EQ(context.smallBlocks.CountUsed(), 0u);
    EXPECT_EQ(context.blockCount, 0u);
    EXPECT_EQ(context.byteTotal, 0u);
}

TEST(LuaAllocator, ExhaustedPoolServesSmallBlocksFromTheHeap)
{
    LuaScriptContext context;
    void* pooled = context.ReallocateBlock(nullptr, 0, 8);
    // A frozen pool gives out no new entries. The 8-byte block taken before stays in use.
    context.smallBlocks.SetFlags(POOL_FROZEN);

    void* block = context.ReallocateBlock(nullptr, 0, 20);
    ASSERT_NE(block, nullptr);
    // The small request went to the heap instead.
    EXPECT_EQ(context.blockCount, 1u);
    EXPECT_EQ(context.smallBlocks.CountUsed(), 1u);
    Fill(block, 36, 3);
    // A heap block up to 36 bytes is resized in place.
    EXPECT_EQ(context.ReallocateBlock(block, 20, 36), block);
    void* grown = context.ReallocateBlock(block, 36, 64); // a heap block: reallocated, not read as an entry
    EXPECT_TRUE(Holds(grown, 36, 3));
    EXPECT_EQ(context.blockCount, 1u);
    EXPECT_EQ(context.smallBlocks.CountUsed(), 1u);

    void* shrunk = context.ReallocateBlock(grown, 64, 10); // no entry to move into: stays on the heap
    EXPECT_TRUE(Holds(shrunk, 10, 3));
    EXPECT_EQ(context.blockCount, 1u);

    context.smallBlocks.SetFlags(POOL_KEEP_SPARE);
    void* again = context.ReallocateBlock(shrunk, 10, 30); // still small: same block
    EXPECT_EQ(again, shrunk);
    EXPECT_EQ(context.ReallocateBlock(again, 30, 0), nullptr); // freed to the heap, the pool untouched
    EXPECT_EQ(context.blockCount, 0u);
    EXPECT_EQ(context.smallBlocks.CountUsed(), 1u);
    context.ReallocateBlock(pooled, 8, 0);
    // Freeing the pooled block returns its entry.
    EXPECT_EQ(context.smallBlocks.CountUsed(), 0u);
}

TEST(LuaAllocator, OutputKeepsWhatFits)
{
    struct Case
    {
        // The capacity includes the terminating zero, so a capacity of 5 keeps four characters.
        uint16_t capacity;
        const char* pieces[3];
        const char* text;
        uint16_t length;
    };
    // A piece that does not fit is cut to what fits, and any later pieces are dropped. A capacity
    // of 1 leaves only the terminator.
    const Case cases[] = {
        {16, {"abc", "def", nullptr}, "abcdef", 6},
        {5, {"abc", "def", nullptr}, "abcd", 4},
        {5, {"abcd", "x", "y"}, "abcd", 4},
        {1, {"abc", nullptr, nullptr}, "", 0},
    };
    for (const Case& c : cases)
    {
        LuaScriptContext context;
        char buffer[32];
        // The '#' fill shows that a terminator was written right after the kept text.
        std::memset(buffer, '#', sizeof buffer);
        context.AppendOutput("ignored"); // no buffer yet
        context.SetOutputBuffer(buffer, c.capacity);
        for (const char* piece : c.pieces)
            if (piece)
                context.AppendOutput(piece);
        EXPECT_STREQ(buffer, c.text) << c.capacity;
        EXPECT_EQ(context.outputLength, c.length) << c.capacity;
    }
}
