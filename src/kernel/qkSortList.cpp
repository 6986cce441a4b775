// Sort lists: flat arrays of {float key, value} entries in one 128-byte-aligned block.
#include "qkSortList.h"

#include <cstring>
#include <utility>

namespace
{
constexpr uintptr_t kAlign = 128;

SortList* CreateList(uint32_t capacity, uint32_t flags, const AllocDesc* desc, size_t entrySize)
{
    bool second = (flags & QK_SORTLIST_NO_SECOND_BUFFER) == 0;
    size_t buffer = static_cast<size_t>(capacity) * entrySize;
    // The record, slack up to the first 128-byte boundary after it, then the buffers.
    size_t header = (sizeof(SortList) + kAlign - 1) & ~(kAlign - 1);
    size_t total = header + buffer * (second ? 2 : 1);
    AllocDesc local = desc ? *desc : *qkAllocDesc(QK_AD_DEFAULT);
    if (!(flags & QK_SORTLIST_DESC_AS_IS))
        local.flags |= QK_ALLOC_NO_POOL;
    void* block = qkAllocate(total, &local, QK_KIND_RAW, kAlign, "qkCreateSortList", 0, local.tag);
    if (!block)
        return nullptr;
    SortList* list = static_cast<SortList*>(block);
    char* entries = static_cast<char*>(block) + header;
    list->entries = entries;
    list->secondBuffer = second ? entries + buffer : nullptr;
    list->capacity = capacity;
    list->count = 0;
    list->flags = flags;
    return list;
}

// Stable merge of src[lo, mid) and src[mid, hi) into dst[lo, hi): the left entry wins ties. Branch-free
// steps, four at a time while both runs have four left, then single steps.
template <typename Entry, typename Less>
void MergeRuns(Entry* dst, const Entry* src, uint32_t lo, uint32_t mid, uint32_t hi, Less less)
{
    const Entry* a = src + lo;
    const Entry* aEnd = src + mid;
    const Entry* b = src + mid;
    const Entry* bEnd = src + hi;
    Entry* out = dst + lo;
    auto step = [&]
    {
        bool right = less(*b, *a);
        const Entry* pick = right ? b : a; // a select, not a branch
        *out++ = *pick;
        b += right;
        a += !right;
    };
    while (aEnd - a >= 4 && bEnd - b >= 4)
    {
        step();
        step();
        step();
        step();
    }
    while (a < aEnd && b < bEnd)
        step();
    if (a < aEnd)
        std::memcpy(out, a, (aEnd - a) * sizeof(Entry));
    else if (b < bEnd)
        std::memcpy(out, b, (bEnd - b) * sizeof(Entry));
}

// The same for two runs of equal width w, filled from both ends at once: the front takes the smaller entry
// (the left one on ties), the back the larger (the right one on ties). w steps each fill all 2w slots
// without reading past either run, and the two independent chains run in parallel.
template <typename Entry, typename Less>
void MergeEqualRuns(Entry* dst, const Entry* src, uint32_t lo, uint32_t w, Less less)
{
    const Entry* a = src + lo;
    const Entry* b = a + w;
    const Entry* aBack = b - 1;
    const Entry* bBack = b + w - 1;
    Entry* out = dst + lo;
    Entry* outBack = out + 2 * w - 1;
    for (uint32_t k = 0; k < w; ++k)
    {
        bool right = less(*b, *a);
        *out++ = *(right ? b : a);
        b += right;
        a += !right;
        bool left = less(*bBack, *aBack);
        *outBack-- = *(left ? aBack : bBack);
        aBack -= left;
        bBack -= !left;
    }
}

template <typename Entry, typename Less> void MergeSort(SortList* list, Less less)
{
    if (!list || !list->secondBuffer || list->count < 2)
        return;
    Entry* src = static_cast<Entry*>(list->entries);
    Entry* dst = static_cast<Entry*>(list->secondBuffer);
    const uint32_t n = list->count;
    bool swapped = false;
    for (uint32_t width = 1; width<n; width = width> n / 2 ? n : width * 2)
    {
        if (width == 1)
        {
            // Runs of one: each pair in order, the left entry first on ties.
            uint32_t lo = 0;
            for (; lo + 1 < n; lo += 2)
            {
                bool right = less(src[lo + 1], src[lo]);
                dst[lo] = src[lo + right];
                dst[lo + 1] = src[lo + !right];
            }
            if (lo < n)
                dst[lo] = src[lo];
            std::swap(src, dst);
            swapped = !swapped;
            continue;
        }
        for (uint32_t lo = 0; lo < n; lo += 2 * width)
        {
            uint32_t mid = lo + width < n ? lo + width : n;
            uint32_t hi = mid + width < n ? mid + width : n;
            if (hi - mid == width)
                MergeEqualRuns(dst, src, lo, width, less);
            else
                MergeRuns(dst, src, lo, mid, hi, less);
        }
        std::swap(src, dst);
        swapped = !swapped;
    }
    if (swapped)
        std::swap(list->entries, list->secondBuffer);
}

inline uint32_t KeyBits(const SortEntry& e)
{
    uint32_t bits;
    std::memcpy(&bits, &e.key, 4);
    return bits;
}

// Short ranges finish by insertion, which beats further partitioning.
constexpr ptrdiff_t kInsertionLimit = 32;

void InsertionSort(SortEntry* first, SortEntry* last)
{
    for (SortEntry* i = first + 1; i <= last; ++i)
    {
        SortEntry v = *i;
        SortEntry* j = i;
        while (j > first && v.key < (j - 1)->key)
        {
            *j = *(j - 1);
            --j;
        }
        *j = v;
    }
}

// The scanning partition: from the left over keys below the pivot, from the right over keys above it,
// exchanging the out-of-place pairs until the scans meet. Afterwards [first, j] holds no key above the pivot
// and [i, last] none below it, with j < i. The scans are bounded, so the ends of [first, last] need not hold
// guards; with the pivot within its keys they never reach the bounds anyway.
void PartitionScalar(SortEntry* first, SortEntry* last, float pivot, SortEntry*& iOut, SortEntry*& jOut)
{
    SortEntry* i = first;
    SortEntry* j = last;
    while (i <= j)
    {
        while (i <= last && i->key < pivot)
            ++i;
        while (j >= first && j->key > pivot)
            --j;
        if (i <= j)
        {
            std::swap(*i, *j);
            ++i;
            --j;
        }
    }
    iOut = i;
    jOut = j;
}

// The same exchanges found a block at a time: each side first records, without branches, which of its next
// kBlock entries are out of place, then the recorded pairs are exchanged. The middle that remains is
// finished by bounded scans.
constexpr int kBlock = 64;

void PartitionBlocks(SortEntry* first, SortEntry* last, float pivot, SortEntry*& iOut, SortEntry*& jOut)
{
    SortEntry* l = first; // entries before l hold no key above the pivot
    SortEntry* r = last;  // entries after r hold no key below it
    uint8_t offL[kBlock], offR[kBlock];
    int numL = 0, numR = 0, startL = 0, startR = 0;
    while (r - l + 1 >= 2 * kBlock)
    {
        if (numL == 0)
        {
            startL = 0;
            for (int k = 0; k < kBlock; ++k)
            {
                offL[numL] = static_cast<uint8_t>(k);
                numL += !(l[k].key < pivot);
            }
        }
        if (numR == 0)
        {
            startR = 0;
            for (int k = 0; k < kBlock; ++k)
            {
                offR[numR] = static_cast<uint8_t>(k);
                numR += !(r[-k].key > pivot);
            }
        }
        int num = numL < numR ? numL : numR;
        for (int k = 0; k < num; ++k)
            std::swap(l[offL[startL + k]], r[-offR[startR + k]]);
        numL -= num;
        numR -= num;
        startL += num;
        startR += num;
        if (numL == 0)
            l += kBlock;
        if (numR == 0)
            r -= kBlock;
    }
    PartitionScalar(l, r, pivot, iOut, jOut); // finishes the middle that remains
}

void QuickSort(SortEntry* first, SortEntry* last, float pivot)
{
    while (first < last)
    {
        if (last - first < kInsertionLimit)
        {
            InsertionSort(first, last);
            return;
        }
        SortEntry* i;
        SortEntry* j;
        PartitionBlocks(first, last, pivot, i, j);
        if (j >= last || i <= first)
            PartitionScalar(first, last, pivot, i, j); // both parts are then strictly smaller
        // Sort the smaller part by recursion and the larger in this loop, so the stack stays shallow.
        if (j - first < last - i)
        {
            if (first < j)
                QuickSort(first, j, first->key);
            first = i;
        }
        else
        {
            if (i < last)
                QuickSort(i, last, i->key);
            last = j;
        }
        pivot = first->key;
    }
}
} // namespace

SortList* qkCreateSortList(uint32_t capacity, uint32_t flags, const AllocDesc* desc)
{
    return CreateList(capacity, flags, desc, sizeof(SortEntry));
}

SortList* qkCreateSortList16(uint32_t capacity, uint32_t flags, const AllocDesc* desc)
{
    return CreateList(capacity, flags, desc, sizeof(SortEntry16));
}

void qkQuickSortByFloatKey(SortEntry* first, SortEntry* last, float pivotKey)
{
    if (!first || !last || first >= last)
        return;
    // The scans rely on the pivot lying within the keys; any other pivot is replaced by the first key.
    if (pivotKey != first->key)
    {
        bool below = false, above = false;
        for (const SortEntry* e = first; e <= last; ++e)
        {
            below |= e->key <= pivotKey;
            above |= e->key >= pivotKey;
        }
        if (!below || !above)
            pivotKey = first->key;
    }
    QuickSort(first, last, pivotKey);
}

void qkMergeSortByFloatKey(SortList* list)
{
    MergeSort<SortEntry>(list, [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; });
}

void qkMergeSortByKeyPair(SortList* list)
{
    MergeSort<SortEntry16>(
        list, [](const SortEntry16& a, const SortEntry16& b)
        { return a.primary < b.primary || (a.primary == b.primary && a.secondary < b.secondary); });
}

void qkRadixPass(int byteIndex, SortEntry* dst, const SortEntry* src, uint32_t count)
{
    alignas(128) uint32_t counts[256];
    std::memset(counts, 0, sizeof counts);
    const int shift = byteIndex * 8;
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        ++counts[(KeyBits(src[i]) >> shift) & 0xFF];
        ++counts[(KeyBits(src[i + 1]) >> shift) & 0xFF];
        ++counts[(KeyBits(src[i + 2]) >> shift) & 0xFF];
        ++counts[(KeyBits(src[i + 3]) >> shift) & 0xFF];
    }
    for (; i < count; ++i)
        ++counts[(KeyBits(src[i]) >> shift) & 0xFF];
    uint32_t offset = 0;
    for (uint32_t& c : counts)
    {
        uint32_t n = c;
        c = offset;
        offset += n;
    }
    for (i = 0; i < count; ++i)
        dst[counts[(KeyBits(src[i]) >> shift) & 0xFF]++] = src[i];
}

void qkRadixSortList(SortList* list)
{
    if (!list || !list->secondBuffer || list->count < 2)
        return;
    SortEntry* a = static_cast<SortEntry*>(list->entries);
    SortEntry* b = static_cast<SortEntry*>(list->secondBuffer);
    qkRadixPass(0, b, a, list->count);
    qkRadixPass(1, a, b, list->count);
    qkRadixPass(2, b, a, list->count);
    qkRadixPass(3, a, b, list->count);
}
