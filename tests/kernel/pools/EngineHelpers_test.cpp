// The 16-bit array, the ordered dot product and the extension-less path hash.
#include "kernel/pools/EngineHelpers.h"
#include "kernel/pools/UInt16Array.h"

#include "kernel/qkNameHash.h"

#include <gtest/gtest.h>

TEST(UInt16Array, ReserveKeepsTheFirstValues)
{
    UInt16Array array;
    for (uint16_t v = 1; v <= 6; ++v)
        ASSERT_TRUE(array.Push(v));
    // Reserving below the size truncates: 1 to 6 become 1, 2, 3, and the capacity is exactly 3.
    ASSERT_TRUE(array.Reserve(3));
    EXPECT_EQ(array.Size(), 3u);
    EXPECT_EQ(array.Capacity(), 3u);
    EXPECT_EQ(array[2], 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.begin()) % 16, 0u);
    // Remove takes a value, not an index. After it the array is {1, 3}, so a second Remove(2)
    // fails and index 1 holds 3.
    EXPECT_TRUE(array.Remove(2));
    EXPECT_FALSE(array.Remove(2));
    EXPECT_TRUE(array.Contains(3));
    EXPECT_EQ(array[1], 3);
    // A reserve of zero frees the storage, leaving a null begin.
    array.Reserve(0);
    EXPECT_EQ(array.Size(), 0u);
    EXPECT_EQ(array.begin(), nullptr);
}

TEST(EngineHelpers, DotSumsInOrder)
{
    float out = 0.0f;
    qmVec3DotOrdered(&out, Vec3{1e8f, 1.0f, -1e8f}, Vec3{1.0f, 1.0f, 1.0f});
    EXPECT_EQ(out, 0.0f); // (1e8 + 1) rounds back to 1e8 before z is added
    // Summed in order: 1*4 + 2*5 + 3*6 = 4 + 10 + 18 = 32.
    qmVec3DotOrdered(&out, Vec3{1.0f, 2.0f, 3.0f}, Vec3{4.0f, 5.0f, 6.0f});
    EXPECT_EQ(out, 32.0f);
}

TEST(EngineHelpers, PathHashDropsOnlyTheFileExtension)
{
    // Forward and back slashes hash the same, and the result equals the hash of the backslash form
    // without its extension. Case is folded, and only the last dot's suffix in the final component
    // is dropped.
    EXPECT_EQ(qkPathHashNoExtension("a/b.txt"), qkPathHashNoExtension("a\\b.txt"));
    EXPECT_EQ(qkPathHashNoExtension("a/b.txt"), qkNameHash("a\\b"));
    EXPECT_EQ(qkPathHashNoExtension("a.dir/file"), qkNameHash("a.dir\\file"));
    EXPECT_EQ(qkPathHashNoExtension("A/B.TXT"), qkNameHash("a\\b"));
    EXPECT_EQ(qkPathHashNoExtension("x.y.z"), qkNameHash("x.y"));
    // With a second argument, the result matches qkNameHash given the same second argument.
    EXPECT_EQ(qkPathHashNoExtension("b", 77), qkNameHash("b", 77));
}
