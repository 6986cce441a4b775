// Hash map of 32-bit keys to 32-bit values: buckets index into one singly linked chain of all nodes.
// The caller picks a key's bucket as key mod divisor; a bucket's nodes run up to the first node of the next
// non-empty bucket.
#pragma once

#include <cstdint>

#include "qkHeapAllocator.h"

struct HashPair
{
    uint32_t key;
    uint32_t value;
};

struct HashNode
{
    uint32_t key;
    uint32_t value;
    HashNode* next;
};

class HashMap
{
  public:
    explicit HashMap(const AllocDesc* desc = nullptr, uint32_t divisor = 32);
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    ~HashMap();

    // A map in a block of its own descriptor, for Destroy. Null on failure or a zero divisor.
    static HashMap* Create(const AllocDesc* desc, uint32_t divisor = 32);
    // Frees every node and the map, clears *owner; returns 1.
    static int Destroy(HashMap** owner);

    uint32_t Divisor() const { return m_divisor; }
    uint32_t BucketOf(uint32_t key) const { return key % m_divisor; }
    uint32_t BucketCount() const { return m_bucketCount; }
    HashNode* BucketFirst(uint32_t i) const { return i < m_bucketCount ? m_buckets[i] : nullptr; }

    // Find-or-insert of key in bucket; a new node takes pair's value (0 without a pair). *existed (may be
    // null) is 1 when the key was there. The array grows to reach the bucket. Null when allocation fails.
    HashNode* Insert(const HashPair* pair, uint32_t key, uint32_t bucket, int* existed);
    // The same in the key's own bucket.
    HashNode* Insert(uint32_t key, uint32_t value, int* existed = nullptr);
    // Look-up without insertion; null when absent.
    HashNode* Find(uint32_t key) const;
    bool Lookup(uint32_t key, uint32_t* value) const;

    // Returns the old size. keepUsed raises n to one past the highest non-empty bucket; buckets at n and
    // above lose their nodes. A failed allocation keeps the old array.
    uint32_t ResizeBuckets(uint32_t n, bool keepUsed);
    void EraseBucket(uint32_t i);
    // The last node of the nearest non-empty bucket before i (its index in *index), or null.
    HashNode* PrevBucketLast(uint32_t i, uint32_t* index) const;
    // The last node of bucket i, or null when it is empty.
    HashNode* BucketLast(uint32_t i) const;
    // The first node of the next non-empty bucket after i, or null.
    HashNode* NextBucketFirst(uint32_t i) const;
    HashNode* NewNode(uint32_t key, uint32_t value) const;

  private:
    HeapAllocator m_allocator;
    uint32_t m_divisor;
    HashNode** m_buckets = nullptr;
    uint32_t m_bucketCount = 0;
};
