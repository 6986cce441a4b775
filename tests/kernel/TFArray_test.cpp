// Growable and counted arrays: reserve, resize, erase, assign and failed allocations.
#include "kernel/InlineArray.h"
#include "kernel/TFArray.h"
#include "kernel/qkHeapAllocator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Three 32-bit fields, so each element is 12 bytes. This lets the tests check copying and
// zero-filling of an element wider than one word.
struct Twelve
{
    uint32_t a, b, c;
};

// EXPECT_EQ needs this to compare elements; it compares all three fields.
bool operator==(const Twelve& x, const Twelve& y)
{
    return x.a == y.a && x.b == y.b && x.c == y.c;
}

// The tests' descriptor: no retry, so the oversized requests below fail at once.
const AllocDesc* TestDesc()
{
    // Static, so every array built from it points at one descriptor that outlives all the tests.
    // The "Tests" category is what the Assign test later finds on the destination.
    static AllocDesc desc = {nullptr, "Tests", QK_ALLOC_NO_RETRY, 0, QK_PLACE_AUTO, nullptr};
    return &desc;
}
} // namespace

TEST(TFArray, ReserveKeepsElementsAndFreesAtZero)
{
    TFArray<uint32_t> a(TestDesc());
    ASSERT_TRUE(a.Reserve(4));
    // The capacity may exceed the request, so the test keeps the real value and asks for exactly
    // that again below.
    uint32_t capacity = a.Capacity();
    EXPECT_GE(capacity, 4u);
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(a.PushBack(i * 10));
    uint32_t* block = a.begin();
    EXPECT_TRUE(a.Reserve(capacity)); // the current capacity: nothing allocated
    EXPECT_EQ(a.begin(), block);
    // Asking for less than the count truncates: {0, 10, 20, 30} becomes {0, 10}, so index 1 holds
    // 10.
    ASSERT_TRUE(a.Reserve(2)); // shrinking keeps the first elements
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(a[1], 10u);
    // A reserve of zero drops the block itself, not just the elements.
    ASSERT_TRUE(a.Reserve(0));
    EXPECT_EQ(a.begin(), nullptr);
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_EQ(a.Count(), 0u);
}

TEST(TFArray, ResizeFillsFromThePrototypeOrWithZeros)
{
    TFCountedArray<Twelve> c(TestDesc());
    const Twelve proto = {7, 8, 9};
    ASSERT_TRUE(c.Resize(2, &proto));
    EXPECT_EQ(c[1], proto);
    // A null prototype zero-fills only the new elements; those already there keep the prototype's
    // values.
    ASSERT_TRUE(c.Resize(4, nullptr));
    EXPECT_EQ(c[0], proto);
    EXPECT_EQ(c[2], (Twelve{0, 0, 0}));
    EXPECT_EQ(c[3], (Twelve{0, 0, 0}));
    ASSERT_TRUE(c.Resize(1));
    EXPECT_EQ(c.Count(), 1u);
    ASSERT_TRUE(c.Resize(0));
    EXPECT_EQ(c.Data(), nullptr);

    // With no descriptor the array still allocates.
    TFArray<Twelve> g;
    ASSERT_TRUE(g.Resize(3, &proto));
    EXPECT_EQ(g.Count(), 3u);
    EXPECT_EQ(g[2], proto);
}

TEST(TFArray, EraseRemovesAnInclusiveRange)
{
    struct Case
    {
        uint32_t first, last;
        std::vector<uint32_t> left;
        int resultIndex; // index of the returned element (== count for the end)
    } cases[] = {
        {1, 2, {'a', 'd'}, 1},
        {0, 0, {'b', 'c', 'd'}, 0},
        {2, 3, {'a', 'b'}, 2},
        {0, 3, {}, 0},
    };
    for (const Case& c : cases)
    {
        TFArray<uint32_t> a;
        for (uint32_t v : {'a', 'b', 'c', 'd'})
            a.PushBack(v);
        // The last pointer is inclusive. For the case {1, 2}, 'b' and 'c' both go, and the
        // returned pointer is index 1, now holding 'd'.
        uint32_t* r = a.Erase(a.begin() + c.first, a.begin() + c.last);
        // When the range reaches the tail, as in {2, 3}, the count drops to 2 and the result
        // equals the new end.
        EXPECT_EQ(r - a.begin(), c.resultIndex);
        EXPECT_EQ(std::vector<uint32_t>(a.begin(), a.end()), c.left);

        TFCountedArray<uint32_t> counted;
        // Resize without a prototype gives four zeroed values, which the loop then overwrites with
        // 'a' to 'd'.
        counted.Resize(4);
        for (uint32_t i = 0; i < 4; ++i)
            counted[i] = 'a' + i;
        // The same table runs against EraseRange, so both containers must agree on the result
        // index and the remaining values.
        uint32_t* cr = counted.EraseRange(counted.Data() + c.first, counted.Data() + c.last);
        EXPECT_EQ(cr - counted.Data(), c.resultIndex);
        EXPECT_EQ(std::vector<uint32_t>(counted.Data(), counted.Data() + counted.Count()), c.left);
    }
    TFArray<uint32_t> a;
    a.PushBack(1);
    EXPECT_EQ(a.Erase(a.begin(), a.begin() + 5), a.end()); // out of range: nothing removed
    EXPECT_EQ(a.Count(), 1u);
}

TEST(TFArray, AssignCopiesDescriptorAndElements)
{
    TFArray<Twelve> src(TestDesc());
    for (uint32_t i = 0; i < 5; ++i)
        src.PushBack({i, i + 1, i + 2});
    TFArray<Twelve> dst;
    dst.PushBack({9, 9, 9});
    // Assign returns the destination itself. The old element {9, 9, 9} is replaced, not appended
    // to.
    EXPECT_EQ(&dst.Assign(src), &dst);
    ASSERT_EQ(dst.Count(), 5u);
    EXPECT_EQ(dst[4], (Twelve{4, 5, 6}));
    // Assign also copies the source's descriptor, so the destination's later allocations use the
    // "Tests" settings.
    EXPECT_TRUE(dst.Allocator().hasDesc);
    EXPECT_STREQ(dst.Allocator().desc.category, "Tests");
    // Assigning an array to itself must keep its five elements.
    EXPECT_EQ(&dst.Assign(dst), &dst);
    EXPECT_EQ(dst.Count(), 5u);

    TFCountedArray<Twelve> a, b;
    b.Resize(2);
    b[1] = {1, 2, 3};
    a.Assign(b);
    EXPECT_EQ(a[1], (Twelve{1, 2, 3}));
}

TEST(TFArray, FailedAllocationsChangeNothing)
{
    TFArray<uint64_t> a(TestDesc());
    for (uint64_t i = 0; i < 3; ++i)
        a.PushBack(i);
    uint64_t* block = a.begin();
    uint32_t capacity = a.Capacity();
    const uint32_t huge = 0x40000000u; // 8 GB of elements: beyond any single allocation
    // The descriptor has no retry, so both oversized requests return false at once. The block,
    // capacity, count and values must all be untouched.
    EXPECT_FALSE(a.Reserve(huge));
    EXPECT_FALSE(a.Resize(huge));
    EXPECT_EQ(a.begin(), block);
    EXPECT_EQ(a.Capacity(), capacity);
    EXPECT_EQ(a.Count(), 3u);
    EXPECT_EQ(a[2], 2u);

    TFCountedArray<uint64_t> c;
    c.Resize(2);
    // The counted array keeps its count of 2 after the failed growth as well.
    EXPECT_FALSE(c.Resize(huge));
    EXPECT_EQ(c.Count(), 2u);
}

TEST(TFArray, BumpOffsetAndOwnedBuffer)
{
    uint32_t offset = 16;
    // The returned value is the offset before the step, and the stored offset advances by the
    // argument: 16 becomes 24, then 24 becomes 28.
    EXPECT_EQ(qkBumpOffset(8, &offset), 16u);
    EXPECT_EQ(qkBumpOffset(4, &offset), 24u);
    EXPECT_EQ(offset, 28u);

    OwnedBuffer kept = {&offset, 0};
    qkOwnedBufferDestroy(&kept, 0);
    EXPECT_EQ(kept.buffer, &offset); // not owned: left alone
    // With the second field 1 the buffer is freed and its pointer cleared.
    OwnedBuffer owned = {qkAllocate(32), 1};
    qkOwnedBufferDestroy(&owned, 0);
    EXPECT_EQ(owned.buffer, nullptr);
    // The record itself is on the heap. Passing 1 as the second argument releases it together with
    // its buffer, so it must not be read afterwards.
    auto* record = static_cast<OwnedBuffer*>(qkAllocate(sizeof(OwnedBuffer)));
    *record = {qkAllocate(16), 1};
    qkOwnedBufferDestroy(record, 1); // frees both; the sanitizer checks for leaks
}

TEST(TFArray, InlineArrayFillsToCapacityAndClears)
{
    // Capacity is fixed at 3: the fourth push fails and the count stays 3.
    InlineArray<uint16_t, 3> a;
    EXPECT_TRUE(a.PushBack(1));
    EXPECT_TRUE(a.PushBack(2));
    EXPECT_TRUE(a.PushBack(3));
    EXPECT_FALSE(a.PushBack(4));
    EXPECT_EQ(a.Count(), 3u);
    EXPECT_EQ(a[2], 3);
    // Clear resets the count, so the next push lands at index 0 again.
    a.Clear();
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_TRUE(a.PushBack(5));
    EXPECT_EQ(a[0], 5);
}
