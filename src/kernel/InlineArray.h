// A small array with its storage inline: no allocation, a fixed capacity.
#pragma once

#include <cstdint>
#include <type_traits>

template <typename T, uint32_t N> class InlineArray
{
    // Because T is trivially copyable, Clear can simply reset the count without destroying
    // elements.
    static_assert(std::is_trivially_copyable_v<T>, "InlineArray holds plain elements");

  public:
    uint32_t Count() const { return m_count; }
    static constexpr uint32_t Capacity() { return N; }
    T* begin() { return m_items; }
    T* end() { return m_items + m_count; }
    // There is no bounds check, and indices from Count() up to N read stale or unset slots.
    T& operator[](uint32_t i) { return m_items[i]; }
    const T& operator[](uint32_t i) const { return m_items[i]; }

    // false when full.
    bool PushBack(const T& value)
    {
        // At capacity N the value is dropped and the array is left unchanged.
        if (m_count >= N)
            return false;
        m_items[m_count++] = value;
        return true;
    }

    void Clear() { m_count = 0; }

  private:
    T m_items[N];
    uint32_t m_count = 0;
};
