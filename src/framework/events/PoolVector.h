// The framework's vector: plain records in storage taken from its own copy of a pool's descriptor,
// growing by half its capacity (from 0 to 1).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernel/qkMemory.h"

template <class T> class PoolVector
{
    static_assert(std::is_trivially_copyable_v<T>, "PoolVector holds plain records only");

  public:
    PoolVector() = default;
    explicit PoolVector(const AllocDesc* desc) { SetDescriptor(desc); }
    ~PoolVector() { Free(); }
    PoolVector(const PoolVector&) = delete;
    PoolVector& operator=(const PoolVector&) = delete;

    // Copies the descriptor; null keeps the default heap's.
    void SetDescriptor(const AllocDesc* desc)
    {
        if (desc)
            m_desc = *desc;
        m_hasDesc = desc != nullptr;
    }

    // The next capacity when an append finds the vector full.
    static uint32_t GrownCapacity(uint32_t capacity) { return capacity ? capacity + (capacity + 1) / 2 : 1; }

    // Resizes the storage to n elements (also shrinking: elements beyond n go). False when memory runs out
    // (the vector is then unchanged).
    bool Reserve(uint32_t n)
    {
        if (n == m_capacity)
            return true;
        T* storage = nullptr;
        if (n)
        {
            storage = static_cast<T*>(qkAllocate(sizeof(T) * size_t(n), m_hasDesc ? &m_desc : nullptr));
            if (!storage)
                return false;
        }
        const uint32_t kept = m_count < n ? m_count : n;
        if (kept)
            memcpy(static_cast<void*>(storage), m_begin, sizeof(T) * kept);
        qkFree(m_begin);
        m_begin = storage;
        m_count = kept;
        m_capacity = n;
        return true;
    }

    bool PushBack(const T& value)
    {
        if (m_count == m_capacity && !Reserve(GrownCapacity(m_capacity)))
            return false;
        m_begin[m_count++] = value;
        return true;
    }

    // Removes element i; later elements move down one place, keeping their order.
    void Erase(uint32_t i)
    {
        if (i >= m_count)
            return;
        if (i + 1 < m_count)
            memmove(static_cast<void*>(m_begin + i), m_begin + i + 1, sizeof(T) * (m_count - i - 1));
        --m_count;
    }

    void Clear() { m_count = 0; }
    // Empties the vector and releases its storage.
    void Free()
    {
        qkFree(m_begin);
        m_begin = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    bool Empty() const { return m_count == 0; }
    T& operator[](uint32_t i) { return m_begin[i]; }
    const T& operator[](uint32_t i) const { return m_begin[i]; }
    T* begin() { return m_begin; }
    T* end() { return m_begin + m_count; }
    const T* begin() const { return m_begin; }
    const T* end() const { return m_begin + m_count; }

  private:
    AllocDesc m_desc = {};
    bool m_hasDesc = false;
    T* m_begin = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
