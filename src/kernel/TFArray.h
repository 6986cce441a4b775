// Growable (begin, end, capacity) and counted (data, count) arrays of plain elements, each holding its own
// allocation descriptor. Elements are moved with the block-copy rule and never constructed or destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "qkHeapAllocator.h"
#include "qkMemPrimitives.h"

namespace tfarray_detail
{
// n x size, or false when that does not fit a size_t.
inline bool Bytes(size_t n, size_t size, size_t* out)
{
    return !__builtin_mul_overflow(n, size, out);
}

// A block for n elements (null for n = 0) and the elements it can hold; false when the size overflows or the
// allocation fails.
template <typename T>
bool AllocateElements(const HeapAllocator& allocator, uint32_t n, T** block, uint32_t* granted)
{
    *block = nullptr;
    *granted = 0;
    if (!n)
        return true;
    size_t bytes;
    if (!Bytes(n, sizeof(T), &bytes))
        return false;
    AllocResult r = allocator.AllocateAligned(bytes, 4);
    if (!r.pointer)
        return false;
    *block = static_cast<T*>(r.pointer);
    size_t count = r.size / sizeof(T);
    *granted = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
    return true;
}

// Copies the first keep elements of old into block, then fills keep..n-1 from the prototype, or with zeros.
template <typename T> void FillElements(T* block, const T* old, uint32_t keep, uint32_t n, const T* prototype)
{
    if (keep)
        qkBlockCopy(block, old, keep * sizeof(T));
    for (uint32_t i = keep; i < n; ++i)
    {
        if (prototype)
            std::memcpy(static_cast<void*>(block + i), prototype, sizeof(T));
        else
            qkBlockClear(block + i, sizeof(T));
    }
}
} // namespace tfarray_detail

template <typename T> class TFArray
{
    static_assert(std::is_trivially_copyable_v<T>, "TFArray holds plain elements");

  public:
    TFArray() = default;
    explicit TFArray(const AllocDesc* desc) : m_allocator(desc) {}
    TFArray(const TFArray&) = delete;
    TFArray& operator=(const TFArray&) = delete;
    ~TFArray() { HeapAllocator::Free(m_begin); }

    T* begin() { return m_begin; }
    T* end() { return m_end; }
    const T* begin() const { return m_begin; }
    const T* end() const { return m_end; }
    uint32_t Count() const { return static_cast<uint32_t>(m_end - m_begin); }
    uint32_t Capacity() const { return m_capacity; }
    T& operator[](uint32_t i) { return m_begin[i]; }
    const T& operator[](uint32_t i) const { return m_begin[i]; }
    const HeapAllocator& Allocator() const { return m_allocator; }

    // Sets the capacity to n (0 frees the block). false, with nothing changed, when allocation fails.
    bool Reserve(uint32_t n)
    {
        if (n == m_capacity)
            return true;
        T* block;
        uint32_t capacity;
        if (!tfarray_detail::AllocateElements(m_allocator, n, &block, &capacity))
            return false;
        uint32_t keep = Count() < capacity ? Count() : capacity;
        tfarray_detail::FillElements(block, m_begin, keep, keep, static_cast<const T*>(nullptr));
        HeapAllocator::Free(m_begin);
        m_begin = block;
        m_end = block + keep;
        m_capacity = capacity;
        return true;
    }

    // Sets the count to n; new elements copy the prototype, or are all-zero without one.
    bool Resize(uint32_t n, const T* prototype = nullptr)
    {
        uint32_t count = Count();
        if (n == count)
            return true;
        T* block;
        uint32_t capacity;
        if (!tfarray_detail::AllocateElements(m_allocator, n, &block, &capacity))
            return false;
        uint32_t keep = count < n ? count : n;
        tfarray_detail::FillElements(block, m_begin, keep, n, prototype);
        HeapAllocator::Free(m_begin);
        m_begin = block;
        m_end = block + n;
        m_capacity = capacity;
        return true;
    }

    // Appends a copy, growing by half again when full. false when allocation fails.
    bool PushBack(const T& value)
    {
        if (Count() == m_capacity)
        {
            uint32_t grow = m_capacity < 4 ? 4 : m_capacity + m_capacity / 2;
            if (grow <= m_capacity || !Reserve(grow))
                return false;
        }
        std::memcpy(static_cast<void*>(m_end), &value, sizeof(T));
        ++m_end;
        return true;
    }

    // Removes first..last inclusive; returns the element now at first's position, or the new end.
    // A range outside the array removes nothing and returns the end.
    T* Erase(T* first, T* last)
    {
        if (first < m_begin || last >= m_end || first > last)
            return m_end;
        size_t tail = static_cast<size_t>(m_end - (last + 1));
        if (tail)
            qkMemMove(first, last + 1, tail * sizeof(T));
        m_end -= (last - first) + 1;
        return first < m_end ? first : m_end;
    }

    T* EraseRange(T* first, T* last) { return Erase(first, last); }

    // Takes other's descriptor and a copy of its elements; on failure nothing changes.
    TFArray& Assign(const TFArray& other)
    {
        if (&other == this)
            return *this;
        HeapAllocator previous = m_allocator;
        m_allocator = other.m_allocator;
        if (!Resize(other.Count()))
        {
            m_allocator = previous;
            return *this;
        }
        if (other.Count())
            qkBlockCopy(m_begin, other.m_begin, other.Count() * sizeof(T));
        return *this;
    }

  private:
    HeapAllocator m_allocator;
    T* m_begin = nullptr;
    T* m_end = nullptr;
    uint32_t m_capacity = 0;
};

// An array whose block always holds exactly its count.
template <typename T> class TFCountedArray
{
    static_assert(std::is_trivially_copyable_v<T>, "TFCountedArray holds plain elements");

  public:
    TFCountedArray() = default;
    explicit TFCountedArray(const AllocDesc* desc) : m_allocator(desc) {}
    TFCountedArray(const TFCountedArray&) = delete;
    TFCountedArray& operator=(const TFCountedArray&) = delete;
    ~TFCountedArray() { HeapAllocator::Free(m_data); }

    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    uint32_t Count() const { return m_count; }
    T& operator[](uint32_t i) { return m_data[i]; }
    const T& operator[](uint32_t i) const { return m_data[i]; }

    // New elements copy the prototype, or are all-zero without one; n = 0 frees the block.
    bool Resize(uint32_t n, const T* prototype = nullptr)
    {
        if (n == m_count)
            return true;
        T* block;
        uint32_t granted;
        if (!tfarray_detail::AllocateElements(m_allocator, n, &block, &granted))
            return false;
        uint32_t keep = m_count < n ? m_count : n;
        tfarray_detail::FillElements(block, m_data, keep, n, prototype);
        HeapAllocator::Free(m_data);
        m_data = block;
        m_count = n;
        return true;
    }

    // Removes first..last inclusive; the block keeps its size. Returns the element now at first's position,
    // or the new end; a range outside the array removes nothing.
    T* EraseRange(T* first, T* last)
    {
        T* end = m_data + m_count;
        if (first < m_data || last >= end || first > last)
            return end;
        size_t tail = static_cast<size_t>(end - (last + 1));
        if (tail)
            qkMemMove(first, last + 1, tail * sizeof(T));
        m_count -= static_cast<uint32_t>((last - first) + 1);
        end = m_data + m_count;
        return first < end ? first : end;
    }

    TFCountedArray& Assign(const TFCountedArray& other)
    {
        if (&other == this)
            return *this;
        HeapAllocator previous = m_allocator;
        m_allocator = other.m_allocator;
        if (!Resize(other.m_count))
        {
            m_allocator = previous;
            return *this;
        }
        if (other.m_count)
            qkBlockCopy(m_data, other.m_data, other.m_count * sizeof(T));
        return *this;
    }

  private:
    HeapAllocator m_allocator;
    T* m_data = nullptr;
    uint32_t m_count = 0;
};
