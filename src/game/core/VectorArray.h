// Arrays of plain values (usually pointers) in container storage, growing by half their capacity.
#pragma once

#include <cstring>
#include <type_traits>

#include "kernel/qkHeapAllocator.h"
#include "game/core/ArrayInterface.h"

// Implements the array interface over three pointers into one heap block of plain values.
template <class T> class VectorArray : public ArrayInterface<T>
{
    // Plain values are needed because elements move by memmove and memcpy, and erase, clear and
    // free run no destructors.
    static_assert(std::is_trivially_copyable_v<T>, "VectorArray holds plain values only");

  public:
    VectorArray() = default;
    ~VectorArray() override { FreeStorage(); }
    VectorArray(const VectorArray&) = delete;
    VectorArray& operator=(const VectorArray&) = delete;

    // The next capacity when an insertion finds the array full.
    static uint32_t GrownCapacity(uint32_t capacity) { return capacity ? capacity + (capacity + 1) / 2 : 1; }

    void PushBack(const T& value) override { InsertAt(value, Size()); }
    uint32_t Size() const override { return uint32_t(m_last - m_first); }
    void InsertAt(const T& value, uint32_t index) override
    {
        const T copy = value; // value may live in the storage that grows
        const uint32_t n = Size();
        // An index equal to the size appends. An index past the size, or an array already at
        // kArrayMaxSize, drops the insertion silently.
        if (index > n || n >= kArrayMaxSize)
            return;
        // Storage grows only when full; if the allocation fails, the value is dropped and the
        // array is unchanged.
        if (m_last == m_end && !Grow())
            return;
        // The tail moves one place right, with memmove since the ranges overlap. For example,
        // inserting at 1 into three values moves values 1 and 2 to 2 and 3.
        if (index < n)
            memmove(static_cast<void*>(m_first + index + 1), m_first + index, sizeof(T) * (n - index));
        m_first[index] = copy;
        ++m_last;
    }
    // An out-of-range index is ignored. The tail moves one place left, and the capacity is kept.
    void EraseAt(uint32_t index) override
    {
        const uint32_t n = Size();
        if (index >= n)
            return;
        if (index + 1 < n)
            memmove(static_cast<void*>(m_first + index), m_first + index + 1, sizeof(T) * (n - index - 1));
        --m_last;
    }
    // Clear keeps the storage; only FreeStorage gives it back.
    void Clear() override { m_last = m_first; }
    T& At(uint32_t index) override { return m_first[index]; }
    T* Data() override { return m_first; }
    T* End() override { return m_last; }

    uint32_t Capacity() const { return uint32_t(m_end - m_first); }
    uint32_t MaxSize() const { return kArrayMaxSize; }
    // Empties the array and frees its storage.
    void FreeStorage()
    {
        qkFree(m_first);
        m_first = m_last = m_end = nullptr;
    }

  private:
    bool Grow()
    {
        // Capacities run 0, 1, 2, 3, 5, 8, 12 and so on, each adding half the old one rounded up.
        const uint32_t capacity = GrownCapacity(Capacity());
        AllocResult block;
        ContainerAllocator::Allocate(&block, sizeof(T) * size_t(capacity));
        // A zero size means the allocation failed; the old storage is left untouched, so the
        // caller's array stays valid.
        if (!block.size)
            return false;
        T* storage = static_cast<T*>(block.pointer);
        const uint32_t n = Size();
        if (n)
            memcpy(static_cast<void*>(storage), m_first, sizeof(T) * n);
        // The old block is released only after its values are copied into the new one.
        qkFree(m_first);
        m_first = storage;
        m_last = storage + n;
        m_end = storage + capacity;
        return true;
    }

    // The values in use run from m_first to m_last; the spare room runs from m_last to m_end.
    T* m_first = nullptr;
    T* m_last = nullptr;
    T* m_end = nullptr;
};
