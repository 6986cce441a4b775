// Arrays whose elements live inside the object, held by the game's array interface: a fixed capacity,
// no allocation of their own. TryPushBack keeps to the capacity; the plain push and insert assume the
// caller does (they refuse, logged, rather than write past the end).
#pragma once

#include <cstdint>
#include <string>

#include "game/core/ArrayInterface.h"
#include "kernel/services/qkLog.h"

template <class T, uint32_t N> class FixedInlineArray : public ArrayInterface<T>
{
  public:
    FixedInlineArray() = default;
    FixedInlineArray(const FixedInlineArray& other) : ArrayInterface<T>() { CopyFrom(other); }
    FixedInlineArray& operator=(const FixedInlineArray& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }

    uint32_t Size() const override { return m_count; }
    void InsertAt(const T& value, uint32_t index) override
    {
        if (m_count >= N || index > m_count)
        {
            qkLog("FixedInlineArray: insert at %u of %u refused (capacity %u)\n", unsigned(index),
                  unsigned(m_count), unsigned(N));
            return;
        }
        for (uint32_t i = m_count; i > index; --i)
            m_items[i] = m_items[i - 1];
        m_items[index] = value;
        ++m_count;
    }
    void EraseAt(uint32_t index) override
    {
        if (index >= m_count)
            return;
        for (uint32_t i = index; i + 1 < m_count; ++i)
            m_items[i] = m_items[i + 1];
        --m_count;
        m_items[m_count] = T();
    }
    void Clear() override { m_count = 0; }
    T& At(uint32_t index) override { return m_items[index]; }
    T* Data() override { return m_items; }

    // Appends while there is room; a full array keeps what it has.
    bool TryPushBack(const T& value)
    {
        if (m_count >= N)
            return false;
        m_items[m_count++] = value;
        return true;
    }
    // Capacity copies of the value.
    void Fill(const T& value)
    {
        Clear();
        for (uint32_t i = 0; i < N; ++i)
            TryPushBack(value);
    }
    static constexpr uint32_t Capacity() { return N; }

  private:
    void CopyFrom(const FixedInlineArray& other)
    {
        Clear();
        for (uint32_t i = 0; i < other.m_count; ++i)
            TryPushBack(other.m_items[i]);
    }

    T m_items[N] = {};
    uint32_t m_count = 0;
};

// The exam pages' answer-button descriptions.
using InlineStringArray = FixedInlineArray<std::string, 5>;
// Word deductions' four clue rows.
using InlineWStringArray = FixedInlineArray<std::u16string, 4>;
