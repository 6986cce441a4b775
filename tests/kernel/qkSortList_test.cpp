// Sort lists: layout, the three sorts and their orders.
#include "kernel/qkSortList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstring>
#include <vector>

namespace
{
// Deletes a test's list through qkFree, so each list built by qkCreateSortList is released with a
// single call when its ListPtr goes out of scope.
struct ListDeleter
{
    void operator()(SortList* l) const { qkFree(l); }
};
using ListPtr = std::unique_ptr<SortList, ListDeleter>;

// Builds a list holding the given keys in order, with each entry's value set to its original
// index; the index is what lets later checks prove stability and that no entry is lost or
// repeated.
ListPtr Make(const std::vector<float>& keys, uint32_t flags = 0)
{
    // Capacity is one more than the key count, so an empty key vector still asks for a list of
    // capacity 1 rather than 0.
    ListPtr list(qkCreateSortList(static_cast<uint32_t>(keys.size()) + 1, flags, nullptr));
    for (size_t i = 0; i < keys.size(); ++i)
        list->Entries()[i] = {keys[i], static_cast<uint32_t>(i)};
    // The entries are written directly rather than appended, so the count has to be set by hand
    // afterwards or the sorts would see an empty list.
    list->count = static_cast<uint32_t>(keys.size());
    return list;
}

// Keys and Values read the first count entries through Entries() after a sort, so they follow
// whichever buffer the sort left as the current one; merge sort may swap it with secondBuffer.
std::vector<float> Keys(SortList* list)
{
    std::vector<float> keys;
    for (uint32_t i = 0; i < list->count; ++i)
        keys.push_back(list->Entries()[i].key);
    return keys;
}

std::vector<uint32_t> Values(SortList* list)
{
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < list->count; ++i)
        values.push_back(list->Entries()[i].value);
    return values;
}

// The quicksort takes the first and last entry, both inclusive, plus a pivot key, here the first
// entry's key; the count check stops an empty list from passing a last pointer that lies before
// the array.
void Quick(SortList* list)
{
    if (list->count)
        qkQuickSortByFloatKey(list->Entries(), list->Entries() + list->count - 1, list->Entries()[0].key);
}

// A deterministic pseudo-random sequence.
std::vector<float> Random(size_t n, uint32_t seed, float scale)
{
    std::vector<float> keys(n);
    for (float& k : keys)
    {
        // Linear congruential step, so each seed always gives the same sequence.
        seed = seed * 214013u + 2531011u;
        // Bits 16 to 30 give 0 to 32767; subtracting 16384 centres them on -16384 to 16383 before
        // scaling, so with scale 0.01 keys lie in -163.84 to 163.83.
        k = (static_cast<float>((seed >> 16) & 0x7FFF) - 16384.0f) * scale;
    }
    return keys;
}
} // namespace

TEST(qkSortList, LayoutIsOneAlignedBlock)
{
    for (uint32_t flags : {0u, uint32_t(QK_SORTLIST_NO_SECOND_BUFFER)})
    {
        ListPtr list(qkCreateSortList(10, flags, nullptr));
        ASSERT_NE(list, nullptr);
        // Both with and without a second buffer, the entries must start on a 128-byte boundary and
        // lie past the SortList header.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(list->entries) % 128, 0u);
        EXPECT_GE(static_cast<char*>(list->entries) - reinterpret_cast<char*>(list.get()),
                  static_cast<ptrdiff_t>(sizeof(SortList)));
        EXPECT_EQ(list->capacity, 10u);
        EXPECT_EQ(list->count, 0u);
        EXPECT_EQ(list->flags, flags);
        if (flags & QK_SORTLIST_NO_SECOND_BUFFER)
            EXPECT_EQ(list->secondBuffer, nullptr);
        else
            EXPECT_EQ(list->secondBuffer, static_cast<char*>(list->entries) + 10 * sizeof(SortEntry));
    }
    ListPtr wide(qkCreateSortList16(3, 0, qkAllocDesc(QK_AD_RENDER)));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->secondBuffer, static_cast<char*>(wide->entries) + 3 * sizeof(SortEntry16));
    // qkAllocDesc(QK_AD_RENDER) must agree with the qkAllocDescs table entry on the no-pool flag.
    EXPECT_EQ(qkAllocDesc(QK_AD_RENDER)->flags & QK_ALLOC_NO_POOL,
              qkAllocDescs[QK_AD_RENDER].flags & QK_ALLOC_NO_POOL);
    EXPECT_EQ(sizeof(SortEntry), 8u);
    EXPECT_EQ(sizeof(SortEntry16), 16u);
}

// With a count of 0 or 1, none of the three sorts may swap buffers or change a key.
TEST(qkSortList, EmptyAndSingleListsAreLeftAlone)
{
    for (const std::vector<float>& keys : {std::vector<float>{}, std::vector<float>{3.0f}})
    {
        ListPtr list = Make(keys);
        void* entries = list->entries;
        Quick(list.get());
        qkMergeSortByFloatKey(list.get());
        qkRadixSortList(list.get());
        EXPECT_EQ(list->entries, entries);
        EXPECT_EQ(Keys(list.get()), keys);
    }
}

// The expected orders match comparing the keys' bit patterns as unsigned integers: the set sign
// bit puts every negative key after every non-negative one, and among negatives a larger magnitude
// has a larger pattern, so -0.5 comes before -1 and -4.
TEST(qkSortList, RadixOrderOfNegativeKeys)
{
    ListPtr list = Make({2.0f, -1.0f, 0.5f});
    qkRadixSortList(list.get());
    EXPECT_EQ(Keys(list.get()), (std::vector<float>{0.5f, 2.0f, -1.0f}));
    ListPtr mixed = Make({-0.5f, 3.0f, -4.0f, 0.0f, -1.0f, 1.0f});
    qkRadixSortList(mixed.get());
    EXPECT_EQ(Keys(mixed.get()), (std::vector<float>{0.0f, 1.0f, 3.0f, -0.5f, -1.0f, -4.0f}));
    ListPtr single = Make({2.0f, 1.0f}, QK_SORTLIST_NO_SECOND_BUFFER);
    qkRadixSortList(single.get()); // no second buffer: nothing happens
    EXPECT_EQ(Keys(single.get()), (std::vector<float>{2.0f, 1.0f}));
}

TEST(qkSortList, MergeSortIsStableAndSwapsBuffersOnOddPasses)
{
    struct Case
    {
        std::vector<float> keys;
        bool swapped; // odd number of passes
    } cases[] = {
        {{3, 1, 2, 1, 3, 1}, true}, // widths 1, 2, 4: three passes
        {{2, 2, 1, 1}, false},      // widths 1, 2
        {{1, 0}, true},
        {{5, 4, 3, 2, 1, 0, 1, 2, 3}, false}, // widths 1, 2, 4, 8
    };
    for (const Case& c : cases)
    {
        ListPtr list = Make(c.keys);
        void* entries = list->entries;
        void* second = list->secondBuffer;
        qkMergeSortByFloatKey(list.get());
        // The merge passes alternate between the two buffers, so an odd pass count leaves the
        // result in the former secondBuffer with the two pointers exchanged, and an even count
        // leaves them where they started.
        EXPECT_EQ(list->entries == second && list->secondBuffer == entries, c.swapped);
        std::vector<std::pair<float, uint32_t>> expected;
        for (size_t i = 0; i < c.keys.size(); ++i)
            expected.push_back({c.keys[i], static_cast<uint32_t>(i)});
        // std::stable_sort on key and original index is the reference order, since it keeps equal
        // keys in their insertion order.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(list->Entries()[i].key, expected[i].first);
            EXPECT_EQ(list->Entries()[i].value, expected[i].second); // insertion order among equals
        }
    }
}

TEST(qkSortList, MergeSortMatchesAStableSortWithManyTies)
{
    // The sizes include powers of two and their neighbours, so the last merge width both fits
    // exactly and overruns the list.
    for (size_t n : {2u, 3u, 5u, 8u, 9u, 31u, 64u, 100u, 1023u, 5000u})
    {
        std::vector<float> keys = Random(n, static_cast<uint32_t>(n) * 3, 1.0f);
        for (float& k : keys)
            k = std::floor(k / 4096.0f); // eight distinct keys
        ListPtr list = Make(keys);
        qkMergeSortByFloatKey(list.get());
        std::vector<uint32_t> expected(n);
        for (uint32_t i = 0; i < n; ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        EXPECT_EQ(Values(list.get()), expected) << n;

        ListPtr quick = Make(keys);
        Quick(quick.get());
        std::vector<float> sortedKeys = keys;
        std::sort(sortedKeys.begin(), sortedKeys.end());
        // The quicksort is not stable, so only its keys are compared, not its values.
        EXPECT_EQ(Keys(quick.get()), sortedKeys) << n;
    }
}

TEST(qkSortList, KeyPairMergeSort)
{
    ListPtr list(qkCreateSortList16(3, 0, nullptr));
    list->Entries16()[0] = {0.5f, 2, {0, 0}};
    list->Entries16()[1] = {0.7f, 1, {1, 0}};
    list->Entries16()[2] = {0.3f, 1, {2, 0}};
    list->count = 3;
    // Entries are ordered by primary first and then by secondary, so the two entries with primary
    // 1 come out as 0.3 then 0.7, ahead of primary 2.
    qkMergeSortByKeyPair(list.get());
    const SortEntry16* e = list->Entries16();
    EXPECT_EQ(e[0].primary, 1);
    EXPECT_EQ(e[0].secondary, 0.3f);
    EXPECT_EQ(e[1].primary, 1);
    EXPECT_EQ(e[1].secondary, 0.7f);
    EXPECT_EQ(e[2].primary, 2);
    EXPECT_EQ(e[2].secondary, 0.5f);
}

TEST(qkSortList, AllSortsAgreeOnRandomKeys)
{
    for (size_t n : {2u, 3u, 17u, 1000u, 4099u})
    {
        std::vector<float> keys = Random(n, static_cast<uint32_t>(n), 0.01f);
        // Copying the first key to the middle forces at least one tie; for n = 2 both keys become
        // equal.
        keys[n / 2] = keys[0]; // some duplicates
        std::vector<float> expected = keys;
        std::sort(expected.begin(), expected.end());

        ListPtr quick = Make(keys), merge = Make(keys), radix = Make(keys);
        Quick(quick.get());
        qkMergeSortByFloatKey(merge.get());
        qkRadixSortList(radix.get());
        EXPECT_EQ(Keys(quick.get()), expected);
        EXPECT_EQ(Keys(merge.get()), expected);
        // Radix: non-negative ascending, then negative by descending magnitude.
        std::vector<float> radixExpected;
        for (float k : expected)
            if (!std::signbit(k))
                radixExpected.push_back(k);
        for (auto it = expected.rbegin(); it != expected.rend(); ++it)
            if (std::signbit(*it))
                radixExpected.push_back(*it);
        EXPECT_EQ(Keys(radix.get()), radixExpected);
        // Every value survives each sort exactly once.
        for (ListPtr* l : {&quick, &merge, &radix})
        {
            // After sorting, the values must be exactly 0 to n-1, which shows each entry was moved
            // and none was duplicated or dropped.
            std::vector<uint32_t> values = Values(l->get());
            std::sort(values.begin(), values.end());
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(values[i], i);
        }
    }
}

TEST(qkSortList, QuickSortCopesWithHostileInput)
{
    // Sorted, reversed and constant runs; a pivot outside the keys is replaced, not trusted.
    std::vector<float> sorted(3000), reversed(3000), constant(3000, 1.0f);
    // Sorted, reversed and constant runs of 3000 keys each are the inputs that unbalance a naive
    // partition.
    for (int i = 0; i < 3000; ++i)
        sorted[i] = static_cast<float>(i), reversed[i] = static_cast<float>(3000 - i);
    for (const auto& keys : {sorted, reversed, constant})
    {
        ListPtr list = Make(keys);
        Quick(list.get());
        std::vector<float> expected = keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Keys(list.get()), expected);
    }
    ListPtr list = Make({3, 1, 2});
    // With a pivot above every key, and then below every key, the three entries still come out
    // sorted.
    qkQuickSortByFloatKey(list->Entries(), list->Entries() + 2, 100.0f);
    EXPECT_EQ(Keys(list.get()), (std::vector<float>{1, 2, 3}));
    qkQuickSortByFloatKey(list->Entries(), list->Entries() + 2, -100.0f);
    EXPECT_EQ(Keys(list.get()), (std::vector<float>{1, 2, 3}));
}

TEST(qkSortList, RadixPassIsStableOnOneByte)
{
    std::vector<SortEntry> src = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}};
    // On a little-endian host byte 1 is bits 8 to 15, giving the keys 2, 1, 3, 1 and 2 in that
    // byte.
    const uint32_t bytes[] = {0x0201, 0x0101, 0x0300, 0x0100, 0x0201};
    for (size_t i = 0; i < src.size(); ++i)
        std::memcpy(&src[i].key, &bytes[i], 4);
    std::vector<SortEntry> dst(src.size());
    qkRadixPass(1, dst.data(), src.data(), 5);
    std::vector<uint32_t> order;
    for (const SortEntry& e : dst)
        order.push_back(e.value);
    // A stable pass on byte 1 takes the two 1s in input order (values 1, 3), then the two 2s (0,
    // 4), then the 3 (2).
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 0, 4, 2}));
}
