// The growable 16-bit array.
#include "kernel/pools/UInt16Array.h"

#include "kernel/qkMemory.h"

#include <algorithm>
#include <cstring>

bool UInt16Array::Reserve(uint32_t n)
{
    uint32_t size = Size();
    // Zero frees the block and nulls all three pointers, so the destructor's Reserve(0) leaves
    // nothing behind.
    if (n == 0)
    {
        qkFree(m_begin);
        m_begin = m_end = m_capacity = nullptr;
        return true;
    }
    // A fresh block is taken even when shrinking. The old block is freed only after the copy, so a
    // failure leaves the array unchanged.
    auto* block = static_cast<uint16_t*>(qkAllocate(size_t(n) * 2, nullptr, QK_KIND_RAW, 16, "Unknown", 0));
    if (!block)
        return false;
    // Shrinking below the size drops trailing elements: size 5 reserved to 3 keeps the first 3.
    uint32_t keep = std::min(n, size);
    if (keep)
        std::memcpy(block, m_begin, size_t(keep) * 2);
    qkFree(m_begin);
    m_begin = block;
    m_end = block + keep;
    m_capacity = block + n;
    return true;
}

bool UInt16Array::Push(uint16_t value)
{
    if (m_end == m_capacity)
    {
        uint32_t capacity = Capacity();
        // Capacities grow from empty as 4, 6, 9, 13, 19, and so on.
        if (!Reserve(std::max<uint32_t>(4, capacity + capacity / 2)))
            return false;
    }
    *m_end++ = value;
    return true;
}

bool UInt16Array::Remove(uint16_t value)
{
    uint16_t* at = std::find(m_begin, m_end, value);
    if (at == m_end)
        return false;
    // The tail moves down one element. Removing the last element moves 0 bytes.
    std::memmove(at, at + 1, size_t(m_end - at - 1) * 2);
    --m_end;
    return true;
}

bool UInt16Array::Contains(uint16_t value) const
{
    return std::find(m_begin, m_end, value) != m_end;
}
