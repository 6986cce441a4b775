// Hash map of 32-bit keys: the bucket chain, growth, erasure and look-ups.
#include "kernel/HashMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Keys in chain order, walking from the first non-empty bucket.
std::vector<uint32_t> Chain(const HashMap& map)
{
    // Only the first non-empty bucket is walked, and the chain must run on through later buckets,
    // so the result's size equals the node count only while every bucket stays linked.
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < map.BucketCount(); ++i)
        if (HashNode* n = map.BucketFirst(i))
        {
            for (; n; n = n->next)
                keys.push_back(n->key);
            break;
        }
    return keys;
}
} // namespace

TEST(HashMap, KeysOfOneBucketChainInInsertionOrder)
{
    HashMap map;
    // Preset to -1 so the test shows that Insert writes the existed flag.
    int existed = -1;
    HashNode* five = map.Insert(5, 50, &existed);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(existed, 0);
    HashNode* other = map.Insert(37, 370, &existed);
    EXPECT_EQ(existed, 0);
    // With the default divisor of 32, key 37 shares bucket 5 and is chained after 5.
    EXPECT_EQ(map.BucketFirst(5), five); // 37 mod 32 = 5
    EXPECT_EQ(five->next, other);
    EXPECT_EQ(map.Insert(5, 99, &existed), five);
    EXPECT_EQ(existed, 1);
    // Re-inserting key 5 returns the existing node with existed set to 1; the value 99 is ignored.
    EXPECT_EQ(five->value, 50u); // find-or-insert keeps the first value
    // Key 5 grows the array to bucket 5 + 1 = 6 entries.
    EXPECT_EQ(map.BucketCount(), 6u);
}

TEST(HashMap, NewBucketsJoinTheChainInBucketOrder)
{
    HashMap map;
    for (uint32_t key : {9u, 2u, 5u, 34u, 41u, 0u})
        ASSERT_NE(map.Insert(key, key * 10), nullptr);
    // Chain order follows bucket order 0, 2, 5, 9, with 34 (34 mod 32 = 2) after 2 and 41 (41 mod
    // 32 = 9) after 9.
    EXPECT_EQ(Chain(map), (std::vector<uint32_t>{0, 2, 34, 5, 9, 41}));
    for (uint32_t key : {9u, 2u, 5u, 34u, 41u, 0u})
    {
        uint32_t value = 0;
        EXPECT_TRUE(map.Lookup(key, &value));
        EXPECT_EQ(value, key * 10);
    }
    EXPECT_FALSE(map.Lookup(66, nullptr)); // bucket 2, not there
    // Key 41 made the array 10 buckets long, so bucket 31 lies past its end.
    EXPECT_FALSE(map.Lookup(31, nullptr)); // beyond the array
    EXPECT_FALSE(map.Lookup(3, nullptr));  // empty bucket
    EXPECT_EQ(map.BucketLast(2)->key, 34u);
    uint32_t index = 99;
    // PrevBucketLast finds the nearest earlier non-empty bucket: bucket 3 and 4 are empty, so it
    // gives bucket 2's last node, 34, and sets the index to 2; bucket 0 has no earlier bucket and
    // gives null.
    EXPECT_EQ(map.PrevBucketLast(5, &index)->key, 34u);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(map.PrevBucketLast(0, &index), nullptr);
}

TEST(HashMap, ErasingABucketKeepsTheChainIntact)
{
    HashMap map;
    for (uint32_t key : {1u, 33u, 4u, 36u, 7u})
        map.Insert(key, 0);
    // Erasing bucket 4 removes both 4 and 36 and links bucket 1's last node, 33, straight to 7.
    map.EraseBucket(4);
    EXPECT_EQ(Chain(map), (std::vector<uint32_t>{1, 33, 7}));
    EXPECT_EQ(map.BucketLast(1)->next, map.BucketFirst(7));
    EXPECT_EQ(map.Find(36), nullptr);
    map.EraseBucket(1); // the first bucket
    EXPECT_EQ(Chain(map), (std::vector<uint32_t>{7}));
    map.Insert(4, 0); // an empty bucket before the last one refills the chain
    EXPECT_EQ(Chain(map), (std::vector<uint32_t>{4, 7}));
    map.EraseBucket(7); // the last bucket
    EXPECT_EQ(Chain(map), (std::vector<uint32_t>{4}));
    EXPECT_EQ(map.BucketFirst(4)->next, nullptr);
}

TEST(HashMap, ResizeBuckets)
{
    HashMap map;
    map.Insert(3, 0);
    map.Insert(20, 0);
    // ResizeBuckets returns the count before the call: 21 here after key 20, then 21 again when
    // shrinking to 10 drops bucket 20 along with its node.
    EXPECT_EQ(map.ResizeBuckets(8, true), 21u); // keepUsed: never below the highest used bucket
    EXPECT_EQ(map.BucketCount(), 21u);
    EXPECT_EQ(map.ResizeBuckets(10, false), 21u); // bucket 20 goes, with its node
    EXPECT_EQ(map.BucketCount(), 10u);
    EXPECT_EQ(Chain(map), (std::vector<uint32_t>{3}));
    EXPECT_EQ(map.BucketFirst(3)->next, nullptr);
    map.ResizeBuckets(0, false);
    EXPECT_EQ(map.BucketCount(), 0u);
    EXPECT_EQ(map.Find(3), nullptr);
    // Explicit buckets beyond the divisor grow the array.
    HashPair pair = {77, 7};
    // The node takes its value from the pair, and bucket 40 is used in place of 77 mod 32, growing
    // the array to 41 buckets; with no pair the value is 0.
    HashNode* n = map.Insert(&pair, 77, 40, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value, 7u);
    EXPECT_EQ(map.BucketCount(), 41u);
    EXPECT_EQ(map.Insert(nullptr, 78, 40, nullptr)->value, 0u);
}

TEST(HashMap, ManyKeysWithALargeDivisor)
{
    // Multiplying by 2654435761 wraps modulo 2^32, which spreads the 5000 keys over the 1024
    // preset buckets; Chain must still reach every node from the first bucket.
    HashMap map(nullptr, 1024);
    map.ResizeBuckets(1024, false);
    for (uint32_t i = 0; i < 5000; ++i)
        ASSERT_NE(map.Insert(i * 2654435761u, i), nullptr);
    for (uint32_t i = 0; i < 5000; ++i)
    {
        uint32_t v;
        ASSERT_TRUE(map.Lookup(i * 2654435761u, &v));
        ASSERT_EQ(v, i);
    }
    EXPECT_EQ(Chain(map).size(), 5000u);
}

TEST(HashMap, CreateAndDestroy)
{
    HashMap* map = HashMap::Create(nullptr, 16);
    ASSERT_NE(map, nullptr);
    map->Insert(1, 2);
    map->Insert(17, 3);
    // Destroy clears the caller's pointer and returns 1, and it also returns 1 when the pointer is
    // already null; Create with a zero divisor gives null.
    EXPECT_EQ(HashMap::Destroy(&map), 1);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(HashMap::Create(nullptr, 0), nullptr);
    EXPECT_EQ(HashMap::Destroy(&map), 1); // already gone
}

TEST(HashMap, FailedBucketGrowthChangesNothing)
{
    HashMap map;
    map.Insert(5, 1);
    // 2^31 buckets of pointers cannot be allocated.
    EXPECT_EQ(map.Insert(nullptr, 1, 0x7FFFFFFFu, nullptr), nullptr);
    EXPECT_EQ(map.BucketCount(), 6u);
    // The failed resize returns the old count of 6 and keeps the array, so key 5 can still be
    // found.
    EXPECT_EQ(map.ResizeBuckets(0x7FFFFFFFu, false), 6u);
    EXPECT_EQ(map.BucketCount(), 6u);
    EXPECT_NE(map.Find(5), nullptr);
}

TEST(HashMap, FailedNodeAllocationsLeaveTheMapIntact)
{
    // A 4096-byte heap, with allocation set to no retry, makes node allocation fail after a
    // limited number of inserts.
    KernelHeap* heap = qkFindHeap(qkCreateHeap("hash map test", nullptr, 4096, 0x1, 0, 0, 0));
    ASSERT_NE(heap, nullptr);
    const AllocDesc desc = {heap, "Tests", QK_ALLOC_NO_RETRY, 0, QK_PLACE_AUTO, nullptr};
    {
        HashMap map(&desc, 8);
        // A new map has no buckets, so the resize reports a previous count of 0.
        ASSERT_EQ(map.ResizeBuckets(8, false), 0u);
        std::vector<uint32_t> inserted;
        uint32_t key = 0;
        for (; key < 10000; ++key)
        {
            if (!map.Insert(key * 3, key))
                break;
            inserted.push_back(key * 3);
        }
        ASSERT_LT(key, 10000u) << "the small heap never filled";
        std::vector<uint32_t> chain = Chain(map);
        EXPECT_EQ(chain.size(), inserted.size());
        for (uint32_t k : inserted)
            EXPECT_NE(map.Find(k), nullptr);
        // The key whose insert failed must not be left behind as a partial node.
        EXPECT_EQ(map.Find(key * 3), nullptr);
    }
    // The map's scope closes first, so its destructor returns its memory before the heap is
    // destroyed.
    qkDestroyHeap(heap);
}
