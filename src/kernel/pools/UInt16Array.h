// A growable array of unsigned 16-bit values on the default heap (16-byte aligned blocks).
#pragma once

#include <cstdint>

class UInt16Array
{
  public:
    UInt16Array() = default;
    ~UInt16Array() { Reserve(0); }
    UInt16Array(const UInt16Array&) = delete;
    UInt16Array& operator=(const UInt16Array&) = delete;

    // Reallocates to exactly n elements, keeping the first min(n, size); 0 frees the block. False (array
    // unchanged) when the heap cannot serve it.
    bool Reserve(uint32_t n);
    // Appends, growing the capacity by half (at least 4) when full; false when the heap refuses.
    bool Push(uint16_t value);
    // Removes the first element equal to value (order kept); false when none is.
    bool Remove(uint16_t value);
    bool Contains(uint16_t value) const;
    void Clear() { m_end = m_begin; }

    uint32_t Size() const { return uint32_t(m_end - m_begin); }
    uint32_t Capacity() const { return uint32_t(m_capacity - m_begin); }
    const uint16_t* begin() const { return m_begin; }
    const uint16_t* end() const { return m_end; }
    uint16_t operator[](uint32_t i) const { return m_begin[i]; }

  private:
    uint16_t* m_begin = nullptr;
    uint16_t* m_end = nullptr;
    uint16_t* m_capacity = nullptr;
};
