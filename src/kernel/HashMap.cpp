// Hash map of 32-bit keys to 32-bit values: buckets index into one singly linked chain of all nodes.
#include "HashMap.h"

#include <new>

// A zero divisor becomes 32 here, while Create rejects it. The bucket array starts empty and is
// grown only by Insert.
HashMap::HashMap(const AllocDesc* desc, uint32_t divisor)
    : m_allocator(desc), m_divisor(divisor ? divisor : 32)
{
}

HashMap::~HashMap()
{
    // Passing a size of 0 frees every node, because all buckets are at index 0 or above. It then
    // frees the bucket array and leaves m_buckets null.
    ResizeBuckets(0, false);
}

HashMap* HashMap::Create(const AllocDesc* desc, uint32_t divisor)
{
    if (divisor == 0)
        return nullptr;
    // The block is taken through a temporary allocator built from desc, and the map keeps desc for
    // its nodes. Destroy later gives the block back with HeapAllocator::Free.
    AllocResult r = HeapAllocator(desc).Allocate(sizeof(HashMap));
    if (!r.pointer)
        return nullptr;
    return new (r.pointer) HashMap(desc, divisor);
}

int HashMap::Destroy(HashMap** owner)
{
    if (owner && *owner)
    {
        HashMap* map = *owner;
        map->~HashMap();
        HeapAllocator::Free(map);
        *owner = nullptr;
    }
    // The result is 1 whether or not there was a map to destroy.
    return 1;
}

HashNode* HashMap::NewNode(uint32_t key, uint32_t value) const
{
    AllocResult r = m_allocator.Allocate(sizeof(HashNode));
    if (!r.pointer)
        return nullptr;
    return new (r.pointer) HashNode{key, value, nullptr};
}

HashNode* HashMap::NextBucketFirst(uint32_t i) const
{
    // This is a linear scan. Its result marks where bucket i's run ends, since each bucket's nodes
    // stop at the next non-empty bucket's first node.
    for (uint32_t j = i + 1; j < m_bucketCount; ++j)
        if (m_buckets[j])
            return m_buckets[j];
    return nullptr;
}

HashNode* HashMap::BucketLast(uint32_t i) const
{
    if (i >= m_bucketCount || !m_buckets[i])
        return nullptr;
    HashNode* stop = NextBucketFirst(i);
    HashNode* n = m_buckets[i];
    // For the last non-empty bucket, stop is null, so the walk runs to the end of the chain.
    while (n->next && n->next != stop)
        n = n->next;
    return n;
}

HashNode* HashMap::PrevBucketLast(uint32_t i, uint32_t* index) const
{
    // Clamping lets i equal m_bucketCount mean "search from the top bucket". The loop starts at i
    // - 1, so bucket i itself is never returned.
    if (i > m_bucketCount)
        i = m_bucketCount;
    while (i-- > 0)
    {
        if (m_buckets[i])
        {
            if (index)
                *index = i;
            return BucketLast(i);
        }
    }
    return nullptr;
}

HashNode* HashMap::Insert(const HashPair* pair, uint32_t key, uint32_t bucket, int* existed)
{
    if (existed)
        *existed = 0;
    if (bucket >= m_bucketCount)
    {
        // UINT32_MAX is refused because bucket + 1 would wrap to 0. keepUsed preserves every node.
        // A failed allocation leaves the count unchanged, so the bound is tested again.
        if (bucket == UINT32_MAX)
            return nullptr;
        ResizeBuckets(bucket + 1, true);
        if (bucket >= m_bucketCount)
            return nullptr;
    }
    HashNode* stop = NextBucketFirst(bucket);
    HashNode* first = m_buckets[bucket];
    if (first)
    {
        HashNode* last = first;
        // Only the bucket's own run is searched. A new key is linked after the run's last node, so
        // it inherits the link to the next bucket's first node and keeps insertion order within
        // the bucket.
        for (HashNode* n = first; n && n != stop; n = n->next)
        {
            if (n->key == key)
            {
                if (existed)
                    *existed = 1;
                return n;
            }
            last = n;
        }
        HashNode* node = NewNode(key, pair ? pair->value : 0);
        if (!node)
            return nullptr;
        node->next = last->next;
        last->next = node;
        return node;
    }
    HashNode* node = NewNode(key, pair ? pair->value : 0);
    if (!node)
        return nullptr;
    // An empty bucket is spliced in between neighbouring runs. For example, with buckets 2 and 7
    // used, inserting into bucket 5 links bucket 2's last node, then the new node, then bucket 7's
    // first node. This keeps the chain in bucket order.
    if (HashNode* before = PrevBucketLast(bucket, nullptr))
        before->next = node;
    node->next = stop;
    m_buckets[bucket] = node;
    return node;
}

HashNode* HashMap::Insert(uint32_t key, uint32_t value, int* existed)
{
    HashPair pair = {key, value};
    // BucketOf uses %, which gives the same bucket that Find computes with a mask. For example, 70
    // % 32 and 70 & 31 both give 6.
    return Insert(&pair, key, BucketOf(key), existed);
}

HashNode* HashMap::Find(uint32_t key) const
{
    // A power-of-two divisor takes the cheaper mask; the bucket is the same.
    uint32_t bucket = (m_divisor & (m_divisor - 1)) == 0 ? key & (m_divisor - 1) : key % m_divisor;
    // Buckets past the array cannot hold the key, because only Insert grows the array.
    if (bucket >= m_bucketCount || !m_buckets[bucket])
        return nullptr;
    HashNode* stop = NextBucketFirst(bucket);
    for (HashNode* n = m_buckets[bucket]; n && n != stop; n = n->next)
        if (n->key == key)
            return n;
    return nullptr;
}

bool HashMap::Lookup(uint32_t key, uint32_t* value) const
{
    HashNode* n = Find(key);
    if (!n)
        return false;
    if (value)
        *value = n->value;
    return true;
}

void HashMap::EraseBucket(uint32_t i)
{
    if (i >= m_bucketCount || !m_buckets[i])
        return;
    HashNode* stop = NextBucketFirst(i);
    // The previous run is joined straight to the next run before bucket i's nodes are freed, so
    // the chain never points into freed memory.
    if (HashNode* before = PrevBucketLast(i, nullptr))
        before->next = stop;
    HashNode* n = m_buckets[i];
    while (n && n != stop)
    {
        HashNode* next = n->next;
        HeapAllocator::Free(n);
        n = next;
    }
    m_buckets[i] = nullptr;
}

uint32_t HashMap::ResizeBuckets(uint32_t n, bool keepUsed)
{
    uint32_t old = m_bucketCount;
    if (keepUsed)
    {
        // This scan runs from the top down to the highest non-empty bucket. For example, if
        // buckets up to 9 are used and n is 4, n becomes 10, so no node is dropped.
        for (uint32_t i = m_bucketCount; i-- > 0;)
            if (m_buckets[i])
            {
                if (n < i + 1)
                    n = i + 1;
                break;
            }
    }
    HashNode** fresh = nullptr;
    if (n)
    {
        size_t bytes;
        // If the size overflows or the allocation fails, the method returns early with the array,
        // count and nodes untouched.
        if (__builtin_mul_overflow(static_cast<size_t>(n), sizeof(HashNode*), &bytes))
            return old;
        AllocResult r = m_allocator.Allocate(bytes);
        if (!r.pointer)
            return old;
        fresh = static_cast<HashNode**>(r.pointer);
        for (uint32_t i = 0; i < n; ++i)
            fresh[i] = nullptr;
    }
    // The chain runs in bucket order, so the nodes of buckets n and above are its tail: cut it once.
    HashNode* firstErased = nullptr;
    for (uint32_t i = n; i < m_bucketCount && !firstErased; ++i)
        firstErased = m_buckets[i];
    if (firstErased)
    {
        // Cutting the kept part of the chain before the tail is freed leaves its last node ending
        // in null.
        if (HashNode* before = PrevBucketLast(n, nullptr))
            before->next = nullptr;
        while (firstErased)
        {
            HashNode* next = firstErased->next;
            HeapAllocator::Free(firstErased);
            firstErased = next;
        }
    }
    uint32_t keep = n < m_bucketCount ? n : m_bucketCount;
    // When n is 0, fresh is null but keep is also 0, so nothing is written to it. Kept nodes keep
    // their links.
    for (uint32_t i = 0; i < keep; ++i)
        fresh[i] = m_buckets[i];
    HeapAllocator::Free(m_buckets);
    m_buckets = fresh;
    m_bucketCount = n;
    // The previous count is returned on success and on failure alike; compare it with
    // BucketCount() to tell whether the resize happened.
    return old;
}
