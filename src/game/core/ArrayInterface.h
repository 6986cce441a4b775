// Ordered arrays held by interface: the game's vectors of values, owned pointers and wide strings.
#pragma once

#include <cstdint>

constexpr uint32_t kArrayMaxSize = 0x7FFFFFFF;

// Elements are passed by reference; At has no range check.
template <class T> class ArrayInterface
{
  public:
    virtual ~ArrayInterface() = default;
    virtual void PushFront(const T& value) { InsertAt(value, 0); }
    virtual void PushBack(const T& value) { InsertAt(value, Size()); }
    virtual uint32_t Size() const = 0;
    // Before position index; index == Size appends.
    virtual void InsertAt(const T& value, uint32_t index) = 0;
    // Later elements move down.
    virtual void EraseAt(uint32_t index) = 0;
    // Size 0; the storage is kept.
    virtual void Clear() = 0;
    virtual T& At(uint32_t index) = 0;
    virtual T* Data() = 0;
    virtual T* End() { return Data() + Size(); }

    // This array becomes a copy of other; nothing when other is this array.
    void Assign(ArrayInterface& other)
    {
        if (&other == this)
            return;
        Clear();
        const uint32_t n = other.Size();
        for (uint32_t i = 0; i < n; ++i)
            PushBack(other.At(i));
    }
};
